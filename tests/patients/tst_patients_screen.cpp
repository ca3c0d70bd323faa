// The patients page without a server: the saved copy, registrations waiting in the outbox, the
// search debounce, the selection and the detail side. Offscreen.
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/repository/doctor_patients_cache.h"
#include "features/doctor_desktop/screens/patients/desktop_patient_detail_panel.h"
#include "features/doctor_desktop/screens/patients/desktop_patient_row_delegate.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_list_model.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_screen.h"
#include "patients_test_env.h"
#include "patients_ui_helpers.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Compared with both listError() and the text on the screen, so the two must be exactly the same
// string.
const QString kOfflineNoCache =
    u"لا يوجد اتصال بالإنترنت، ولم تُحمَّل قائمة المرضى مسبقاً على هذا الجهاز.\nاتصل مرة واحدة على الأقل (زر تحديث) ليُحفظ نسخة للاطلاع دون إنترنت."_s;
const QString kSavedCopyNotice =
    u"عرض نسخة محفوظة على الجهاز (ومرضى جدد في انتظار الرفع إن وُجدوا). التحديث من الخادم يحتاج إنترنت."_s;

// Sets lastInteractionAt as well, because the list model turns it into a line of text that
// savedCopyWithPendingAndDuplicatePhone checks.
DoctorPatientSummary server(std::int64_t id, const QString &name, const QString &phone) {
    DoctorPatientSummary s;
    s.id = id;
    s.name = name;
    s.phone = phone;
    s.lastInteractionAt = u"2024-05-01 09:30"_s;
    return s;
}

// Gender and allergies are filled in so that opening a pending registration has health data to
// show: "female" must appear as أنثى, and the allergy as written.
Json body(const QString &name, const QString &phone) {
    CreatePatientFields f;
    f.name = name;
    f.phone = phone;
    f.gender = u"female"_s;
    f.allergies = u"البنسلين"_s;
    return DoctorPatientsRepository::buildCreatePatientBody(f);
}

// Returns the outbox id, which tests use to mark the row failed, remove it or work out its
// synthetic patient id.
QString enqueue(test::PatientsEnv &env, const QString &name, const QString &phone) {
    QTest::qSleep(2); // distinct creation times keep "newest first" well defined
    auto out = test::await(env.outbox->enqueueCreatePatient(body(name, phone), false));
    if (!out.ok())
        qFatal("enqueue failed");
    return *out.value;
}

// The cache is opened with the user's id and secretary flag. They must match the user given to the
// screen, and the scope must match the selected pill, or the screen will not find the rows.
void saveList(test::PatientsEnv &env, const QList<DoctorPatientSummary> &rows,
              const QString &scope = u"active"_s, const UserModel &user = test::doctorUser()) {
    DoctorPatientsCache cache(*env.storage, env.snapshots, user.id, user.isSecretary());
    QCoro::waitFor(cache.savePatientsCacheAfterSuccess(scope, {}, rows));
}

// Saves the file for user 1 as a doctor, under the id in its profile. A secretary's test has to
// open its own cache instead.
void saveDetail(test::PatientsEnv &env, const DoctorPatientDetail &detail) {
    DoctorPatientsCache cache(*env.storage, env.snapshots, 1, false);
    QCoro::waitFor(cache.savePatientDetailCache(detail.profile.id, detail));
}

// Waits for the state, then lets newly built widgets show themselves (they do so on the next turn).
bool settled(const std::function<bool()> &condition, int timeoutMs = 5000) {
    // The result is taken before events are processed, so a time-out still reaches the caller as
    // false even if the state changes during that last turn.
    const bool ok = test::waitUntil(condition, timeoutMs);
    QCoreApplication::processEvents();
    return ok;
}
// Waits for loading to end, whether in rows or in an error, so callers must check the outcome
// themselves.
bool waitList(DesktopPatientsScreen &screen) {
    return settled([&] { return !screen.isListLoading(); });
}
bool waitDetail(DesktopPatientsScreen &screen) {
    return settled([&] { return !screen.isDetailLoading(); });
}

QStringList names(const DesktopPatientsScreen &screen) {
    QStringList out;
    for (const auto &r : screen.rows())
        out << r.name;
    return out;
}

// Fires the debounce as its time-out would.
void fireDebounce(DesktopPatientsScreen &screen) {
    // An active timer proves that the edit scheduled a search; without this check a field that is
    // not connected to the timer would go unnoticed.
    QVERIFY(screen.searchTimer().isActive());
    // Stopping first keeps the real time-out from coming later and loading the list a second time.
    screen.searchTimer().stop();
    // QTimer::timeout is a private signal that other code cannot emit directly, so it is invoked
    // by name. Tests then need not wait out the 380 ms.
    QMetaObject::invokeMethod(&screen.searchTimer(), "timeout");
}

} // namespace

class TestPatientsScreen : public QObject {
    Q_OBJECT
  private slots:
    // The screen starts loading as soon as it is built, so the environment must be offline before
    // the constructor runs. With no saved copy and an empty outbox, the list has to show an error
    // and a retry button.
    void offlineWithNothingSaved() {
        test::PatientsEnv env;
        env.setOnline(false);
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        QVERIFY(screen.rows().isEmpty());
        QCOMPARE(screen.listError(), std::optional<QString>(kOfflineNoCache));
        QVERIFY(!screen.listFromCache());
        QVERIFY(test::showsText(&screen, u"تعذر التحميل"_s));
        QVERIFY(test::showsText(&screen, kOfflineNoCache));
        QVERIFY(test::showsText(&screen, u"إعادة المحاولة"_s));
        // The notice about a saved copy would be misleading here, as there is none;
        // listFromCache() is false for the same reason.
        QVERIFY(!test::showsText(&screen, kSavedCopyNotice));
        QVERIFY(test::showsText(&screen, u"اختر مريضاً من القائمة"_s));
    }

    void offlineOnlyPendingRegistrations() {
        test::PatientsEnv env;
        env.setOnline(false);
        // The padding around name and phone is deliberate: the row must come out trimmed, as
        // checked below for both.
        const QString first = enqueue(env, u"  مريم علي "_s, u" 07711111111 "_s);
        enqueue(env, u"   "_s, u"07722222222"_s); // blank name: never listed
        enqueue(env, u"بلا هاتف"_s, u"  "_s);     // blank phone: never listed
        const QString failed = enqueue(env, u"حسين"_s, u"07733333333"_s);
        // The first member stays nullopt; the other two give the row its error text and its failed
        // status, which the chip, the icon and the panel read later.
        QVERIFY(!test::awaitVoid(env.outbox->updateRow(
            failed, DesktopOutboxRowUpdate{std::nullopt, u"رقم الهاتف مستخدم مسبقاً"_s, u"failed"_s})));

        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        QCOMPARE(names(screen), (QStringList{u"حسين"_s, u"مريم علي"_s})); // newest first, trimmed
        QVERIFY(screen.listFromCache());
        QVERIFY(!screen.listError());
        QVERIFY(test::showsText(&screen, kSavedCopyNotice));
        // Four registrations were queued but two have a blank name or phone, so the count on
        // screen must be 2.
        QVERIFY(test::showsText(&screen, u"2 مريض"_s));

        const auto &pending = screen.rows()[1];
        QCOMPARE(pending.pendingOutboxId, std::optional<QString>(first));
        // The patient has no server id yet, so one is derived from the outbox id. It is negative,
        // which keeps it apart from positive server ids such as 10.
        QCOMPARE(pending.id, desktopSyntheticPatientUserIdFromOutboxId(first));
        QVERIFY(pending.id < 0);
        QCOMPARE(pending.phone, u"07711111111"_s);
        // The summary does hold a time, yet LastInteractionRole must be empty for this same row
        // further down: the model does not show it for a pending registration.
        QVERIFY(pending.lastInteractionAt.has_value());

        // What the rows say.
        auto *model = screen.listModel();
        // Index 0 is the failed row, since it was queued last. A failed upload and one still
        // waiting have different chips, and the waiting one has no error text.
        QCOMPARE(model->index(0).data(DesktopPatientsListModel::PendingChipRole).toString(), u"فشل الرفع"_s);
        QCOMPARE(model->index(0).data(DesktopPatientsListModel::PendingErrorRole).toString(),
                 u"رقم الهاتف مستخدم مسبقاً"_s);
        QCOMPARE(model->index(1).data(DesktopPatientsListModel::PendingChipRole).toString(),
                 u"بانتظار المزامنة"_s);
        QVERIFY(model->index(1).data(DesktopPatientsListModel::PendingErrorRole).toString().isEmpty());
        QCOMPARE(model->index(1).data(DesktopPatientsListModel::AvatarLetterRole).toString(), u"م"_s);
        QCOMPARE(model->index(1).data(DesktopPatientsListModel::AppointmentsTextRole).toString(),
                 u"حجوزات 0"_s);
        QCOMPARE(model->index(1).data(DesktopPatientsListModel::PrescriptionsTextRole).toString(),
                 u"وصفات 0"_s);
        QVERIFY(model->index(1).data(DesktopPatientsListModel::LastInteractionRole).toString().isEmpty());

        // The error icon of the failed row carries the error as its tooltip, and only the icon.
        screen.resize(1200, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Builds the option by hand as the view would for painting. The window has to be exposed
        // first, so that visualRect returns the row's laid-out place.
        QStyleOptionViewItem option;
        option.initFrom(screen.listView()->viewport());
        option.rect = screen.listView()->visualRect(model->index(0));
        auto *delegate = static_cast<DesktopPatientRowDelegate *>(screen.listView()->itemDelegate());
        // The delegate reports an empty rectangle for a row without an error, which leaves no spot
        // for a tooltip to answer on.
        QVERIFY(!delegate->errorIconRect(option, model->index(0)).isEmpty());
        QVERIFY(delegate->errorIconRect(option, model->index(1)).isEmpty());

        // Opening the failed registration shows its file, the pending notice and the sync error.
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        // A pending registration is selected by its outbox id and leaves selectedPatientId empty,
        // so the synthetic negative id is not taken for a server patient.
        QCOMPARE(screen.selectedOutboxId(), std::optional<QString>(failed));
        QVERIFY(!screen.selectedPatientId());
        QCOMPARE(screen.selectedRegistrationLastError(),
                 std::optional<QString>(u"رقم الهاتف مستخدم مسبقاً"_s));
        QVERIFY(screen.detail().has_value());
        QCOMPARE(screen.detail()->profile.id, desktopSyntheticPatientUserIdFromOutboxId(failed));
        // A registration that has not been uploaded is presented as an active account, matching
        // the حساب نشط label checked below.
        QVERIFY(screen.detail()->profile.isActive);
        QCOMPARE(screen.detail()->profile.patient->gender, std::optional<QString>(u"female"_s));
        auto *panel = screen.detailPanel();
        QVERIFY(test::showsTextContaining(panel, u"طلب إنشاء محفوظ على الجهاز"_s));
        QVERIFY(test::showsText(panel, u"رقم الهاتف مستخدم مسبقاً"_s));
        QVERIFY(test::showsText(panel, u"حساب نشط"_s));
        QVERIFY(test::showsText(panel, u"أنثى"_s));
        QVERIFY(test::showsText(panel, u"البنسلين"_s));
        QVERIFY(test::showsText(panel, u"لا توجد مواعيد مسجلة."_s));
        QVERIFY(test::showsText(panel, u"عدد السجلات: 0"_s));
        // The pending notice takes the place of the saved-file notice; the two must not appear
        // together for a local registration.
        QVERIFY(!test::showsTextContaining(panel, u"ملف محفوظ محلياً"_s));
        // Selection is read through the model, and checking the other row as well shows that the
        // mark sits on one row.
        QVERIFY(model->index(0).data(DesktopPatientsListModel::SelectedRole).toBool());
        QVERIFY(!model->index(1).data(DesktopPatientsListModel::SelectedRole).toBool());

        // The pending (not failed) one keeps no error.
        screen.openRow(1);
        QVERIFY(waitDetail(screen));
        QVERIFY(!screen.selectedRegistrationLastError());
        QVERIFY(!test::showsText(panel, u"رقم الهاتف مستخدم مسبقاً"_s));
    }

    void savedCopyWithPendingAndDuplicatePhone() {
        test::PatientsEnv env;
        saveList(env,
                 {server(10, u"Ali Hassan"_s, u"07701111111"_s), server(11, u"زينب"_s, u"07802222222"_s)});
        enqueue(env, u"Ali H."_s, u"07701111111"_s); // the server already lists this phone
        enqueue(env, u"نور"_s, u"07903333333"_s);
        env.setOnline(false);
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        // "Ali H." shares 07701111111 with the saved "Ali Hassan" and gives way to it although the
        // names differ. The saved rows keep their own order below نور.
        QCOMPARE(names(screen), (QStringList{u"نور"_s, u"Ali Hassan"_s, u"زينب"_s}));
        QVERIFY(screen.listFromCache());
        auto *model = screen.listModel();
        QCOMPARE(model->index(1).data(DesktopPatientsListModel::LastInteractionRole).toString(),
                 u"آخر تفاعل: 2024-05-01 09:30"_s);
        // A row from the saved copy is not waiting for upload, so it must carry no pending chip.
        QVERIFY(model->index(1).data(DesktopPatientsListModel::PendingChipRole).toString().isEmpty());
    }

    void searchOfflineFiltersSavedCopyAndPending_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // The search ignores case: ALI finds "Ali Hassan".
        QTest::newRow("latin upper case") << u"ALI"_s << QStringList{u"Ali Hassan"_s};
        QTest::newRow("arabic") << u"نور"_s << QStringList{u"نور"_s};
        QTest::newRow("phone digits") << u"0790"_s << QStringList{u"نور"_s};
        // 333 is inside both 07903333333 and 07802223333 but not 07701111111, so the filter must
        // reach pending and saved rows alike and match in the middle of a number.
        QTest::newRow("phone in both") << u"333"_s << QStringList{u"نور"_s, u"زينب"_s};
        // These characters are wildcards or operators in SQL LIKE, globs and regular expressions.
        // Finding nothing shows that they are matched literally.
        QTest::newRow("symbols") << u"%_*?["_s << QStringList{};
        // Five characters repeated 300 times make a search of 1500 characters with Latin letters
        // and Arabic digits, which must end in an empty list and no error.
        QTest::newRow("long mixed") << (u"ab١٢٣"_s.repeated(300)) << QStringList{};
        // Spaces alone count as no search, so the full list comes back.
        QTest::newRow("blank") << u"   "_s << QStringList{u"نور"_s, u"Ali Hassan"_s, u"زينب"_s};
    }
    void searchOfflineFiltersSavedCopyAndPending() {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        test::PatientsEnv env;
        saveList(env,
                 {server(10, u"Ali Hassan"_s, u"07701111111"_s), server(11, u"زينب"_s, u"07802223333"_s)});
        enqueue(env, u"نور"_s, u"07903333333"_s);
        env.setOnline(false);
        DesktopPatientsScreen screen(test::doctorUser());
        // The first load must finish before the text is set; otherwise the later wait could end on
        // the unfiltered list.
        QVERIFY(waitList(screen));
        screen.searchField()->setText(search);
        fireDebounce(screen);
        QVERIFY(waitList(screen));
        QCOMPARE(names(screen), expected);
        QVERIFY(!screen.listError()); // a saved copy existed, even when nothing matches
        // An empty result is shown as an empty list with its own text, not as a failed load.
        if (expected.isEmpty())
            QVERIFY(test::showsText(&screen, u"لا يوجد مرضى نشطون"_s));
    }

    void keystrokeBurstLoadsOnceAfterTheLast() {
        test::PatientsEnv env;
        saveList(env,
                 {server(10, u"Ali Hassan"_s, u"07701111111"_s), server(11, u"Alia"_s, u"07802222222"_s)});
        env.setOnline(false);
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        // The spy is created after the first load, so its count covers just what the typing
        // causes.
        QSignalSpy shown(&screen, &DesktopPatientsScreen::listShown);
        QCOMPARE(screen.searchTimer().interval(), 380);
        QVERIFY(screen.searchTimer().isSingleShot());
        screen.searchField()->setFocus();
        // The last letter matters: "ali" matches both saved names, while "alia" matches Alia
        // alone. The single row at the end therefore proves that the load used the complete text.
        QTest::keyClicks(screen.searchField(), u"alia"_s);
        QCoreApplication::processEvents();
        QVERIFY(screen.searchTimer().isActive());
        QCOMPARE(shown.count(), 0); // nothing loads while typing
        fireDebounce(screen);
        QVERIFY(waitList(screen));
        // Four keystrokes lead to one load, as each edit shares the same single-shot timer.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(names(screen), QStringList{u"Alia"_s});
        QVERIFY(!screen.searchTimer().isActive());
    }

    void offlineDetail_data() {
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved file") << true;
        QTest::newRow("never opened") << false;
    }
    // The list is saved in both cases and the file in one, so the row can be opened either way and
    // the difference comes from the file alone.
    void offlineDetail() {
        QFETCH(bool, saved);
        test::PatientsEnv env;
        saveList(env, {server(10, u"Ali Hassan"_s, u"07701111111"_s)});
        DoctorPatientDetail d;
        // The false makes the panel say غير نشط, and the empty health data leads to its "not
        // completed yet" text.
        d.profile = DoctorPatientProfile{10, u"Ali Hassan"_s, u"07701111111"_s, u"ali@x.iq"_s, {}, false, {}};
        // The three rows cover date and time, neither of them, and date alone. Their statuses are
        // two known codes and one unknown, "weird", which must be shown unchanged.
        d.recentAppointments = {
            DoctorPatientAppointmentRow{1, u"2024-06-01"_s, u"10:30"_s, u"approved"_s, u"مراجعة"_s},
            DoctorPatientAppointmentRow{2, {}, {}, u"no_show"_s, {}},
            DoctorPatientAppointmentRow{3, u"2024-04-01"_s, {}, u"weird"_s, {}}};
        d.prescriptionsCount = 4;
        d.visitsCount = 2;
        if (saved)
            saveDetail(env, d);
        env.setOnline(false);
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        QCOMPARE(screen.selectedPatientId(), std::optional<std::int64_t>(10));
        auto *panel = screen.detailPanel();
        // Without a saved file the panel shows an error and a retry button. The return is needed
        // because the checks after this block assume a loaded detail.
        if (!saved) {
            QVERIFY(!screen.detail());
            QCOMPARE(
                screen.detailError(),
                std::optional<QString>(
                    u"لا يوجد اتصال، ولم يُحمَّل ملف هذا المريض مسبقاً على هذا الجهاز.\nافتح الملف مرة وأنت متصل ليُحفظ للاطلاع أوفلاين."_s));
            QVERIFY(test::showsText(panel, u"تعذر التحميل"_s));
            QVERIFY(test::showsText(panel, u"إعادة المحاولة"_s));
            return;
        }
        // Comparing the whole structure checks that saving and reading back loses nothing,
        // including the empty dates and times.
        QCOMPARE(screen.detail(), std::optional<DoctorPatientDetail>(d));
        QVERIFY(screen.detailFromCache());
        QVERIFY(test::showsText(panel, u"ملف محفوظ محلياً — قد لا يعكس آخر التعديلات على الخادم."_s));
        QVERIFY(test::showsText(panel, u"غير نشط"_s));
        QVERIFY(test::showsText(panel, u"ali@x.iq"_s));
        QVERIFY(test::showsText(panel, u"لم يُكمَل الملف الصحي بعد."_s));
        QVERIFY(test::showsText(panel, u"2024-06-01  10:30"_s));
        // A row with neither date nor time keeps the layout of "date, two spaces, time": a dash
        // stands for the date and the time is empty, which leaves the two trailing spaces.
        QVERIFY(test::showsText(panel, u"—  "_s));
        QVERIFY(test::showsText(panel, u"مؤكد"_s));
        QVERIFY(test::showsText(panel, u"لم يحضر"_s));
        QVERIFY(test::showsText(panel, u"weird"_s));
        QVERIFY(test::showsText(panel, u"مراجعة"_s));
        QVERIFY(test::showsText(panel, u"بعد الطباعة اضغط \"حفظ التشخيص بالسجل\" ليظهر هنا."_s));
        QVERIFY(test::visibleChild(panel, u"patientQuickActionsSlot"_s)); // the doctor's actions go here
        // The figures are read by position: 4 is prescriptionsCount, 2 is visitsCount, and 3
        // matches the number of appointment rows above.
        const auto figures = panel->findChildren<QLabel *>(u"patientFigureValue"_s);
        QCOMPARE(figures.size(), 3);
        QCOMPARE(figures[0]->text(), u"4"_s);
        QCOMPARE(figures[1]->text(), u"2"_s);
        QCOMPARE(figures[2]->text(), u"3"_s);
    }

    // The saved file leaves its counts at their defaults, so the first two figures have to come
    // from the history kept on the device.
    void figuresFallBackToLocalHistory() {
        test::PatientsEnv env;
        saveList(env, {server(10, u"Ali"_s, u"07701111111"_s)}, u"active"_s, test::secretaryUser(1));
        DoctorPatientDetail d;
        d.profile.id = 10;
        d.profile.name = u"Ali"_s;
        // The cache is opened as user 1 with the secretary flag set, matching the screen's user.
        // saveDetail would write it as a doctor's copy.
        DoctorPatientsCache cache(*env.storage, env.snapshots, 1, true);
        QCoro::waitFor(cache.savePatientDetailCache(10, d));
        auto &history = PatientMedicalHistoryStore::ensureRegistered();
        // Records are dated 1 to 25 May in order. The first three are prescriptions, and just the
        // last one has a diagnosis and a real context, so the texts checked below must come from
        // the newest record.
        for (int i = 0; i < 25; ++i) {
            PatientMedicalRecordEntry e;
            e.id = u"10_"_s + QString::number(i);
            e.patientId = 10;
            e.docType = i < 3 ? u"وصفة طبية"_s : u"تحويل مختبر"_s;
            // The day is padded to two digits: i = 4 gives 2024-05-05 and i = 24 gives 2024-05-25.
            e.createdAt = u"2024-05-%1T08:05:00.000"_s.arg(i + 1, 2, 10, QLatin1Char('0'));
            e.diagnosis = i == 24 ? u"التهاب"_s : QString();
            // Two spaces stand for a context that is present but blank, unlike the empty
            // diagnosis.
            e.context = i == 24 ? u"مراجعة"_s : u"  "_s;
            QVERIFY(!test::awaitVoid(history.addRecord(e)));
        }
        env.setOnline(false);
        DesktopPatientsScreen screen(test::secretaryUser(1));
        QVERIFY(waitList(screen));
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        auto *panel = screen.detailPanel();
        const auto figures = panel->findChildren<QLabel *>(u"patientFigureValue"_s);
        QCOMPARE(figures[0]->text(), u"3"_s);  // records whose type says وصفة
        QCOMPARE(figures[1]->text(), u"25"_s); // every local record
        QCOMPARE(figures[2]->text(), u"0"_s);
        QVERIFY(test::showsText(panel, u"عدد السجلات: 25"_s));
        // The figures count all 25 records while the panel draws 20, those of 6 to 25 May. That is
        // why 5 May is missing from the panel.
        QCOMPARE(panel->findChildren<QWidget *>(u"patientHistoryRecord"_s).size(), 20);
        QVERIFY(test::showsText(panel, u"2024/05/25  08:05"_s));  // newest first
        QVERIFY(!test::showsText(panel, u"2024/05/05  08:05"_s)); // beyond the newest 20
        QVERIFY(test::showsText(panel, u"السياق: مراجعة"_s));
        QVERIFY(test::showsText(panel, u"التشخيص"_s));
        // No record has a treatment, so its heading must not appear; empty sections are left out.
        QVERIFY(!test::showsText(panel, u"العلاج / الإجراء"_s));
        QVERIFY(!test::visibleChild(panel, u"patientQuickActionsSlot"_s)); // a secretary has none
    }

    void connectionRefused_data() {
        QTest::addColumn<bool>("savedCopy");
        QTest::addColumn<bool>("pending");
        QTest::newRow("saved copy") << true << false;
        QTest::newRow("pending only") << false << true;
        QTest::newRow("nothing") << false << false;
    }
    // Unlike the offline tests, the screen really tries the server here and has to fall back once
    // the connection fails.
    void connectionRefused() {
        QFETCH(bool, savedCopy);
        QFETCH(bool, pending);
        test::PatientsEnv env; // online, but the server refuses connections
        if (savedCopy)
            saveList(env, {server(10, u"Ali"_s, u"07701111111"_s)});
        if (pending)
            enqueue(env, u"نور"_s, u"07903333333"_s);
        DesktopPatientsScreen screen(test::doctorUser());
        // Allows 20 seconds instead of the usual 5, since a refused connection may take longer to
        // be reported than a local read.
        QVERIFY(settled([&] { return !screen.isListLoading(); }, 20000));
        // Either source alone gives exactly one row, and both are presented in the same way, with
        // the saved-copy notice. Having neither must give an error about reaching the server, not
        // the offline text.
        if (savedCopy || pending) {
            QCOMPARE(screen.rows().size(), 1);
            QVERIFY(screen.listFromCache());
            QVERIFY(test::showsText(&screen, kSavedCopyNotice));
            return;
        }
        QVERIFY(screen.rows().isEmpty());
        QCOMPARE(
            screen.listError(),
            std::optional<QString>(
                u"تعذر تحميل قائمة المرضى.\nلا يوجد اتصال بالخادم أو تعذر الوصول إليه (إنترنت / DNS)."_s));
    }

    // The server is unreachable while the network is up: every sync pass toggles "syncing" twice and
    // may change the counts. None of that is news for the saved copy; only the connection's return
    // and the refresh counter reload the list and the open file.
    void reloadsOnlyWhenSomethingChanged() {
        test::PatientsEnv env; // online, the server refuses connections
        // Both the list and the file are saved, so each reload has something to fall back on and
        // ends without an error.
        saveList(env, {server(10, u"Ali Hassan"_s, u"07701111111"_s)});
        DoctorPatientDetail d;
        d.profile = DoctorPatientProfile{10, u"Ali Hassan"_s, u"07701111111"_s, {}, {}, true, {}};
        saveDetail(env, d);
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(settled([&] { return !screen.isListLoading(); }, 20000));
        QVERIFY(screen.listFromCache());
        screen.openRow(0);
        QVERIFY(settled([&] { return !screen.isDetailLoading(); }, 20000));
        QVERIFY(screen.detailFromCache());

        // The spies start after the first list and file have been shown, so any count above zero
        // means a reload.
        QSignalSpy lists(&screen, &DesktopPatientsScreen::listShown);
        QSignalSpy files(&screen, &DesktopPatientsScreen::detailShown);
        // Each pass switches syncing on and off and gives a new pending count, 1, 2 and 3, so the
        // status really changes each time.
        for (int pass = 0; pass < 3; ++pass) {
            env.status->setSyncing(true);
            env.status->setPendingOutgoing(pass + 1);
            env.status->setSyncing(false);
        }
        env.setOnline(true); // no change: still online
        // Proving that nothing happens needs a fixed wait; a condition would already be true at
        // once.
        QTest::qWait(300);
        QCOMPARE(lists.count(), 0);
        QCOMPARE(files.count(), 0);

        // Offline, then back: one reload of the list, then of the open file.
        env.setOnline(false);
        // Losing the connection does not reload either: the list on screen is kept as it is.
        QTest::qWait(100);
        QCOMPARE(lists.count(), 0);
        env.setOnline(true);
        // Waiting for the list alone would be too early, as the file follows it. At least two
        // detailShown signals and a finished load mark the end of the whole round.
        QVERIFY(test::waitUntil(
            [&] { return lists.count() == 1 && !screen.isDetailLoading() && files.count() >= 2; }, 20000));
        QVERIFY(screen.listFromCache());
        QVERIFY(screen.detailFromCache());
        // A short extra wait catches a second list reload that arrives late.
        QTest::qWait(100);
        QCOMPARE(lists.count(), 1);

        // The refresh counter always reloads the list.
        env.status->requestPatientsListRefresh();
        QVERIFY(test::waitUntil([&] { return lists.count() == 2; }, 20000));
    }

    // Names and errors come from the server: a name that looks like HTML is shown as typed, in the
    // labels and in the error tooltip of a failed registration.
    void serverTextsArePlain() {
        const QString name = u"<b>x</b>"_s;
        // Has tags, an ampersand and quotes, so the text survives only if all of it is treated as
        // plain or properly escaped.
        const QString error = u"<i>boom</i> & <a href='y'>z</a>"_s;
        test::PatientsEnv env;
        saveList(env, {server(10, name, u"07701111111"_s)});
        DoctorPatientDetail d;
        d.profile = DoctorPatientProfile{10, name, u"07701111111"_s, u"<u>m</u>@x.iq"_s, {}, true, {}};
        saveDetail(env, d);
        const QString failed = enqueue(env, u"<s>y</s>"_s, u"07733333333"_s);
        QVERIFY(!test::awaitVoid(
            env.outbox->updateRow(failed, DesktopOutboxRowUpdate{std::nullopt, error, u"failed"_s})));
        env.setOnline(false);
        DesktopPatientsScreen screen(test::doctorUser());
        screen.resize(1200, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(waitList(screen));
        // The failed registration comes first and the saved patient second, so openRow(1) opens
        // the patient and openRow(0) the registration.
        QCOMPARE(names(screen), (QStringList{u"<s>y</s>"_s, name}));

        screen.openRow(1);
        QVERIFY(waitDetail(screen));
        auto *panel = screen.detailPanel();
        QVERIFY(test::showsText(panel, name));
        QVERIFY(test::showsText(panel, u"<u>m</u>@x.iq"_s));
        // QLabel::text() returns the source string even when it is drawn as rich text, so finding
        // the text is not enough. With the default format Qt guesses, and a string such as
        // <b>x</b> would be drawn in bold.
        for (QLabel *label : panel->findChildren<QLabel *>()) {
            if (label->text().contains(u'<'))
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        }
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        QVERIFY(test::showsText(panel, error));
        // Goes over the whole screen this time, so labels outside the detail panel are covered
        // too.
        for (QLabel *label : screen.findChildren<QLabel *>()) {
            if (label->text().contains(u'<'))
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        }

        // The failed row's error icon: its tooltip reads exactly the error.
        auto *model = screen.listModel();
        QStyleOptionViewItem option;
        option.initFrom(screen.listView()->viewport());
        option.rect = screen.listView()->visualRect(model->index(0));
        auto *delegate = static_cast<DesktopPatientRowDelegate *>(screen.listView()->itemDelegate());
        const QRect icon = delegate->errorIconRect(option, model->index(0));
        QVERIFY(!icon.isEmpty());
        // Imitates hovering over the icon. The event takes a position inside the viewport and the
        // same point in global coordinates, and both must agree.
        QHelpEvent help(QEvent::ToolTip, icon.center(),
                        screen.listView()->viewport()->mapToGlobal(icon.center()));
        QVERIFY(delegate->helpEvent(&help, screen.listView(), option, model->index(0)));
        // The tooltip may appear a moment after the event, so its text is awaited.
        QVERIFY(test::waitUntil([] { return !QToolTip::text().isEmpty(); }));
        // The tooltip text is read back as HTML. An escaped error returns to the original string,
        // while an unescaped one would lose its tags and read "boom & z".
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), error);
        // The tooltip is global to the application; hiding it keeps its text out of later tests.
        QToolTip::hideText();
    }

    void vanishedSelectionIsDropped() {
        test::PatientsEnv env;
        saveList(env, {server(10, u"Ali"_s, u"07701111111"_s)});
        env.setOnline(false);
        const QString id = enqueue(env, u"نور"_s, u"07903333333"_s);
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        // Row 0 is the pending نور, which sits above the saved Ali, so the selection rests on the
        // outbox row about to be removed.
        screen.openRow(0);
        QVERIFY(waitDetail(screen));
        QVERIFY(screen.detail());
        QVERIFY(!test::awaitVoid(env.outbox->removeById(id)));
        env.status->requestPatientsListRefresh(); // the nonce reloads the list
        // One row left means that the reload has seen the removal; the selection is checked after
        // that.
        QVERIFY(test::waitUntil([&] { return screen.rows().size() == 1 && !screen.isListLoading(); }));
        // With its row gone, the selection, the loaded file and the panel must all be cleared
        // together, returning the panel to its "choose a patient" text.
        QVERIFY(!screen.selectedOutboxId());
        QVERIFY(!screen.detail());
        QVERIFY(test::showsText(screen.detailPanel(), u"اختر مريضاً من القائمة"_s));
    }

    void scopePills() {
        test::PatientsEnv env;
        // The copy is saved under the archive scope, and the screen opens on the active one. The
        // two scopes must not share rows.
        saveList(env, {server(10, u"Ali"_s, u"07701111111"_s)}, u"archive"_s);
        env.setOnline(false);
        DesktopPatientsScreen screen(test::doctorUser());
        QVERIFY(waitList(screen));
        QCOMPARE(screen.scope(), u"active"_s);
        QVERIFY(screen.listError()); // the saved copy belongs to the archive
        auto *archive = screen.findChild<QPushButton *>(u"patientsScopeArchive"_s);
        auto *active = screen.findChild<QPushButton *>(u"patientsScopeActive"_s);
        QVERIFY(active->isChecked());
        // Changing the scope reloads the list by itself, without the search timer.
        archive->click();
        QVERIFY(waitList(screen));
        QCOMPARE(screen.scope(), u"archive"_s);
        QVERIFY(archive->isChecked());
        QVERIFY(!active->isChecked());
        QCOMPARE(names(screen), QStringList{u"Ali"_s});
        // Tapping the current pill changes nothing.
        QSignalSpy shown(&screen, &DesktopPatientsScreen::listShown);
        // Clicking a checked checkable button can uncheck it, so the pill must stay checked as
        // well as cause no load.
        archive->click();
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 0);
        QVERIFY(archive->isChecked());
        // An empty archive says so.
        screen.searchField()->setText(u"nobody"_s);
        fireDebounce(screen);
        QVERIFY(waitList(screen));
        QVERIFY(test::showsText(&screen, u"الأرشيف فارغ"_s));
        QVERIFY(test::showsText(&screen, u"ستظهر هنا الحالات المنتهية بعد إكمال الفحص."_s));
    }

    void listWidthFollowsThePage() {
        test::PatientsEnv env;
        env.setOnline(false);
        DesktopPatientsScreen screen(test::doctorUser());
        auto *side = screen.findChild<QWidget *>(u"patientsListSide"_s);
        screen.resize(1200, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Both widths come to 30 percent of the page: 360 of 1200 here and 300 of 1000 below.
        QCOMPARE(side->width(), 360);
        screen.resize(1000, 700);
        // The resize may reach the layout a moment later, so the new width is awaited.
        QVERIFY(test::waitUntil([&] { return side->width() == 300; }));
    }

    void rowTexts() {
        DoctorPatientSummary s = server(1, u"  "_s, u"0770"_s);
        // A blank name has no letter to show, so a question mark stands in for it.
        QCOMPARE(DesktopPatientsListModel::avatarLetter(s.name), u"?"_s);
        // The emoji takes two QChars in UTF-16. Taking just the first QChar after trimming would
        // cut the character in half.
        QCOMPARE(DesktopPatientsListModel::avatarLetter(u" 😀abc"_s), u"😀"_s);
        QCOMPARE(DesktopPatientsListModel::workflowChipText(s), QString());
        s.workflowLabel = u"قيد الفحص"_s;
        // The chip is built from what is there: nothing gives an empty text, a label stands alone,
        // and a queue number of 7 goes before it with a bullet between them.
        QCOMPARE(DesktopPatientsListModel::workflowChipText(s), u"قيد الفحص"_s);
        s.queueNumberToday = 7;
        QCOMPARE(DesktopPatientsListModel::workflowChipText(s), u"رقم 7 • قيد الفحص"_s);
        QCOMPARE(DesktopPatientsListModel::workflowChipColor(s), QColor(0x25, 0x63, 0xEB));
        // Only the queue status changes here, so the new colour comes from "referred" and not from
        // the number or the label.
        s.queueStatusToday = u"referred"_s;
        QCOMPARE(DesktopPatientsListModel::workflowChipColor(s), QColor(0xEA, 0x58, 0x0C));
    }

    void detailTexts() {
        // A time that cannot be parsed turns into a dash instead of an empty or raw text.
        QCOMPARE(DesktopPatientDetailPanel::historyTimeText(u"not a time"_s), u"—"_s);
        // Seconds and milliseconds are cut off, not rounded, and two spaces separate the date from
        // the time.
        QCOMPARE(DesktopPatientDetailPanel::historyTimeText(u"2024-01-02T03:04:05.123"_s),
                 u"2024/01/02  03:04"_s);
        QCOMPARE(DesktopPatientDetailPanel::genderLabel(u"male"_s), u"ذكر"_s);
        // A missing gender also shows a dash, so the field is never left blank.
        QCOMPARE(DesktopPatientDetailPanel::genderLabel(std::nullopt), u"—"_s);
        QCOMPARE(DesktopPatientDetailPanel::appointmentStatusLabel(u"cancelled"_s), u"ملغى"_s);
        QCOMPARE(DesktopPatientDetailPanel::appointmentStatusLabel(u"completed"_s), u"مكتمل"_s);
        QCOMPARE(DesktopPatientDetailPanel::appointmentStatusLabel(u"pending"_s), u"قيد الانتظار"_s);
        // The three records are all referrals and share their first word, so the colour has to
        // depend on the kind named after it.
        QCOMPARE(DesktopPatientDetailPanel::historyChipColor(u"تحويل أشعة"_s), QColor(0x7C, 0x3A, 0xED));
        QCOMPARE(DesktopPatientDetailPanel::historyChipColor(u"تحويل سونار"_s), QColor(0x02, 0x84, 0xC7));
        QCOMPARE(DesktopPatientDetailPanel::historyChipColor(u"تحويل مختبر"_s), QColor(0x16, 0xA3, 0x4A));
    }
};

QTEST_MAIN(TestPatientsScreen)
#include "tst_patients_screen.moc"
