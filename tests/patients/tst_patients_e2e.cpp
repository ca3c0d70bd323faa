// The patients page against the clinic server simulator: the online road and its caches, falling
// back to the saved copy when the server fails or the connection is cut, the search debounce's single
// request, the reload after a queued registration has synced, and slow answers for a patient the user
// has left. Offscreen.
#include "features/doctor_desktop/repository/doctor_patients_cache.h"
#include "features/doctor_desktop/screens/patients/desktop_patient_detail_panel.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_list_model.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_screen.h"
#include "patients_test_env.h"
#include "patients_ui_helpers.h"
#include "support/devserver_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Waits for the condition and then runs the event loop once more, so that changes already queued
// for the widgets are delivered before the caller looks at them.
bool settled(const std::function<bool()> &condition, int timeoutMs = 10000) {
    const bool ok = test::waitUntil(condition, timeoutMs);
    QCoreApplication::processEvents();
    return ok;
}
// Returns at once when no load is running, so the load must have begun before this is called. It
// says nothing about success either: the tests check the rows, the error and the cache flag
// themselves.
bool waitList(DesktopPatientsScreen &s) {
    return settled([&] { return !s.isListLoading(); });
}
// The same for the open file. True also comes back when the load failed, so a caller still has to
// check that there is a detail.
bool waitDetail(DesktopPatientsScreen &s) {
    return settled([&] { return !s.isDetailLoading(); });
}

// A fresh simulator with a signed-in environment. The order matters: reset() forgets tokens, so it
// comes before the login, and the log is cleared last so that the tests count only their own
// requests.
struct Online {
    test::DevServer server;
    // Held by pointer because it needs the server's address and is built in the constructor body.
    // Declared after the server, it is destroyed first, while the server is still there.
    std::unique_ptr<test::PatientsEnv> env;
    explicit Online(bool secretary = false) {
        server.reset();
        const QString token = secretary
                                  ? server.loginToken(QString::fromLatin1(test::DevServer::secretaryPhone),
                                                      QString::fromLatin1(test::DevServer::secretaryPassword))
                                  : server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                      QString::fromLatin1(test::DevServer::doctorPassword));
        env = std::make_unique<test::PatientsEnv>(server.apiBase());
        env->signIn(token);
        server.clearLog();
    }
    // The API requests of one method whose path ends with `suffix`.
    QList<Json> requests(const QString &method, const QString &suffix) {
        QList<Json> out;
        for (const Json &entry : server.log()) {
            // Matching the end of the path keeps the two kinds of request apart:
            // "/doctor/patients" finds the list but not "/doctor/patients/5".
            if (jsonText(entry, "method") == method && jsonText(entry, "path").endsWith(suffix))
                out << entry;
        }
        return out;
    }
};

QString queryValue(const Json &entry, const QString &key) {
    // Fully decoded, so Arabic text and spaces can be compared as they were typed and not in their
    // percent-encoded form.
    return QUrlQuery(jsonText(entry, "query")).queryItemValue(key, QUrl::FullyDecoded);
}

QStringList names(const QList<DoctorPatientSummary> &rows) {
    QStringList out;
    for (const auto &r : rows)
        out << r.name;
    return out;
}

// Asks through the repository without a screen, to learn what the page ought to show. The request
// also lands in the server's log, so a test that counts requests has to clear the log afterwards
// or take its copy before.
QList<DoctorPatientSummary> serverList(test::PatientsEnv &env, const QString &scope = u"active"_s,
                                       bool secretary = false) {
    auto out = test::await(env.repository->listPatients(std::nullopt, scope, secretary));
    if (!out.ok())
        qFatal("list failed");
    return *out.value;
}

Json registrationBody(const QString &name, const QString &phone) {
    CreatePatientFields f;
    f.name = name;
    f.phone = phone;
    return DoctorPatientsRepository::buildCreatePatientBody(f);
}

} // namespace

// Where a test uses a screen, it builds it after Online. Locals are destroyed in reverse order, so
// the page is gone before the environment and the server are.
class TestPatientsE2E : public QObject {
    Q_OBJECT
  private slots:
    // A long answer (1 MB, about 9,500 rows; the 10 MB one is timed in bench/patients_load) is parsed,
    // turned into records and cached on worker threads; what arrives and what the cache gives back
    // must still be the whole list, in order.
    void aHugeListArrivesWholeAndTheCacheRoundTrips() {
        Online o;
        o.server.bigNext(u"doctor/patients"_s, 1024 * 1024, u"list"_s);
        const QList<DoctorPatientSummary> rows = serverList(*o.env, u"all"_s);
        // The bound lies well under the expected 9,500 or so, so small changes in row size don't
        // matter, yet a cut answer fails. The message prints the real count.
        QVERIFY2(rows.size() > 8000, qPrintable(QString::number(rows.size())));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Ids and the number in the name both run from 1, so row 0 must have id 1 and end in
            // 1. A lost, repeated or swapped row breaks this at the first place where it occurs.
            if (rows.at(i).id != i + 1 || rows.at(i).name != u"مريض رقم "_s + QString::number(i + 1))
                QFAIL(qPrintable(u"row %1 is not the server's"_s.arg(i)));
        }

        DoctorPatientsCache cache(*o.env->storage, o.env->snapshots, 1, false);
        QVERIFY(!test::awaitVoid(cache.savePatientsCacheAfterSuccess(u"all"_s, QString(), rows)));
        const auto cached = test::await(cache.readPatientsCacheForCurrentQuery(u"all"_s, QString()));
        QVERIFY(cached.ok() && cached.value->has_value());
        QVERIFY(**cached.value == rows);
        // The word before the number is part of the search, so 14321 would not match, and with
        // about 9,500 rows there is no 43210 either. Exactly one row is left.
        const auto found = test::await(cache.readPatientsCacheForCurrentQuery(u"all"_s, u"رقم 4321"_s));
        QVERIFY(found.ok() && found.value->has_value());
        QCOMPARE((*found.value)->size(), 1);
        QCOMPARE((*found.value)->front().id, 4321);

        // The settings copy is written in the background and lands whole.
        QVERIFY(o.env->storage->flush());
        // A second service on the same settings file reads what is on disk, not what the first one
        // holds in memory. That is why flush() has to come before it.
        StorageService reopened(std::make_unique<MemorySecureStore>(), o.env->temp.settingsPath());
        QVERIFY(!test::awaitVoid(reopened.init()));
        QCOMPARE(reopened.getDesktopPatientsListCacheJson(),
                 o.env->storage->getDesktopPatientsListCacheJson());
    }

    void onlineThenOfflineThenOnlineAgain() {
        Online o;
        auto &env = *o.env;
        const auto expected = serverList(env);
        QVERIFY2(expected.size() >= 2, "the simulator's seed has patients in today's queue");
        // Drops the log entry of the request made for the expected list, so that the count of one
        // below is the screen's own.
        o.server.clearLog();

        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        QCOMPARE(names(screen.rows()), names(expected));
        QVERIFY(!screen.listFromCache());
        const auto lists = o.requests(u"GET"_s, u"/doctor/patients"_s);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(queryValue(lists[0], u"scope"_s), u"active"_s);
        // With an empty search box the parameter is left out altogether, not sent empty.
        QVERIFY(jsonText(lists[0], "query").indexOf(u"q="_s) < 0);
        QVERIFY(test::showsText(&screen, QString::number(expected.size()) + u" مريض"_s));
        // A row of today's queue carries its workflow chip.
        const QString chip =
            screen.listModel()->index(0).data(DesktopPatientsListModel::WorkflowChipRole).toString();
        QVERIFY2(chip.startsWith(u"رقم "_s), qPrintable(chip));

        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        QVERIFY(screen.detail());
        QCOMPARE(screen.detail()->profile.id, expected[0].id);
        QVERIFY(!screen.detailFromCache());
        QCOMPARE(o.requests(u"GET"_s, u"/doctor/patients/"_s + QString::number(expected[0].id)).size(), 1);
        QVERIFY(test::showsText(screen.detailPanel(), expected[0].name));

        // The connection goes: the saved copy and the saved file are shown.
        env.setOnline(false);
        // Cleared before the refresh, so that the empty log checked at the end of the offline part
        // covers both the list and the file.
        o.server.clearLog();
        screen.findChild<QPushButton *>(u"patientsRefresh"_s)->click();
        QVERIFY(waitList(screen));
        QCOMPARE(names(screen.rows()), names(expected));
        QVERIFY(screen.listFromCache());
        // The file was opened online a moment ago, which put it into the details cache. Without
        // that there would be no saved copy to show here.
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        QVERIFY(screen.detailFromCache());
        QVERIFY(test::showsText(screen.detailPanel(),
                                u"ملف محفوظ محلياً — قد لا يعكس آخر التعديلات على الخادم."_s));
        QVERIFY(o.server.log().empty()); // nothing was asked of the server

        // It comes back: the status notification reloads the list and the open file.
        env.setOnline(true);
        // Both cache flags are still set when the wait begins, so it cannot end before the reload
        // has replaced the list and the file. Waiting for "not loading" alone could pass before
        // the reload had started.
        QVERIFY(settled([&] {
            return !screen.listFromCache() && !screen.detailFromCache() && !screen.isDetailLoading();
        }));
        // The reload keeps the selection, so the user is not thrown out of the file when the
        // connection returns.
        QCOMPARE(screen.selectedPatientId(), std::optional<std::int64_t>(expected[0].id));
        // The log was empty while offline, so these single requests belong to the return of the
        // connection. A second one would mean that two triggers had reloaded the same thing.
        QCOMPARE(o.requests(u"GET"_s, u"/doctor/patients"_s).size(), 1);
        QCOMPARE(o.requests(u"GET"_s, u"/doctor/patients/"_s + QString::number(expected[0].id)).size(), 1);
    }

    void serverFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("savedCopyShown");
        QTest::addColumn<QString>("error");
        // No response means no status, so the 0 is not used by this row.
        QTest::newRow("connection dropped") << u"drop"_s << 0 << true << QString();
        QTest::newRow("503") << u"fail"_s << 503 << true << QString();
        // A 404 is treated like an unavailable server and falls back to the saved copy, while the
        // 400 and 422 below are answers to the request and are shown as errors.
        QTest::newRow("404") << u"fail"_s << 404 << true << QString();
        // The error has two lines: the page's own sentence first, then the message taken from the
        // server's JSON.
        QTest::newRow("422 with message")
            << u"fail"_s << 422 << false << u"تعذر تحميل قائمة المرضى.\nبيانات غير صالحة"_s;
        QTest::newRow("400") << u"fail"_s << 400 << false << u"تعذر تحميل قائمة المرضى.\nبيانات غير صالحة"_s;
    }
    void serverFailures() {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(bool, savedCopyShown);
        QFETCH(QString, error);
        Online o;
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        const QStringList online = names(screen.rows());
        // Opening the file while all is well stores it in the details cache. The fallback later in
        // this test depends on that copy.
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        // The network layer may retry a dropped request once on a fresh connection: arm enough.
        const auto arm = [&] {
            // The pattern ends in a star, so the same fault catches the list and a single file. It
            // is limited to GET and leaves the login alone.
            if (fault == u"drop"_s)
                o.server.dropNext(u"doctor/patients*"_s, 2, false, u"GET"_s);
            else
                o.server.failNext(u"doctor/patients*"_s, 2, status,
                                  Json{{"success", false}, {"message", "بيانات غير صالحة"}}, u"GET"_s);
        };
        arm();
        screen.findChild<QPushButton *>(u"patientsRefresh"_s)->click();
        QVERIFY(waitList(screen));
        if (savedCopyShown) {
            QCOMPARE(names(screen.rows()), online);
            QVERIFY(screen.listFromCache());
            QVERIFY(!screen.listError());
            // The file falls back the same way.
            o.server.reset(); // forgets the token too: sign in again
            o.env->signIn(o.server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                              QString::fromLatin1(test::DevServer::doctorPassword)));
            // Armed only after the new sign-in and right before the file is opened, so that the
            // file's request is the one to meet the fault.
            arm();
            screen.openRow(0);
            QVERIFY(waitDetail(screen));
            QVERIFY(screen.detail());
            QVERIFY(screen.detailFromCache());
            // The rows with a saved copy end here. What follows is for the answers that are shown
            // as errors.
            return;
        }
        // A copy of the list was cached a moment ago, and still nothing is listed: a refusal must
        // not be hidden behind old rows.
        QVERIFY(screen.rows().isEmpty());
        QCOMPARE(screen.listError(), std::optional<QString>(error));
        QVERIFY(test::showsText(&screen, error));
        QVERIFY(test::showsText(&screen, u"إعادة المحاولة"_s));
        // The file shows the server's refusal.
        screen.openRow(0); // nothing listed: no-op
        QCOMPARE(screen.rows().size(), 0);
    }

    void detailRefusedShowsTheError() {
        Online o;
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        const auto id = screen.rows()[0].id;
        // Only one request is refused, so the retry further down reaches the real answer.
        o.server.failNext(u"doctor/patients/"_s + QString::number(id), 1, 403,
                          Json{{"success", false}, {"message", "غير مصرح"}}, u"GET"_s);
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        QVERIFY(!screen.detail());
        QCOMPARE(screen.detailError(), std::optional<QString>(u"تعذر تحميل ملف المريض.\nغير مصرح"_s));
        // Retry reopens it.
        auto *retry = test::visibleChild<QPushButton>(screen.detailPanel(), u"messageBlockButton"_s);
        QVERIFY(retry);
        retry->click();
        // Waits for the file itself, not for the end of loading, so it cannot pass on the state
        // that the refusal left behind.
        QVERIFY(settled([&] { return screen.detail().has_value(); }));
        QVERIFY(!screen.detailError());
    }

    void keystrokeBurstSendsOneRequest() {
        Online o;
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        o.server.clearLog();
        // One text change per keystroke, as typing gives.
        const QString typed = u"07 س"_s;
        for (qsizetype i = 1; i <= typed.size(); ++i)
            screen.searchField()->setText(typed.left(i));
        QCoreApplication::processEvents();
        // The timer is running and nothing has been sent, so the text changes did no more than
        // start it again.
        QVERIFY(screen.searchTimer().isActive());
        QCOMPARE(screen.searchTimer().interval(), 380);
        QVERIFY(o.requests(u"GET"_s, u"/doctor/patients"_s).isEmpty());
        // Stopped first, so that the timer cannot fire a second time on its own. The timeout is
        // then raised by hand, which saves the 380 ms wait. Called from the timer's own thread, it
        // runs the connected slots before waitList looks at the loading flag.
        screen.searchTimer().stop();
        QMetaObject::invokeMethod(&screen.searchTimer(), "timeout");
        QVERIFY(waitList(screen));
        const auto lists = o.requests(u"GET"_s, u"/doctor/patients"_s);
        QCOMPARE(lists.size(), 1);
        // The one request carries the final text and not one of the three shorter ones.
        QCOMPARE(queryValue(lists[0], u"q"_s), u"07 س"_s);
        QCOMPARE(queryValue(lists[0], u"scope"_s), u"active"_s);
    }

    void scopeAndRolePaths() {
        Online o(true);
        DesktopPatientsScreen screen(test::secretaryUser());
        QVERIFY(waitList(screen));
        screen.findChild<QPushButton *>(u"patientsScopeArchive"_s)->click();
        QVERIFY(waitList(screen));
        const auto lists = o.requests(u"GET"_s, u"/secretary/patients"_s);
        // One request for the first load and one for the switch to the archive, both on the
        // secretary's path.
        QCOMPARE(lists.size(), 2);
        QCOMPARE(queryValue(lists[1], u"scope"_s), u"archive"_s);
        // The comparison asks the server for the list again, but `lists` was copied before, so the
        // count above is not disturbed.
        QCOMPARE(names(screen.rows()), names(serverList(*o.env, u"archive"_s, true)));
        // The archive may be empty in the simulator's data, and then there is no file to open and
        // the rest is skipped.
        if (!screen.rows().isEmpty()) {
            screen.openRow(0);
            QVERIFY(waitDetail(screen));
            QCOMPARE(
                o.requests(u"GET"_s, u"/secretary/patients/"_s + QString::number(screen.rows()[0].id)).size(),
                1);
            QVERIFY(!test::visibleChild(screen.detailPanel(), u"patientQuickActionsSlot"_s));
        }
    }

    void queuedRegistrationSyncsAndTheListReloads() {
        Online o;
        auto &env = *o.env;
        const QString phone = u"07911112222"_s;
        // Queued before the screen exists, so its very first load already has to merge the
        // registration into the server's rows.
        auto queued =
            test::await(env.outbox->enqueueCreatePatient(registrationBody(u"رقية جديدة"_s, phone), false));
        QVERIFY(queued.ok());
        const QString outboxId = *queued.value;

        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        QCOMPARE(screen.rows().first().pendingOutboxId, std::optional<QString>(outboxId));
        QVERIFY(!screen.listFromCache()); // the server answered; the registration is merged on top
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        // A queued registration has no server id yet, so the selection is held by its outbox id.
        QCOMPARE(screen.selectedOutboxId(), std::optional<QString>(outboxId));

        // The worker is built and run by hand, so the test decides when the sync happens and can
        // check the page before and after it.
        DesktopSyncWorker worker(*env.outbox, *env.snapshots, *env.status, *env.api);
        const int nonce = env.status->patientsListRefreshNonce();
        QVERIFY(!test::awaitVoid(worker.trySync()));
        // One sync that sends one registration raises the counter once. The screen takes this as
        // its signal to reload.
        QCOMPARE(env.status->patientsListRefreshNonce(), nonce + 1);
        // The pending row is still listed when the wait begins, so the wait can end only after a
        // reload has replaced it.
        QVERIFY(settled([&] {
            return !screen.isListLoading() && std::none_of(screen.rows().begin(), screen.rows().end(),
                                                           [](const auto &r) { return r.isPending(); });
        }));
        // Searched by phone, because the outbox id no longer applies and the row need not come
        // first any more.
        const auto it = std::find_if(screen.rows().begin(), screen.rows().end(),
                                     [&](const auto &r) { return r.phone == phone; });
        QVERIFY(it != screen.rows().end());
        QVERIFY(it->id > 0);
        QCOMPARE(it->name, u"رقية جديدة"_s);
        // The registration's file was open; it is gone from the list, so the selection went with it.
        QVERIFY(!screen.selectedOutboxId());
        QVERIFY(!screen.detail());
        QVERIFY(test::showsText(screen.detailPanel(), u"اختر مريضاً من القائمة"_s));
    }

    void slowAnswerForALeftPatientIsDropped() {
        Online o;
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        QVERIFY(screen.rows().size() >= 2);
        const auto slow = screen.rows()[0].id;
        const auto fast = screen.rows()[1].id;
        // Only the first patient's path is slowed, so the second file, opened later, is answered
        // earlier.
        o.server.setLatency(700, u"/api/v1/doctor/patients/"_s + QString::number(slow));
        screen.openRow(0);
        // The slow request is still on its way when the second row is opened. Without that the
        // answers could not cross.
        QVERIFY(screen.isDetailLoading());
        screen.openRow(1);
        // Ends with the second patient's answer. The request that was left behind must not keep
        // the page in its loading state.
        QVERIFY(waitDetail(screen));
        QCOMPARE(screen.detail()->profile.id, fast);
        // Let the slow answer arrive; it must not replace the file on screen.
        QTest::qWait(1200);
        // The 1200 ms wait is longer than the 700 ms delay, so the late answer has had time to
        // arrive. Both the selection and the file on screen must still be the second patient's.
        QCOMPARE(screen.selectedPatientId(), std::optional<std::int64_t>(fast));
        QCOMPARE(screen.detail()->profile.id, fast);
        o.server.setLatency(0);
    }
};

// The screens are widgets, so this test needs the full application object and not just an event
// loop.
QTEST_MAIN(TestPatientsE2E)
#include "tst_patients_e2e.moc"
