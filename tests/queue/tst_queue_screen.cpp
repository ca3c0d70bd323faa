// The queue page against the clinic server simulator, with recording audio and speech fakes: the
// online and offline roads of a call and their notices, server refusals, the saved copy, local
// pending rows, rows without an id, muting, the refresh held back while an action runs, in-place
// updates, the bounded announcement and the keyboard. Offscreen.
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/screens/queue/desktop_queue_screen.h"
#include "features/doctor_desktop/screens/queue/desktop_waiting_room_display.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/queue/waiting_room_board.h"
#include "queue_test_env.h"
#include "support/devserver_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Drives the real queue page with mouse and keyboard against a simulated clinic server and checks
// what the user sees, what the server received, what is stored on the device and what was sounded.
// The Online fixture owns the simulator, an environment with recording audio and speech, and the
// page. A test builds the fixture, arranges faults or the offline state, opens the page, acts,
// waits for it to settle and then compares. Most checks come in pairs, such as page against saved
// copy or notice against outbox, because one action has to leave all of them in agreement.
const QString kSavedEnding = u" — سيتم المزامنة مع الخادم عند عودة الإنترنت."_s;
// This ending belongs to an action queued while the device counts as online: its PUT got no
// answer, or an earlier action on the same row is still waiting. The saved ending above belongs to
// a device that is offline.
const QString kLaterEnding = u" — سيتم المزامنة لاحقاً."_s;

// Polls until the condition holds or the time runs out, and returns false on a timeout. The extra
// pass over the event queue lets work posted by the last change run before the caller looks at
// widgets.
bool settled(const std::function<bool()> &condition, int timeoutMs = 15000) {
    const bool ok = test::waitUntil(condition, timeoutMs);
    QCoreApplication::processEvents();
    return ok;
}

// Holds everything one test needs. Construction signs in but opens no page, so a test can set
// server faults, fake behaviour or the offline state before open() triggers the first load. The
// helpers that look at rows, cards or busy flags go straight through the screen pointer and need
// open() to have run.
struct Online {
    test::DevServer server;
    std::unique_ptr<test::QueueEnv> q;
    std::unique_ptr<DesktopQueueScreen> screen;

    // The log is cleared after the sign-in, so the login request never counts in a test's checks,
    // and the last message is cleared so that one from an earlier test can't be taken for a new
    // one. The flag picks the account for the token alone; open() and savedCopy() take their own
    // flag, and all of them have to agree.
    explicit Online(bool secretary = false) {
        server.reset();
        const QString token = secretary
                                  ? server.loginToken(QString::fromLatin1(test::DevServer::secretaryPhone),
                                                      QString::fromLatin1(test::DevServer::secretaryPassword))
                                  : server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                      QString::fromLatin1(test::DevServer::doctorPassword));
        q = std::make_unique<test::QueueEnv>(server.apiBase());
        q->env->signIn(token);
        server.clearLog();
        MessageBar::clearLastShown();
    }
    // The page goes first because it works on the environment, and the environment goes while the
    // simulator, a member destroyed after this body, still exists.
    ~Online() {
        screen.reset();
        q.reset();
    }
    test::PatientsEnv &env() { return *q->env; }

    // Returns once the first load has ended, whether it brought rows, a saved copy or an error.
    // The result of the wait is not passed on, so the test's own checks have to show what the load
    // led to.
    DesktopQueueScreen &open(bool secretary = false) {
        screen = std::make_unique<DesktopQueueScreen>(secretary ? test::secretaryUser() : test::doctorUser());
        screen->resize(1100, 700);
        screen->show();
        settled([this] { return !screen->isLoading(); });
        return *screen;
    }
    // A call is sent or queued, then announced, and an online one is followed by a reload. Waiting
    // for all three flags keeps a test from reading the rows between two of these stages.
    bool waitIdle() {
        return settled(
            [this] { return !screen->isBusy() && !screen->isAnnouncing() && !screen->isLoading(); });
    }
    // The method must match exactly, the path only by its ending. An empty suffix fits every path,
    // so requests("PUT", "") finds any PUT at all. Matches keep the order of the log, which the
    // check on synced actions relies on.
    QList<Json> requests(const QString &method, const QString &suffix) {
        QList<Json> out;
        for (const Json &entry : server.log())
            if (jsonText(entry, "method") == method && jsonText(entry, "path").endsWith(suffix))
                out << entry;
        return out;
    }
    // Counts from the last clearLog(), and opening the page already adds to it. Compare it with a
    // number taken just before the action instead of with a fixed value.
    int todayLoads() { return int(requests(u"GET"_s, u"/queue/today"_s).size()); }
    // Asks the simulator for its own state, so a status that was changed on the page alone can't
    // pass for one the server has accepted. An id the server doesn't hold gives an empty text.
    QString serverStatus(std::int64_t id) {
        const Json state = server.state();
        for (const Json &row : jsonAt(state, "queue"))
            if (queueIdFromValue(jsonAt(row, "id")) == id)
                return jsonText(row, "status");
        return {};
    }
    // The waiting row with the lowest number, as the page shows it.
    Json waitingRow() {
        // Rows without a positive id are left out, since the server has no such row to call. The
        // comparison is strict: with numbers 7, 3, 5 the best goes from 7 to 3 and stays, and of
        // two equal numbers the first is kept. With no match the caller gets a null Json.
        std::optional<Json> best;
        for (const Json &row : screen->rows())
            if (queueRowStatus(row) == QueueStatus::waiting && queueRowId(row) > 0 &&
                (!best || _jsonInt(jsonAt(row, "queue_number")) < _jsonInt(jsonAt(*best, "queue_number"))))
                best = row;
        return best.value_or(Json());
    }
    // Gives null both when no card is found for the id and when the card has no button of that
    // name.
    QPushButton *button(std::int64_t id, const char *name) {
        QWidget *card = screen->cardFor(id);
        return card ? card->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }
    QToolButton *callAgain(std::int64_t id) {
        QWidget *card = screen->cardFor(id);
        return card ? card->findChild<QToolButton *>(u"queueCallAgain"_s) : nullptr;
    }
    // Reads the stored day directly, past the page. A failed read, nothing stored under the key
    // and text that isn't JSON all give nullopt, which keeps them apart from a stored day with no
    // rows. The number in the key changes together with the secretary flag, so a wrong flag looks
    // up another user's copy.
    std::optional<QueueRows> savedCopy(bool secretary = false) {
        auto text = test::await(
            env().snapshots->get(DesktopOfflineSnapshotStore::queueTodayKey(secretary ? 2 : 1, secretary)));
        if (!text.ok() || !*text.value)
            return std::nullopt;
        const std::optional<Json> doc = parseJson(**text.value);
        if (!doc)
            return std::nullopt;
        const Json &rows = jsonAt(*doc, "rows");
        return QueueRows(rows.begin(), rows.end());
    }
    // Works on any list of rows, so the same lookup serves the page and the saved copy. Empty text
    // means that the id is not in the list.
    static QString statusIn(const QueueRows &rows, std::int64_t id) {
        for (const Json &row : rows)
            if (queueRowId(row) == id)
                return queueRowStatus(row);
        return {};
    }
    // Asks for rows in the pending state alone. An empty result therefore means that nothing of
    // this type is waiting to be sent, not that nothing was ever queued.
    std::vector<Json> outbox(const QString &type) {
        return *test::await(env().outbox->listRowsByTypeAndStatuses(type, {u"pending"_s})).value;
    }
    // Builds the two phrases of a call in the order they are spoken. In the second one the number
    // text is prepared by itself and then once more as part of the whole sentence. The tests
    // compare exact texts, so this nesting has to stay in step with what the page speaks.
    QStringList callPhrases(const QString &name, const QString &numberText, int number) const {
        return {ArabicTtsService::prepareIraqiText(ArabicTtsService::queueCallText(name, number)),
                ArabicTtsService::prepareIraqiText(u"الرقم "_s +
                                                   ArabicTtsService::prepareIraqiText(numberText) + u"، "_s +
                                                   name + u"، تفضل"_s)};
    }
};

// Holds nothing until a message has been shown, because the fixture clears the last one when it is
// built.
std::optional<ShownMessage> notice() {
    return MessageBar::lastShown();
}

} // namespace

// Each test slot builds its own Online with a reset simulator and a new environment and page, so
// no slot depends on what another one left behind. The checks follow the stages of an action:
// request, storage, sound, notice and rows.
class TstQueueScreen : public QObject {
    Q_OBJECT
  private slots:
    void onlineCallPutsRingsSpeaksTwiceAndReloads() {
        Online o;
        DesktopQueueScreen &s = o.open();
        const Json row = o.waitingRow();
        const std::int64_t id = queueRowId(row);
        QVERIFY(id > 0);
        // Taken before the click, because opening the page has already loaded the day; the call
        // must add exactly one load to this number.
        const int loadsBefore = o.todayLoads();
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        // Checked with no wait in between, so the flag has to be raised by the click itself. Later
        // waits for !isBusy() rely on this: they can't succeed before the action has begun.
        QVERIFY(s.isBusy());
        // The bell has rung to its end when the first phrase begins; busy covers the announcement.
        QVERIFY(settled([&] { return !o.q->speech.spoken.empty(); }));
        QCOMPARE(o.q->bells(), 1);
        QCOMPARE(o.q->audio.sounds[0].end, std::optional<PlaybackEnd>(PlaybackEnd::ended));
        QVERIFY(s.isBusy());
        QVERIFY(s.isAnnouncing());
        QVERIFY(o.screen->findChild<QWidget *>(u"queueAnnouncingNotice"_s)->isVisible());
        for (const Json &other : s.rows()) // every action waits while busy
            if (queueRowId(other) > 0 && queueRowStatus(other) == QueueStatus::waiting)
                QVERIFY(!o.button(queueRowId(other), "queueCall")->isEnabled());
        QVERIFY(o.waitIdle());

        const QList<Json> puts = o.requests(u"PUT"_s, u"/call"_s);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(jsonText(puts[0], "path"), u"/api/v1/doctor/queue/"_s + QString::number(id) + u"/call"_s);
        QVERIFY(!jsonText(puts[0], "idempotency_key").isEmpty());
        const QString name = queueRowPatientName(row);
        const QString number = queueRowNumberText(row);
        // Compared with the name and number of the row as it was before the call, and as a whole
        // list, so a missing, repeated or swapped phrase fails.
        QCOMPARE(o.q->spokenTexts(), o.callPhrases(name, number, number.toInt()));
        QCOMPARE(notice()->text, u"تم استدعاء المريض"_s);
        QCOMPARE(notice()->kind, MessageKind::success);
        QCOMPARE(o.todayLoads(), loadsBefore + 1); // reloaded after the announcement
        QCOMPARE(Online::statusIn(s.rows(), id), QueueStatus::called);
        QVERIFY(!s.showingSavedCopy());
        // The server accepted this call, so nothing may stay behind in the outbox; a leftover
        // would send the same call a second time.
        QVERIFY(o.outbox(DesktopOutboxTypes::queueCall).empty());
    }

    // The waiting-room display follows a call made here, then one made at the secretary's desk that
    // the page sees on its next load.
    void waitingRoomDisplayFollowsCallsHereAndAtAnotherDesk() {
        Online o;
        DesktopQueueScreen &s = o.open();
        WaitingRoomBoard board;
        s.feedWaitingRoom(board);
        DesktopWaitingRoomDisplay display(board, nullptr);
        display.showOn(nullptr);
        QCOMPARE(display.numberLabel()->text(), u"—"_s);
        QCOMPARE(display.nameLabel()->text(), u"بانتظار النداء"_s);

        const Json first = o.waitingRow();
        QTest::mouseClick(o.button(queueRowId(first), "queueCall"), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        QCOMPARE(display.numberLabel()->text(), queueRowNumberText(first));
        QCOMPARE(display.nameLabel()->text(), queueRowPatientName(first));
        // The call on show is not listed among the recent ones. It moves there when a newer call
        // takes its place, as the end of this test checks.
        QVERIFY(display.recentTexts().isEmpty());

        const Json second = o.waitingRow();
        // A separate secretary token sends this call straight to the simulator. The page has no
        // part in it and can learn of it only from the rows of its next load.
        const QString token = o.server.loginToken(QString::fromLatin1(test::DevServer::secretaryPhone),
                                                  QString::fromLatin1(test::DevServer::secretaryPassword));
        const auto answer = o.server.request(
            "PUT", u"/api/v1/secretary/queue/%1/call"_s.arg(queueRowId(second)), "{}", token.toLatin1());
        QCOMPARE(answer.first, 200);
        QCOMPARE(display.nameLabel()->text(), queueRowPatientName(first)); // not seen before a load
        QTest::mouseClick(s.refreshButton(), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        QCOMPARE(display.numberLabel()->text(), queueRowNumberText(second));
        QCOMPARE(display.nameLabel()->text(), queueRowPatientName(second));
        QCOMPARE(display.recentTexts(),
                 QStringList{queueRowNumberText(first) + u" — "_s + queueRowPatientName(first)});
        QTest::keyClick(&display, Qt::Key_Escape);
        QVERIFY(!display.isVisible());
    }

    void offlineCallIsQueuedPatchedSavedAndAnnounced() {
        Online o;
        DesktopQueueScreen &s = o.open();
        const Json row = o.waitingRow();
        const std::int64_t id = queueRowId(row);
        // Switched off after the first load, so the page has rows to act on and a saved copy to
        // patch.
        o.env().setOnline(false);
        o.server.clearLog();
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        // Saved before the announcement: the copy already has the change while the call sounds.
        QVERIFY(settled([&] { return !o.q->speech.spoken.empty(); }));
        QCOMPARE(Online::statusIn(*o.savedCopy(), id), QueueStatus::called);
        QVERIFY(o.waitIdle());
        QCOMPARE(notice()->text, u"تم استدعاء المريض"_s + kSavedEnding);
        QCOMPARE(Online::statusIn(s.rows(), id), QueueStatus::called);
        QVERIFY(s.showingSavedCopy());
        QVERIFY(o.screen->findChild<QWidget *>(u"queueSavedCopyNotice"_s)->isVisible());
        const auto queued = o.outbox(DesktopOutboxTypes::queueCall);
        QCOMPARE(queued.size(), size_t(1));
        QCOMPARE(queueIdFromValue(jsonAt(jsonAt(queued[0], "payload"), "queue_id")), id);
        QCOMPARE(o.q->bells(), 1);
        QCOMPARE(o.q->speech.spoken.size(), size_t(2));
        // Covers everything since the log was cleared: neither the call nor a reload may try to
        // reach the server while the device is offline.
        QVERIFY(o.server.log().empty());
    }

    void offlineLikeFailureQueuesWithTheLaterEnding() {
        Online o;
        DesktopQueueScreen &s = o.open();
        const std::int64_t id = queueRowId(o.waitingRow());
        // The device still counts as online here. The PUT is dropped instead of answered, so the
        // page can't tell whether the call was carried out and has to keep it for later. The count
        // of four means that repeated attempts would be dropped too.
        o.server.dropNext(u"doctor/queue/"_s + QString::number(id) + u"/call"_s, 4, false, u"PUT"_s);
        o.server.clearLog();
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        QCOMPARE(notice()->text, u"تم استدعاء المريض"_s + kLaterEnding);
        const auto queued = o.outbox(DesktopOutboxTypes::queueCall);
        QCOMPARE(queued.size(), size_t(1));
        // The queued row reuses the key of the PUT that got no answer. Should the server have
        // carried that PUT out after all, the shared key lets it recognise the later sending as
        // the same call. value(0) gives an empty Json when no PUT was logged, so the comparison
        // fails without a crash.
        QCOMPARE(jsonText(queued[0], "id"),
                 jsonText(o.requests(u"PUT"_s, u"/call"_s).value(0), "idempotency_key"));
        QCOMPARE(Online::statusIn(s.rows(), id), QueueStatus::called);
        QCOMPARE(o.q->speech.spoken.size(), size_t(2));
    }

    // In both cases the server has answered and said no. That sets them apart from a dropped
    // connection: repeating the call later would not be right, so nothing is queued.
    void refusedCallChangesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("422") << 422;
    }
    void refusedCallChangesNothing() {
        QFETCH(int, status);
        Online o;
        DesktopQueueScreen &s = o.open();
        const QueueRows before = s.rows();
        const std::int64_t id = queueRowId(o.waitingRow());
        o.server.failNext(u"doctor/queue/"_s + QString::number(id) + u"/call"_s, 1, status,
                          Json{{"success", false}, {"message", "غير مسموح"}}, u"PUT"_s);
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        // Waiting for busy alone is enough, since a refused call leads to no announcement and
        // leaves the rows alone.
        QVERIFY(settled([&] { return !s.isBusy(); }));
        QCOMPARE(notice()->text, u"تعذر تنفيذ الإجراء: غير مسموح"_s);
        QCOMPARE(notice()->kind, MessageKind::error);
        // Compares all rows in full, so a status changed ahead of the answer and not put back
        // would be noticed.
        QVERIFY((s.rows()) == (before));
        QCOMPARE(o.q->bells(), 0);
        QVERIFY(o.q->speech.spoken.empty());
        QVERIFY(o.outbox(DesktopOutboxTypes::queueCall).empty());
        QVERIFY(o.button(id, "queueCall")->isEnabled());
    }

    void loadFailures() {
        Online o;
        DesktopQueueScreen &s = o.open(); // saves the copy
        const QueueRows saved = s.rows();
        // With a 503 the page falls back to the copy saved by the first load.
        o.server.failNext(u"doctor/queue/today"_s, 1, 503, Json{{"message", "صيانة"}}, u"GET"_s);
        QTest::mouseClick(s.refreshButton(), Qt::LeftButton);
        QVERIFY(settled([&] { return !s.isLoading(); }));
        QVERIFY(s.showingSavedCopy());
        QVERIFY((s.rows()) == (saved));
        QVERIFY(o.screen->findChild<QWidget *>(u"queueSavedCopyNotice"_s)->isVisible());

        // A 401 takes another road than the 503: it is shown as an error, with the server's own
        // message on the second line below the page's text.
        o.server.failNext(u"doctor/queue/today"_s, 1, 401, Json{{"message", "انتهت الجلسة"}}, u"GET"_s);
        QTest::mouseClick(s.refreshButton(), Qt::LeftButton);
        QVERIFY(settled([&] { return !s.isLoading(); }));
        QCOMPARE(s.error(), std::optional<QString>(u"تعذر تحميل طابور اليوم.\nانتهت الجلسة"_s));
        QVERIFY(o.screen->findChild<QWidget *>(u"queueError"_s)->isVisible());
        QVERIFY((s.rows()) == (saved)); // the rows stay, behind the error
    }

    void htmlAnswerShowsAnEmptyDayButKeepsTheCopy() {
        Online o;
        DesktopQueueScreen &s = o.open();
        const QueueRows saved = *o.savedCopy();
        QVERIFY(!saved.empty());
        // The status is 200, so this doesn't count as a failed load, but the body holds no queue
        // rows. The page shows an empty day, while the copy must not be overwritten with it;
        // otherwise the offline refresh further down would have nothing left to show.
        o.server.failNextRaw(u"doctor/queue/today"_s, 1, 200, "<html><body>captive portal</body></html>",
                             u"text/html"_s, u"GET"_s);
        QTest::mouseClick(s.refreshButton(), Qt::LeftButton);
        QVERIFY(settled([&] { return !s.isLoading(); }));
        QVERIFY(s.rows().empty());
        QCOMPARE(o.screen->findChild<QLabel *>(u"queueEmptyTitle"_s)->text(),
                 u"لا يوجد مرضى في طابور اليوم"_s);
        QVERIFY((*o.savedCopy()) == (saved));
        // Offline now, the page still has the whole day.
        o.env().setOnline(false);
        QTest::mouseClick(s.refreshButton(), Qt::LeftButton);
        QVERIFY(settled([&] { return !s.isLoading(); }));
        QVERIFY((s.rows()) == (saved));
    }

    void offlineFirstUseThenRetryOnline() {
        Online o;
        // Set before the page opens, so no load has ever succeeded and no copy exists. Offline
        // after a first load would lead to the saved copy instead.
        o.env().setOnline(false);
        DesktopQueueScreen &s = o.open();
        QVERIFY(s.offlineWithoutCopy());
        QCOMPARE(o.screen->findChild<QLabel *>(u"queueEmptyTitle"_s)->text(),
                 u"لا توجد بيانات محلية للطابور"_s);
        QVERIFY(o.screen->findChild<QWidget *>(u"queueNoCopyNotice"_s)->isVisible());
        o.env().setOnline(true);
        QVERIFY(s.isLoading() == false);
        QVERIFY(s.rows().empty()); // coming online alone does not reload
        QTest::mouseClick(o.screen->findChild<QPushButton *>(u"queueNoCopyRetry"_s), Qt::LeftButton);
        QVERIFY(settled([&] { return !s.isLoading(); }));
        QVERIFY(!s.offlineWithoutCopy());
        QVERIFY(!s.rows().empty());
        // The retry does more than fill the page: it also stores the first copy, so the next
        // offline start has rows.
        QVERIFY(o.savedCopy());
    }

    void localPendingRowIsCalledHereOnlyWithNumberZero() {
        Online o;
        o.env().setOnline(false);
        DesktopQueueScreen &s = o.open();
        // Adds a patient to the saved day directly, as one known to this device alone. The page
        // was opened offline without a copy and has no rows, so the single row that appears must
        // be this one.
        QVERIFY(!test::awaitVoid(appendLocalPendingPatientToQueueSnapshot(o.env().snapshots, o.env().status,
                                                                          1, u"1734000000000000_77"_s, false,
                                                                          u"نور الهدى"_s, u"07701234567"_s)));
        // The refresh counter raised by the saved copy reloads the page.
        QVERIFY(settled([&] { return s.rows().size() == 1; }));
        const std::int64_t id = queueRowId(s.rows()[0]);
        QVERIFY(id < 0);
        // The connection is back on purpose. A row with a negative id is unknown to the server, so
        // even online its call has to stay on the device, with no request and no outbox entry.
        o.env().setOnline(true);
        o.server.clearLog();
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        QCOMPARE(notice()->text,
                 u"تم استدعاء المريض — مُسجَّل على الجهاز فقط حتى يُرفع ملف المريض ويُنشأ دوره على الخادم."_s);
        QCOMPARE(Online::statusIn(s.rows(), id), QueueStatus::called);
        QCOMPARE(Online::statusIn(*o.savedCopy(), id), QueueStatus::called);
        QVERIFY(o.server.log().empty());
        QVERIFY(o.outbox(DesktopOutboxTypes::queueCall).empty());
        QCOMPARE(o.q->spokenTexts().value(0),
                 ArabicTtsService::prepareIraqiText(ArabicTtsService::queueCallText(u"نور الهدى"_s, 0)));
        // The comparison above gets its expected text from the same helper the page's phrase is
        // measured by, so it would not notice a number left out by that helper. This looks for the
        // spoken word for zero itself.
        QVERIFY(o.q->spokenTexts().value(0).contains(u"صفر"_s));
    }

    void rowWithoutIdHasNoUsableAction() {
        Online o;
        // Arranged before open(), so the first load receives these rows. "abc" reads as id 0,
        // which no action can use, while "17.0" reads as 17 and works like any number.
        o.server.failNextRaw(
            u"doctor/queue/today"_s, 1, 200,
            R"({"data":[{"id":"abc","queue_number":4,"status":"waiting","patient":{"name":"بلا رقم"}},)"
            R"({"id":"17.0","queue_number":5,"status":"waiting","patient":{"name":"سبعطعش"}}]})",
            u"application/json"_s, u"GET"_s);
        DesktopQueueScreen &s = o.open();
        QCOMPARE(s.rows().size(), size_t(2));
        const QList<QWidget *> cards = o.screen->findChildren<QWidget *>(u"queueCard"_s);
        QCOMPARE(cards.size(), 2);
        QWidget *noId = nullptr;
        // The card without an id can't be asked for by id, so it is found by elimination: of the
        // two cards it is the one that cardFor(17) doesn't return.
        for (QWidget *card : cards)
            if (card != s.cardFor(17))
                noId = card;
        QVERIFY(noId && s.cardFor(17));
        for (const char *name : {"queueCall", "queueStartExam", "queueDone"}) {
            QPushButton *b = noId->findChild<QPushButton *>(QString::fromLatin1(name));
            QVERIFY(!b->isEnabled());
            QCOMPARE(b->cursor().shape(), Qt::ForbiddenCursor);
            // The same buttons on the other card are enabled, which shows that the missing id
            // disables them and not the status, since both rows are waiting.
            QVERIFY(s.cardFor(17)->findChild<QPushButton *>(QString::fromLatin1(name))->isEnabled());
        }
    }

    void mutedCallChangesStatusSilently() {
        Online o;
        DesktopQueueScreen &s = o.open();
        const std::int64_t id = queueRowId(o.waitingRow());
        QTest::mouseClick(s.muteButton(), Qt::LeftButton);
        QVERIFY(s.isMuted());
        QVERIFY(s.muteButton()->toolTip().startsWith(u"تشغيل الصوت"_s));
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        // Muting takes away the sound alone; the call still reaches the server and the row.
        QCOMPARE(o.serverStatus(id), QueueStatus::called);
        QCOMPARE(Online::statusIn(s.rows(), id), QueueStatus::called);
        QCOMPARE(o.q->bells(), 0);
        QVERIFY(o.q->speech.spoken.empty());
        // Calling again only repeats the sound and sends nothing, so it has no use while the page
        // is muted.
        QVERIFY(!o.callAgain(id)->isEnabled());
        // The preview still speaks, without the bell.
        QTest::mouseClick(s.previewButton(), Qt::LeftButton);
        // Both conditions are needed: before the preview has begun, nothing is being announced
        // either, and the wait could end too early.
        QVERIFY(settled([&] { return !o.q->speech.spoken.empty() && !s.isAnnouncing(); }));
        QCOMPARE(o.q->bells(), 0);
        QCOMPARE(o.q->spokenTexts(), QStringList{ArabicTtsService::prepareIraqiText(
                                         ArabicTtsService::queueCallText(u"محمد علي"_s, 5))});
        // Unmuted, the called row can be called again: bell and both phrases, nothing sent.
        QTest::mouseClick(s.muteButton(), Qt::LeftButton);
        QVERIFY(o.callAgain(id)->isEnabled());
        o.server.clearLog();
        QTest::mouseClick(o.callAgain(id), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        QCOMPARE(o.q->bells(), 1);
        // One phrase from the preview and two from the repeated call.
        QCOMPARE(o.q->speech.spoken.size(), size_t(3));
        QVERIFY(o.requests(u"PUT"_s, u""_s).isEmpty());
    }

    void refreshIsHeldWhileBusy() {
        Online o;
        DesktopQueueScreen &s = o.open();
        // The phrase has to outlast the wait below, so that every tick counted there falls within
        // the announcement.
        o.q->speech.behave.durationMs = 600; // a long first phrase
        const std::int64_t id = queueRowId(o.waitingRow());
        s.refreshTimer().start(30);
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        QVERIFY(settled([&] { return !o.q->speech.spoken.empty(); }));
        const int loads = o.todayLoads();
        // At 30 ms a tick, 400 ms give about 13 ticks. The first phrase takes 600 ms, so the page
        // is still busy when the wait ends.
        QTest::qWait(400); // a dozen ticks while the call is announced
        QCOMPARE(o.todayLoads(), loads);
        QVERIFY(s.isBusy());
        QVERIFY(o.waitIdle());
        // Free again: the ticks load (silently: no spinner).
        QVERIFY(settled([&] { return o.todayLoads() > loads + 1; }));
        s.refreshTimer().stop();
    }

    void silentRefreshThatChangesNothingRebuildsNothing() {
        Online o;
        // The same answer is given up to 50 times, so the first load and the ticks after it all
        // bring identical rows.
        o.server.failNextRaw(
            u"doctor/queue/today"_s, 50, 200,
            [] {
                Json rows = Json::array();
                // Forty cards don't fit into the 700 pixel high page, which gives the list
                // something to scroll.
                for (int i = 1; i <= 40; ++i)
                    rows.push_back(Json{{"id", 100 + i},
                                        {"queue_number", i},
                                        {"status", "waiting"},
                                        {"patient", {{"name", "مريض " + std::to_string(i)}}}});
                return toJsonBytes(Json{{"data", rows}});
            }(),
            u"application/json"_s, u"GET"_s);
        DesktopQueueScreen &s = o.open();
        QCOMPARE(s.rows().size(), size_t(40));
        const int animations = s.entranceAnimationsStarted();
        QVERIFY(animations > 0);
        // QPointer turns null when its widget is deleted. A card that was deleted and rebuilt
        // therefore fails the comparison below, even if the new one were to get the same address.
        QPointer<QWidget> card = s.cardFor(120);
        QPointer<QLabel> name = card->findChild<QLabel *>(u"queueName"_s);
        // The middle is used because a list that jumps to the top or to the end would then end up
        // at a different value.
        s.listArea()->verticalScrollBar()->setValue(s.listArea()->verticalScrollBar()->maximum() / 2);
        const int scroll = s.listArea()->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        const int loads = o.todayLoads();
        s.refreshTimer().start(10);
        QVERIFY(settled([&] { return o.todayLoads() > loads; }));
        // Stopped ahead of the comparisons, so that no further tick starts a load while they run.
        s.refreshTimer().stop();
        QVERIFY(settled([&] { return !s.isLoading(); }));
        QCoreApplication::processEvents();
        QCOMPARE(s.cardFor(120), card.data());
        QCOMPARE(card->findChild<QLabel *>(u"queueName"_s), name.data());
        QCOMPARE(s.listArea()->verticalScrollBar()->value(), scroll);
        // An unchanged count means that no card played its entrance again, which the user would
        // see as flicker at each refresh.
        QCOMPARE(s.entranceAnimationsStarted(), animations);
    }

    void offlineCallThenOnlineDoneEndsDone() {
        Online o;
        DesktopQueueScreen &s = o.open();
        const std::int64_t id = queueRowId(o.waitingRow());
        o.env().setOnline(false);
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        o.env().setOnline(true);
        o.server.clearLog();
        // The device is online again, but the call for this row is still in the outbox. Sent
        // directly, done would overtake it, and the older call would later set the finished row
        // back to called. So done joins the outbox behind it.
        QTest::mouseClick(o.button(id, "queueDone"), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        QCOMPARE(notice()->text, u"تم إنهاء الحالة"_s + kLaterEnding);
        QVERIFY(o.requests(u"PUT"_s, u""_s).isEmpty());
        QCOMPARE(Online::statusIn(s.rows(), id), QueueStatus::done);
        QVERIFY(
            !o.screen->cardFor(id)->findChild<QWidget *>()->isHidden()); // the card stays, without actions

        // Runs the sync by hand on the same outbox and server connection, so the moment of sending
        // is under the test's control.
        DesktopSyncWorker worker(*o.env().outbox, *o.env().snapshots, *o.env().status, *o.env().api);
        QVERIFY(!test::awaitVoid(worker.trySync()));
        QVERIFY(settled([&] { return !worker.isRunning(); }, 20000));
        const QList<Json> puts = o.requests(u"PUT"_s, u""_s);
        // Both actions go out, and in the order they were made: call first, done last, which
        // leaves the server at done.
        QCOMPARE(puts.size(), 2);
        QVERIFY(jsonText(puts[0], "path").endsWith(u"/call"_s));
        QVERIFY(jsonText(puts[1], "path").endsWith(u"/done"_s));
        QCOMPARE(o.serverStatus(id), QueueStatus::done);
    }

    void announcementEndsWhenNothingCanBeSpoken() {
        Online o;
        DesktopQueueScreen &s = o.open();
        o.q->speech.available = false; // no engine, no cloud voice
        const std::int64_t id = queueRowId(o.waitingRow());
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        // The short limit is part of the check. With no voice to report an end, the announcement
        // has to finish by itself within 5 seconds, or the buttons and the refresh would stay
        // blocked.
        QVERIFY(settled([&] { return !s.isBusy(); }, 5000));
        QVERIFY(!s.isAnnouncing());
        QCOMPARE(o.q->bells(), 1);
        // The call itself stands, although nothing could be spoken.
        QCOMPARE(o.serverStatus(id), QueueStatus::called);
        QVERIFY(s.refreshTimer().isActive());
    }

    void stopEndsTheCallButNotTheBell() {
        Online o;
        DesktopQueueScreen &s = o.open();
        o.q->audio.behaviour = [](const test::RecordedSound &) {
            return test::SoundBehaviour{5, 700, false};
        };
        o.q->speech.behave.durationMs = -1; // a phrase that never ends by itself
        const std::int64_t id = queueRowId(o.waitingRow());
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        // Waits until the bell has really started, so that the stop arrives while it is ringing
        // and not before.
        QVERIFY(settled([&] { return o.q->bells() == 1 && o.q->audio.sounds[0].started; }));
        QVERIFY(o.screen->findChild<QWidget *>(u"queueAnnouncingNotice"_s)->isVisible());
        QTest::mouseClick(s.stopButton(), Qt::LeftButton);
        // The announcement ends at once with the click, but the page stays busy until the bell has
        // run out.
        QVERIFY(!s.isAnnouncing());
        QVERIFY(!o.q->audio.sounds[0].end); // the bell rings on
        QVERIFY(settled([&] { return !s.isBusy(); }));
        QCOMPARE(o.q->audio.sounds[0].end, std::optional<PlaybackEnd>(PlaybackEnd::ended));
        // The stop has to be remembered while the bell rings on. Otherwise the first phrase, which
        // is due when the bell ends, would still be spoken.
        QVERIFY(o.q->speech.spoken.empty()); // nothing was spoken after the stop
    }

    void leavingMidAnnouncementStopsSpeechAndKeepsTheChange() {
        Online o;
        o.open();
        // With a phrase that never ends by itself, the page is certain to be destroyed in the
        // middle of speaking.
        o.q->speech.behave.durationMs = -1;
        const std::int64_t id = queueRowId(o.waitingRow());
        o.env().setOnline(false);
        QTest::mouseClick(o.button(id, "queueCall"), Qt::LeftButton);
        QVERIFY(settled([&] { return !o.q->speech.spoken.empty(); }));
        // Speech may have been stopped before this point, so the count is compared with its value
        // just before the page goes.
        const int stops = o.q->speech.stops;
        o.screen.reset();
        QVERIFY(o.q->speech.stops > stops);
        // The speech service belongs to the environment and outlives the page, so the page has to
        // silence it on its way out.
        QVERIFY(!o.q->tts->systemSpeechRunning());
        QTest::qWait(300); // the announcement's steps resume against a page that is gone
        QCOMPARE(Online::statusIn(*o.savedCopy(), id), QueueStatus::called);
        QCOMPARE(o.outbox(DesktopOutboxTypes::queueCall).size(), size_t(1));
        // Still the one phrase from before: the second must not follow once the page is gone.
        QCOMPARE(o.q->speech.spoken.size(), size_t(1));
    }

    void keyboardCallsTheLowestWaitingNumber() {
        Online o;
        DesktopQueueScreen &s = o.open();
        const Json next = o.waitingRow();
        s.activateWindow();
        // The keys are handled by the page's window, so the test waits until that window is active
        // before pressing one.
        QVERIFY(QTest::qWaitForWindowActive(&s));
        s.setFocus();
        QTest::keyClick(&s, Qt::Key_F2);
        QVERIFY(o.waitIdle());
        QCOMPARE(o.serverStatus(queueRowId(next)), QueueStatus::called);
        QVERIFY(o.button(queueRowId(next), "queueCall")->toolTip().contains(u"F2"_s));
        // No row is picked here: F3 acts on the patient F2 has just called and moves the row from
        // called to in exam.
        QTest::keyClick(&s, Qt::Key_F3);
        QVERIFY(o.waitIdle());
        QCOMPARE(o.serverStatus(queueRowId(next)), QueueStatus::inExam);
        QTest::keyClick(&s, Qt::Key_M, Qt::ControlModifier);
        QVERIFY(s.isMuted());
        QVERIFY(s.muteButton()->toolTip().contains(u"Ctrl+M"_s));
    }

    void filterAndVoiceSettings() {
        Online o;
        o.server.failNextRaw(
            u"doctor/queue/today"_s, 1, 200,
            R"({"data":[{"id":31,"queue_number":1,"status":"waiting","patient":{"name":"أ"}},)"
            R"({"id":32,"queue_number":2,"status":"in_exam","patient":{"name":"ب"}},)"
            R"({"id":33,"queue_number":3,"status":"waiting","patient":{"name":"ج"}}]})",
            u"application/json"_s, u"GET"_s);
        DesktopQueueScreen &s = o.open();
        // Counts cards by visibility, so a card that exists but is hidden by the filter is left
        // out.
        const auto visibleCards = [&] {
            int n = 0;
            for (QWidget *c : o.screen->findChildren<QWidget *>(u"queueCard"_s))
                n += c->isVisible();
            return n;
        };
        QCOMPARE(visibleCards(), 3);
        QTest::mouseClick(o.screen->findChild<QPushButton *>(u"queueFilter_in_exam"_s), Qt::LeftButton);
        QCOMPARE(s.filter(), QueueStatus::inExam);
        QCOMPARE(visibleCards(), 1);
        QVERIFY(s.cardFor(32));
        // The filter is on in_exam, yet this button still counts both waiting rows: the numbers
        // come from the whole day and not from the cards on show.
        QCOMPARE(o.screen->findChild<QPushButton *>(u"queueFilter_waiting"_s)->text(), u"في الانتظار (2)"_s);
        QTest::mouseClick(o.screen->findChild<QPushButton *>(u"queueFilter_called"_s), Qt::LeftButton);
        // Three rows are loaded and none is called, so the title speaks of this status and not of
        // an empty day.
        QCOMPARE(o.screen->findChild<QLabel *>(u"queueEmptyTitle"_s)->text(), u"لا يوجد مرضى بهذه الحالة"_s);
        QCOMPARE(o.screen->findChild<QLabel *>(u"queueSummary"_s)->text(),
                 u"إجمالي 3 مريض • 2 في الانتظار"_s);

        QTest::mouseClick(s.voiceSettingsButton(), Qt::LeftButton);
        QDialog *dialog = s.voiceSettingsDialog();
        QVERIFY(dialog);
        auto *slider = dialog->findChild<QSlider *>(u"voiceSpeedSlider"_s);
        QCOMPARE(slider->minimum(), 7);
        QCOMPARE(slider->maximum(), 13);
        // The slider works in whole tenths: 7 to 13 stand for speeds 0.7 to 1.3, so 12 gives 1.2,
        // shown as "1.20".
        slider->setValue(12);
        QCOMPARE(s.speechSpeed(), 1.2);
        QCOMPARE(dialog->findChild<QLabel *>(u"voiceSpeedValue"_s)->text(), u"1.20"_s);
        QVERIFY(!dialog->findChild<QPushButton *>(u"voiceStop"_s)->isEnabled());
        // The second phrase of a call is spoken at that speed.
        o.q->speech.spoken.clear();
        // The filter is still on called, which shows no card; without this there would be no
        // button for row 31 to click.
        s.setFilter(DesktopQueueScreen::kFilterAll);
        o.env().setOnline(false); // row 31 exists only in this answer: the call is kept here
        QTest::mouseClick(o.button(31, "queueCall"), Qt::LeftButton);
        QVERIFY(o.waitIdle());
        QCOMPARE(o.q->speech.spoken.size(), size_t(2));
        QCOMPARE(o.q->speech.spoken[1].rate, ArabicTtsService::systemEngineRate(1.2));
        // The chosen speed applies to the second phrase, while the first keeps the default one.
        QCOMPARE(o.q->speech.spoken[0].rate,
                 ArabicTtsService::systemEngineRate(ArabicTtsService::kDefaultSpeed));
    }
};

QTEST_MAIN(TstQueueScreen)
#include "tst_queue_screen.moc"
