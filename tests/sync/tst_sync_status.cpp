// The sync status service and its banner: counts, connectivity, the four states and the buttons.
#include "core/network/api_client.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/doctor_desktop/widgets/desktop_sync_status_banner.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"
#include "sync_test_env.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

using Kinds = std::vector<ConnectivityKind>;
// Makes the vector known to Qt's meta-type system, through which addColumn and QFETCH carry the
// connectivity lists. The macro has to stay outside every namespace and class.
Q_DECLARE_METATYPE(Kinds)

class TestSyncStatus : public QObject {
    Q_OBJECT
  private slots:
    void cleanup();
    void countsClampAndNotifyOnlyOnChange();
    void refreshNoncesIncrement();
    void connectivityResults_data();
    void connectivityResults();
    void failingCheckLeavesItOnlineAndStreamStillApplies();
    void disposeStopsListening();
    void bannerStates_data();
    void bannerStates();
    void syncNowRequestsAPassAndSaysWhatHappens();
    void clearRejectedAsksFirst_data();
    void clearRejectedAsksFirst();
    void retryRejectedAsksFirst_data();
    void retryRejectedAsksFirst();
};

// Qt Test calls this after each test function and after each data row, also when a QCOMPARE has
// returned early. It resets what is process-wide: the dialog hook, the last message shown, the
// sync request hook and the service registry. Without it a message from one row would satisfy the
// wait for a message in the next.
void TestSyncStatus::cleanup() {
    Dialogs::resetTestHook();
    MessageBar::clearLastShown();
    // The retry test installs a lambda that holds a reference to a local counter, so the hook must
    // not survive into the next test.
    DesktopOutboxStore::setSyncRequestHook({});
    sl().reset();
}

// Every setter compares the clamped value with the stored one and signals only on a difference.
// The spy's running total shows which calls counted.
void TestSyncStatus::countsClampAndNotifyOnlyOnChange() {
    DesktopSyncStatusService s(nullptr, nullptr);
    QSignalSpy changed(&s, &DesktopSyncStatusService::changed);
    // -3 is clamped to 0, which is already the stored value, so nothing is signalled.
    s.setPendingOutgoing(-3);
    QCOMPARE(s.pendingOutgoing(), 0);
    QCOMPARE(changed.count(), 0);
    s.setPendingOutgoing(2);
    s.setPendingOutgoing(2);
    s.setFailedOutgoing(0);
    s.setFailedOutgoing(-1);
    s.setSyncing(false);
    // Only the first setPendingOutgoing(2) counts. The second repeats it, a failed count of 0 and
    // -1 (clamped to 0) both equal the start value, and syncing was already false.
    QCOMPARE(changed.count(), 1);
    s.setFailedOutgoing(4);
    s.setSyncing(true);
    s.setSyncing(true);
    // One signal from before, one for failed going from 0 to 4 and one for syncing turning true;
    // the repeated true adds none.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(s.failedOutgoing(), 4);
    QVERIFY(s.syncing());
}

// A refresh request has no value to compare, so each one raises its nonce and notifies even when
// repeated. The two counters are independent: the queue request leaves the patients nonce at 2 and
// does not raise its signal, while the general signal fires for all three requests.
void TestSyncStatus::refreshNoncesIncrement() {
    DesktopSyncStatusService s(nullptr, nullptr);
    QSignalSpy patients(&s, &DesktopSyncStatusService::patientsListRefreshNonceChanged);
    QSignalSpy changed(&s, &DesktopSyncStatusService::changed);
    s.requestPatientsListRefresh();
    s.requestPatientsListRefresh();
    s.requestQueueListRefresh();
    QCOMPARE(s.patientsListRefreshNonce(), 2);
    QCOMPARE(s.queueListRefreshNonce(), 1);
    QCOMPARE(patients.count(), 2);
    QCOMPARE(changed.count(), 3);
}

void TestSyncStatus::connectivityResults_data() {
    QTest::addColumn<Kinds>("results");
    QTest::addColumn<bool>("online");
    QTest::newRow("no connection only") << Kinds{ConnectivityKind::none} << false;
    // An empty report counts as offline, the same as a lone none.
    QTest::newRow("empty list") << Kinds{} << false;
    QTest::newRow("wifi") << Kinds{ConnectivityKind::wifi} << true;
    QTest::newRow("ethernet") << Kinds{ConnectivityKind::ethernet} << true;
    QTest::newRow("mobile") << Kinds{ConnectivityKind::mobile} << true;
    QTest::newRow("vpn") << Kinds{ConnectivityKind::vpn} << true;
    QTest::newRow("other") << Kinds{ConnectivityKind::other} << true;
    // One usable connection is enough; a none beside it does not make the device offline.
    QTest::newRow("none and ethernet") << Kinds{ConnectivityKind::none, ConnectivityKind::ethernet} << true;
}

// Runs each row through both ways the service learns about connectivity: the check made at
// construction and a change reported later. Both must read the same list the same way.
void TestSyncStatus::connectivityResults() {
    QFETCH(Kinds, results);
    QFETCH(bool, online);
    FakeConnectivity platform;
    platform.current = results;
    DesktopSyncStatusService fromBootstrap(&platform, nullptr);
    // Read straight after construction with no event loop in between, so the result of the first
    // check must already be applied here.
    QCOMPARE(fromBootstrap.online(), online);

    FakeConnectivity live;
    DesktopSyncStatusService fromStream(&live, nullptr);
    // The second service has to start online, otherwise an offline row would prove nothing about
    // the change report.
    QVERIFY(fromStream.online());
    QSignalSpy changed(&fromStream, &DesktopSyncStatusService::onlineChanged);
    live.emitChange(results);
    QCOMPARE(fromStream.online(), online);
    // Starting from online, an online row changes nothing and gives 0 signals; an offline row
    // gives exactly 1.
    QCOMPARE(changed.count(), online ? 0 : 1);
}

void TestSyncStatus::failingCheckLeavesItOnlineAndStreamStillApplies() {
    FakeConnectivity platform;
    platform.failCheck = true;
    // The platform would answer none if the check succeeded, so staying online below shows that a
    // failed check is not taken as offline.
    platform.current = {ConnectivityKind::none};
    DesktopSyncStatusService s(&platform, nullptr);
    QVERIFY(s.online());
    // The failed check must not cost the subscription: later reports still switch the state in
    // both directions.
    platform.emitChange({ConnectivityKind::none});
    QVERIFY(!s.online());
    platform.emitChange({ConnectivityKind::wifi});
    QVERIFY(s.online());
}

void TestSyncStatus::disposeStopsListening() {
    FakeConnectivity platform;
    {
        DesktopSyncStatusService s(&platform, nullptr);
        s.dispose();
        // A none report would turn a listening service offline, so remaining online shows that
        // dispose cut the connection.
        platform.emitChange({ConnectivityKind::none});
        QVERIFY(s.online());
    }
    // The listener outlives the service; a report after destruction must be harmless.
    platform.emitChange({ConnectivityKind::wifi});
}

void TestSyncStatus::bannerStates_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("syncing");
    // The state travels as an int, which spares the enum a meta-type declaration; the expected
    // value is cast the same way in the test.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("syncButton"); // 0 hidden, 1 enabled, 2 disabled
    QTest::addColumn<bool>("clearButton");

    const QString offlineEmpty = u"أوف لاين — صفحة العمل تعمل محلياً؛ أعد الاتصال للمزامنة مع السحابة."_s;
    const QString offlinePending = u"أوف لاين — عند عودة الإنترنت ستُرفع العمليات تلقائياً."_s;
    const QString uploading = u"عمليات الرفع جارية. اترك الاتصال حتى تكتمل المزامنة."_s;
    const QString issue =
        u"غالباً: رقم هاتف مكرر، أو طابور قديم حُذف من الخادم، أو بيانات قديمة على الجهاز. راجع رسالة الخطأ عند تمرير الماوس على أيقونة التحذير في قائمة المرضى، أو امسح السجلات المرفوضة من الجهاز إن لم تعد تحتاجها."_s;
    QTest::newRow("synced") << true << 0 << 0 << false << int(DesktopSyncDisplayState::synced) << u"🟢"_s
                            << u"متصل ومتزامن"_s << u"كل شيء على ما يرام."_s << 1 << false;
    // Pending work alone gives the syncing state, even with no pass running. The button stays
    // enabled so the user can start one, and the title carries the count, here 4.
    QTest::newRow("syncing with pending")
        << true << 4 << 0 << false << int(DesktopSyncDisplayState::syncing) << u"🟡"_s
        << u"متصل، جارٍ المزامنة (4 معلّقة)"_s << uploading << 1 << false;
    // A running pass outranks the 2 rejected rows, so the delete and retry buttons stay hidden.
    // With nothing pending the title drops its count, and the sync button is disabled while the
    // pass runs.
    QTest::newRow("pass running, nothing pending")
        << true << 0 << 2 << true << int(DesktopSyncDisplayState::syncing) << u"🟡"_s
        << u"متصل، جارٍ المزامنة"_s << uploading << 2 << false;
    // Offline outranks everything else: the 3 pending rows appear in the title, the 1 rejected row
    // is not mentioned, and all the buttons are hidden.
    QTest::newRow("offline, three pending")
        << false << 3 << 1 << false << int(DesktopSyncDisplayState::offline) << u"🔴"_s
        << u"غير متصل (3 عملية معلّقة)"_s << offlinePending << 0 << false;
    QTest::newRow("offline, nothing pending")
        << false << 0 << 0 << false << int(DesktopSyncDisplayState::offline) << u"🔴"_s << u"غير متصل"_s
        << offlineEmpty << 0 << false;
    // Rejected rows surface only when online with nothing pending and no pass running. Only this
    // state offers the delete and retry buttons.
    QTest::newRow("two rejected") << true << 0 << 2 << false << int(DesktopSyncDisplayState::syncIssue)
                                  << u"🟠"_s << u"متصل — 2 عملية لم تُرفع (مرفوضة من الخادم)"_s << issue << 1
                                  << true;
}

void TestSyncStatus::bannerStates() {
    QFETCH(bool, online);
    QFETCH(int, pending);
    QFETCH(int, failed);
    QFETCH(bool, syncing);
    QFETCH(int, state);
    QFETCH(QString, mark);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(int, syncButton);
    QFETCH(bool, clearButton);

    FakeConnectivity platform;
    DesktopSyncStatusService s(&platform, nullptr);
    // Built before any value is set, so the expected texts can only appear if the banner reacts to
    // the service's notifications.
    DesktopSyncStatusBanner banner(s);
    // A child widget reports isVisible() as false until its window is shown, so the button checks
    // depend on this call.
    banner.show();
    // The banner follows every notification.
    s.setPendingOutgoing(pending);
    s.setFailedOutgoing(failed);
    s.setSyncing(syncing);
    platform.emitChange({online ? ConnectivityKind::ethernet : ConnectivityKind::none});

    QCOMPARE(int(banner.displayState()), state);
    QCOMPARE(banner.markText(), mark);
    QCOMPARE(banner.titleText(), title);
    QCOMPARE(banner.bodyText(), body);
    QCOMPARE(banner.syncNowButton()->isVisible(), syncButton != 0);
    // A row with 0 expects a hidden button, and its enabled state is then left unchecked.
    if (syncButton != 0)
        QCOMPARE(banner.syncNowButton()->isEnabled(), syncButton == 1);
    QCOMPARE(banner.clearFailedButton()->isVisible(), clearButton);
    QCOMPARE(banner.retryFailedButton()->isVisible(), clearButton); // beside the delete button
    QCOMPARE(banner.syncNowButton()->text(), u"مزامنة الآن"_s);
    QCOMPARE(banner.retryFailedButton()->text(), u"إعادة المحاولة"_s);
}

namespace {
// The registry entries the banner's buttons look up, over one test database.
struct BannerEnv {
    SyncEnv env;
    TempStorage storage;
    // Declared after storage because it is built from it; members are destroyed in reverse order,
    // so the client goes first.
    std::unique_ptr<ApiClient> api;
    BannerEnv() {
        // Nothing listens there: a pass that tries to send fails fast as a connection error.
        api = std::make_unique<ApiClient>(*storage.storage, test::refusedApiBase());
        // Drops earlier registrations so that the two entries below are the ones the banner finds.
        sl().reset();
        // The factories capture this and run on first lookup, not here. The environment must
        // therefore stay at the same address and outlive the registered objects.
        sl().registerLazySingleton<DesktopOutboxStore>(
            [this] { return std::make_unique<DesktopOutboxStore>(*env.db, *env.status); });
        sl().registerLazySingleton<DesktopSyncWorker>([this] {
            // The worker takes its store from the registry, so the tests, the banner and the
            // worker all act on the same outbox.
            return std::make_unique<DesktopSyncWorker>(sl().get<DesktopOutboxStore>(), *env.snapshots,
                                                       *env.status, *api);
        });
    }
    // Waits for a running pass to end, then empties the registry while env, storage and api still
    // exist, since the store and the worker were built from them.
    ~BannerEnv() {
        waitUntil([] { return !sl().get<DesktopSyncWorker>().isRunning(); }, 10000);
        sl().reset();
    }
};
} // namespace

void TestSyncStatus::syncNowRequestsAPassAndSaysWhatHappens() {
    BannerEnv b;
    DesktopSyncStatusBanner banner(*b.env.status);
    banner.show();
    // Looked up before the first click so that the spy is attached before a pass can finish.
    DesktopSyncWorker &worker = sl().get<DesktopSyncWorker>();
    QSignalSpy passes(&worker, &DesktopSyncWorker::passFinished);

    // The queue is empty, so the banner says there is nothing to upload, yet the click still runs
    // a pass.
    QTest::mouseClick(banner.syncNowButton(), Qt::LeftButton);
    QCOMPARE(MessageBar::lastShown().value(),
             (ShownMessage{u"لا توجد عمليات في الطابور المحلي للرفع حالياً."_s,
                           MessageKind::info,
                           3000,
                           {},
                           false,
                           std::nullopt}));
    // The worker must be idle before the second click, because the banner disables its button
    // during a pass.
    QVERIFY(waitUntil([&] { return passes.count() == 1 && !worker.isRunning(); }));

    // With one row queued the same click must announce an upload instead.
    awaitVoid(sl().get<DesktopOutboxStore>().enqueueQueueCall(false, 8));
    QTest::mouseClick(banner.syncNowButton(), Qt::LeftButton);
    QCOMPARE(MessageBar::lastShown().value(),
             (ShownMessage{u"جارٍ رفع العمليات المحلية إلى الخادم عبر الـ API…"_s,
                           MessageKind::info,
                           3000,
                           {},
                           false,
                           std::nullopt}));
    // At least two, not exactly two, so a further pass does not fail the test. The longer limit
    // leaves time for the refused connection.
    QVERIFY(waitUntil([&] { return passes.count() >= 2 && !worker.isRunning(); }, 10000));
    // The pass reached for the server, which did not answer: the row waits, no attempt counted.
    auto row = await(sl().get<DesktopOutboxStore>().peekNextPending());
    QCOMPARE(_jsonInt(jsonAt(**row.value, "attempts")), 0);
    // The error is still recorded on the row, although the attempt was not counted.
    QVERIFY(!jsonText(**row.value, "last_error").isEmpty());
}

void TestSyncStatus::clearRejectedAsksFirst_data() {
    QTest::addColumn<int>("failedRows");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("remainingFailed");
    QTest::addColumn<QString>("notice");
    QTest::newRow("confirmed") << 2 << true << 0 << u"تم حذف 2 سجلاً مرفوضاً من الجهاز."_s;
    QTest::newRow("cancelled") << 2 << false << 2 << QString();
    // The status still says 2 while the store holds no rejected row, as when they vanish between
    // display and click.
    QTest::newRow("confirmed after they were already gone")
        << 0 << true << 0 << u"لا توجد سجلات فاشلة للحذف."_s;
}

// Sets up the store and the displayed counts separately, answers the confirmation in advance, then
// checks the dialog, the message and what is left in the store.
void TestSyncStatus::clearRejectedAsksFirst() {
    QFETCH(int, failedRows);
    QFETCH(bool, answer);
    QFETCH(int, remainingFailed);
    QFETCH(QString, notice);
    BannerEnv b;
    DesktopOutboxStore &outbox = sl().get<DesktopOutboxStore>();
    awaitVoid(outbox.enqueueQueueCall(false, 1)); // pending: never touched
    for (int i = 0; i < failedRows; ++i) {
        awaitVoid(outbox.enqueueQueueCall(false, 100 + i));
        // Marks whichever pending row is listed first, so only the totals matter: with two failed
        // rows, 3 are enqueued, 2 are marked and 1 stays pending.
        auto rows = await(outbox.listRowsByTypeAndStatuses(u"queue_call"_s, {u"pending"_s})).value.value();
        DesktopOutboxRowUpdate failed;
        failed.status = u"failed"_s;
        awaitVoid(outbox.updateRow(jsonText(rows.front(), "id"), failed));
    }
    // Set by hand over whatever the store reported. A pending count above 0 would put the banner
    // in the syncing state and hide the button under test.
    b.env.status->setPendingOutgoing(0);
    b.env.status->setFailedOutgoing(2); // what the banner showed when the user clicked
    DesktopSyncStatusBanner banner(*b.env.status);
    banner.show();
    QVERIFY(banner.clearFailedButton()->isVisible());

    // The answer has to be in place before the click, because the dialog takes it instead of
    // waiting for a user.
    Dialogs::preAnswer({answer});
    QTest::mouseClick(banner.clearFailedButton(), Qt::LeftButton);
    // The click may return before the dialog is requested, so the request is awaited before it is
    // read.
    QVERIFY(waitUntil([&] { return !Dialogs::testHook().requests.isEmpty(); }));
    const Dialogs::Request asked = Dialogs::testHook().requests.front();
    QCOMPARE(asked.kind, u"confirm"_s);
    QCOMPARE(asked.title, u"مسح العمليات المرفوضة؟"_s);
    QCOMPARE(
        asked.text,
        u"سُحذف من هذا الجهاز فقط ما في حالة «مرفوض من الخادم» ولن يُعاد رفعه. العمليات التي لم تُرفع بعد (معلّقة) لا تُمس."_s);
    QCOMPARE(asked.buttons, (QStringList{u"مسح"_s, u"إلغاء"_s}));
    if (notice.isEmpty()) {
        // Cancelling produces nothing to wait for, so the test gives an unwanted message 50 ms to
        // appear.
        QTest::qWait(50);
        QVERIFY(!MessageBar::lastShown().has_value());
    } else {
        QVERIFY(waitUntil([&] { return MessageBar::lastShown().has_value(); }));
        QCOMPARE(MessageBar::lastShown()->text, notice);
        // Deleting 2 rows is a success; finding none to delete is only information.
        QCOMPARE(MessageBar::lastShown()->kind, failedRows > 0 ? MessageKind::success : MessageKind::info);
    }
    QCOMPARE(*await(outbox.failedCount()).value, remainingFailed);
    // The one pending row survives in all three cases, confirmed or not.
    QCOMPARE(*await(outbox.pendingCount()).value, 1);
}

void TestSyncStatus::retryRejectedAsksFirst_data() {
    QTest::addColumn<int>("failedRows");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("remainingFailed");
    QTest::addColumn<QString>("notice");
    QTest::newRow("confirmed") << 2 << true << 0 << u"أُعيدت 2 عملية إلى طابور الرفع."_s;
    QTest::newRow("cancelled") << 2 << false << 2 << QString();
    QTest::newRow("confirmed after they were already gone")
        << 0 << true << 0 << u"لا توجد عمليات مرفوضة لإعادة المحاولة."_s;
}

// Follows the delete test, but no extra pending row is queued. The pending count after a confirmed
// retry is therefore exactly the number of rows put back.
void TestSyncStatus::retryRejectedAsksFirst() {
    QFETCH(int, failedRows);
    QFETCH(bool, answer);
    QFETCH(int, remainingFailed);
    QFETCH(QString, notice);
    BannerEnv b;
    DesktopOutboxStore &outbox = sl().get<DesktopOutboxStore>();
    for (int i = 0; i < failedRows; ++i) {
        awaitVoid(outbox.enqueueQueueCall(false, 100 + i));
        // Each earlier row has already been marked failed, so the only pending row listed is the
        // one just enqueued.
        auto rows = await(outbox.listRowsByTypeAndStatuses(u"queue_call"_s, {u"pending"_s})).value.value();
        DesktopOutboxRowUpdate failed;
        failed.status = u"failed"_s;
        // A non-zero count, so that the final check for 0 proves the retry resets it.
        failed.attempts = 8;
        awaitVoid(outbox.updateRow(jsonText(rows.front(), "id"), failed));
    }
    b.env.status->setPendingOutgoing(0);
    b.env.status->setFailedOutgoing(2); // what the banner showed when the user clicked
    DesktopSyncStatusBanner banner(*b.env.status);
    banner.show();
    QVERIFY(banner.retryFailedButton()->isVisible());
    int syncRequests = 0;
    // Installed after the setup so that only requests made from the click onwards are counted.
    DesktopOutboxStore::setSyncRequestHook([&] { ++syncRequests; });

    Dialogs::preAnswer({answer});
    QTest::mouseClick(banner.retryFailedButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !Dialogs::testHook().requests.isEmpty(); }));
    const Dialogs::Request asked = Dialogs::testHook().requests.front();
    QCOMPARE(asked.kind, u"confirm"_s);
    QCOMPARE(asked.title, u"إعادة محاولة العمليات المرفوضة؟"_s);
    QCOMPARE(asked.buttons, (QStringList{u"إعادة المحاولة"_s, u"إلغاء"_s}));
    if (notice.isEmpty()) {
        QTest::qWait(50);
        QVERIFY(!MessageBar::lastShown().has_value());
        // A cancelled dialog must not start an upload either.
        QCOMPARE(syncRequests, 0);
    } else {
        QVERIFY(waitUntil([&] { return MessageBar::lastShown().has_value(); }));
        QCOMPARE(MessageBar::lastShown()->text, notice);
        QCOMPARE(MessageBar::lastShown()->kind, failedRows > 0 ? MessageKind::success : MessageKind::info);
        // One request covers the whole retry, not one for each row, and it is made even when no
        // row was left to put back.
        QCOMPARE(syncRequests, 1);
        // The banner follows the refreshed counts: nothing failed is left to show.
        QCOMPARE(b.env.status->failedOutgoing(), 0);
        // The hand-set counts of 0 pending and 2 failed must have been replaced from the store: 2
        // pending after a real retry, 0 when the rows were already gone.
        QCOMPARE(b.env.status->pendingOutgoing(), failedRows);
        QVERIFY(!banner.retryFailedButton()->isVisible());
    }
    QCOMPARE(*await(outbox.failedCount()).value, remainingFailed);
    const auto rows = await(outbox.listRowsByTypeAndStatuses(u"queue_call"_s, {u"pending"_s}));
    // After a confirmed retry of two rows both must read 0 instead of 8. In the other cases
    // nothing is pending and the loop has nothing to check.
    for (const Json &row : *rows.value)
        QCOMPARE(_jsonInt(jsonAt(row, "attempts")), 0);
}

// The Q_OBJECT class is defined in this source file, so its moc output is included below, after
// the class definition.
QTEST_MAIN(TestSyncStatus)
#include "tst_sync_status.moc"
