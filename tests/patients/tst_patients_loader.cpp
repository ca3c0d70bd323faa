// Where the patients page's data comes from, without widgets: the saved copy offline or when the
// server cannot be reached, the registrations waiting in the outbox on top, and loads dropped when
// the page no longer wants them.
#include "features/doctor_desktop/repository/desktop_patients_loader.h"
#include "patients_test_env.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Fills just the fields these tests need: the name is compared, the phone decides duplicates, and
// the id marks a server row. Everything else keeps its default.
DoctorPatientSummary server(std::int64_t id, const QString &name, const QString &phone) {
    DoctorPatientSummary s;
    s.id = id;
    s.name = name;
    s.phone = phone;
    return s;
}

// Queues a registration as the app would, through the repository's own body builder, and returns
// the outbox id. A failure ends the program with qFatal, because QVERIFY returns without a value
// and cannot be used in a function that returns one.
QString enqueue(test::PatientsEnv &env, const QString &name, const QString &phone) {
    QTest::qSleep(2); // distinct creation times keep "newest first" well defined
    CreatePatientFields f;
    f.name = name;
    f.phone = phone;
    auto out = test::await(
        env.outbox->enqueueCreatePatient(DoctorPatientsRepository::buildCreatePatientBody(f), false));
    if (!out.ok())
        qFatal("enqueue failed");
    return *out.value;
}

// Tests write the saved copy through this same function that feeds the loader, so both sides use
// user 1 as a non-secretary and the loader finds what was saved.
DoctorPatientsCache cacheOf(test::PatientsEnv &env) {
    return DoctorPatientsCache(*env.storage, env.snapshots, 1, false);
}

std::shared_ptr<DesktopPatientsLoader> loaderOf(test::PatientsEnv &env) {
    return DesktopPatientsLoader::create(*env.repository, *env.status, env.outbox, cacheOf(env), false);
}

QStringList names(const QList<DoctorPatientSummary> &rows) {
    QStringList out;
    for (const auto &r : rows)
        out << r.name;
    return out;
}

const auto always = [] { return true; };

} // namespace

class TestPatientsLoader : public QObject {
    Q_OBJECT
  private slots:
    void listRoads_data() {
        QTest::addColumn<bool>("online"); // online: the server refuses connections
        QTest::addColumn<bool>("savedCopy");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("fromCache");
        QTest::addColumn<QString>("error");
        const QString offlineNoCache =
            u"لا يوجد اتصال بالإنترنت، ولم تُحمَّل قائمة المرضى مسبقاً على هذا الجهاز.\nاتصل مرة واحدة على الأقل (زر تحديث) ليُحفظ نسخة للاطلاع دون إنترنت."_s;
        const QString refused =
            u"تعذر تحميل قائمة المرضى.\nلا يوجد اتصال بالخادم أو تعذر الوصول إليه (إنترنت / DNS)."_s;
        QTest::newRow("offline, nothing")
            << false << false << false << QStringList() << false << offlineNoCache;
        // Saved rows are Ali (07701111111) and زينب; pending ones are "Ali H." with Ali's phone
        // and نور. The phone match removes "Ali H.", and the remaining pending row goes above the
        // saved ones, giving نور, Ali, زينب.
        QTest::newRow("offline, saved copy and pending, duplicate phone dropped")
            << false << true << true << QStringList{u"نور"_s, u"Ali"_s, u"زينب"_s} << true << QString();
        // Without a saved copy nothing shares the phone, so "Ali H." stays. The list still counts
        // as coming from the cache and carries no error.
        QTest::newRow("offline, pending only")
            << false << false << true << QStringList{u"نور"_s, u"Ali H."_s} << true << QString();
        QTest::newRow("refused, saved copy")
            << true << true << false << QStringList{u"Ali"_s, u"زينب"_s} << true << QString();
        QTest::newRow("refused, nothing") << true << false << false << QStringList() << false << refused;
    }
    // Sets up the connection, the saved copy and the outbox before the loader runs, then checks
    // rows, source and error together, since each combination must agree on all three.
    void listRoads() {
        QFETCH(bool, online);
        QFETCH(bool, savedCopy);
        QFETCH(bool, pending);
        QFETCH(QStringList, rows);
        QFETCH(bool, fromCache);
        QFETCH(QString, error);
        test::PatientsEnv env;
        env.setOnline(online);
        if (savedCopy)
            QCoro::waitFor(cacheOf(env).savePatientsCacheAfterSuccess(
                u"active"_s, {},
                {server(10, u"Ali"_s, u"07701111111"_s), server(11, u"زينب"_s, u"07802222222"_s)}));
        // نور is queued last and expected first, so this order of calls matters to the row
        // comparison.
        if (pending) {
            enqueue(env, u"Ali H."_s, u"07701111111"_s); // the saved copy already lists this phone
            enqueue(env, u"نور"_s, u"07903333333"_s);
        }
        const auto list = test::await(loaderOf(env)->loadList(u"active"_s, {}, always));
        // Two layers are checked: the call succeeded, and the load was still wanted. Being offline
        // with nothing saved is not a failed call; its message travels in the list's own error
        // field.
        QVERIFY(list.ok() && list.value->has_value());
        const DesktopPatientsList &got = **list.value;
        QCOMPARE(names(got.rows), rows);
        QCOMPARE(got.fromCache, fromCache);
        // A missing error and an empty one compare equal here, which lets the data rows use an
        // empty QString for "no error".
        QCOMPARE(got.error.value_or(QString()), error);
    }

    // A load the page no longer wants gives nothing, even when the loader itself was dropped.
    void unwantedLoadsGiveNothing() {
        test::PatientsEnv env;
        env.setOnline(false);
        enqueue(env, u"نور"_s, u"07903333333"_s);
        auto loader = loaderOf(env);
        // The predicate refuses from the start, although the outbox holds a row that would
        // otherwise be listed.
        auto task = loader->loadList(u"active"_s, {}, [] { return false; });
        loader.reset(); // the page dropped it: the load keeps it alive until it ends
        const auto list = test::await(std::move(task));
        // Dropping a load is a successful result with an empty optional, so a caller can tell it
        // from an error.
        QVERIFY(list.ok());
        QVERIFY(!list.value->has_value());
    }

    void pendingFile() {
        test::PatientsEnv env;
        const QString id = enqueue(env, u"حسين"_s, u"07733333333"_s);
        // awaitVoid gives something false on success, hence the negation. The row is marked failed
        // with a message that must come back as registrationLastError below.
        QVERIFY(!test::awaitVoid(
            env.outbox->updateRow(id, DesktopOutboxRowUpdate{std::nullopt, u"مكرر"_s, u"failed"_s})));
        auto loader = loaderOf(env);
        const auto file = test::await(loader->loadPendingDetail(id, always));
        QVERIFY(file.ok() && file.value->has_value());
        QCOMPARE((*file.value)->detail->profile.name, u"حسين"_s);
        QCOMPARE((*file.value)->registrationLastError, std::optional<QString>(u"مكرر"_s));

        // No row has the id 1_1. The answer is still a present value, with the reason in its error
        // field.
        const auto gone = test::await(loader->loadPendingDetail(u"1_1"_s, always));
        QCOMPARE((*gone.value)->error,
                 std::optional<QString>(u"لم يُعثر على الطلب المحلي أو اكتملت مزامنته — حدّث القائمة."_s));
    }

    // Each row breaks one condition and keeps the others plausible, so a rejection can be traced
    // to that condition: for example "name null" has a good id and phone.
    void outboxRowsThatDoNotQualify_data() {
        QTest::addColumn<QString>("row");
        QTest::newRow("no id") << u"{\"payload\":{\"body\":{\"name\":\"a\",\"phone\":\"1\"}}}"_s;
        QTest::newRow("empty id")
            << u"{\"id\":\"\",\"payload\":{\"body\":{\"name\":\"a\",\"phone\":\"1\"}}}"_s;
        QTest::newRow("payload not object") << u"{\"id\":\"1_2\",\"payload\":[]}"_s;
        QTest::newRow("body not object") << u"{\"id\":\"1_2\",\"payload\":{\"body\":\"x\"}}"_s;
        QTest::newRow("name null")
            << u"{\"id\":\"1_2\",\"payload\":{\"body\":{\"name\":null,\"phone\":\"1\"}}}"_s;
    }
    // The conversion is static and needs no environment. A row that does not qualify must give an
    // empty result instead of a summary with blank fields.
    void outboxRowsThatDoNotQualify() {
        QFETCH(QString, row);
        QVERIFY(!DesktopPatientsLoader::summaryFromOutboxRow(*parseJson(row)));
    }
};

QTEST_GUILESS_MAIN(TestPatientsLoader)
#include "tst_patients_loader.moc"
