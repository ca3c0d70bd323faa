// Registering a patient without the simulator: the form's rules, the offline road and the road
// where the server refuses connections (both queue the registration in the outbox and put a waiting
// row into today's queue snapshot). Offscreen.
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/screens/patients/desktop_add_patient_screen.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_screen.h"
#include "patients_test_env.h"
#include "patients_ui_helpers.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Ends the run with the widget's name when it is missing, so a renamed widget does not show up as
// a null pointer crash.
template <class T> T *child(QWidget &root, const QString &name) {
    T *w = root.findChild<T *>(name);
    if (!w)
        qFatal("missing widget %s", qPrintable(name));
    return w;
}

// The default values have spaces around them, so any test that uses them also covers trimming.
void fillRequired(DesktopAddPatientScreen &screen, const QString &name = u"  كرار  "_s,
                  const QString &phone = u" 07712345678 "_s) {
    child<QLineEdit>(screen, u"addPatientName"_s)->setText(name);
    child<QLineEdit>(screen, u"addPatientPhone"_s)->setText(phone);
}

// Gives an empty text when no message was shown since init().
QString lastMessage() {
    const auto m = MessageBar::lastShown();
    return m ? m->text : QString();
}

// Registrations that wait for upload, including those whose upload failed. A failed lookup gives
// an empty list.
std::vector<Json> outboxRows(test::PatientsEnv &env) {
    QStringList statuses;
    statuses << u"pending"_s << u"failed"_s;
    auto out = test::await(env.outbox->listRowsByTypeAndStatuses(u"create_patient"_s, statuses));
    return out.value.value_or(std::vector<Json>{});
}

} // namespace

// Each test builds its own PatientsEnv before the screen, because the screen takes its services
// from the registry which that environment fills. No simulator runs, so being online here means a
// connection that is refused.
class TestAddPatientScreen : public QObject {
    Q_OBJECT
  private slots:
    // Messages and prepared dialog answers are shared by the whole process and would otherwise
    // leak from one test into the next.
    void init() {
        MessageBar::clearLastShown();
        Dialogs::resetTestHook();
    }

    void validation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("blank name") << u"  "_s << u"07712345678"_s << QString()
                                    << QStringList{u"الاسم مطلوب"_s};
        // With its spaces this phone has nine characters, but after trimming only seven are left,
        // so the length is checked on the trimmed text.
        QTest::newRow("seven character phone")
            << u"علي"_s << u" 0771234 "_s << QString() << QStringList{u"أدخل رقماً صحيحاً"_s};
        QTest::newRow("email without at")
            << u"علي"_s << u"07712345"_s << u"ali.example.com"_s << QStringList{u"بريد غير صالح"_s};
        // All errors are shown together; the check does not stop at the first bad field.
        QTest::newRow("everything wrong")
            << QString() << QString() << u"x"_s
            << QStringList{u"الاسم مطلوب"_s, u"أدخل رقماً صحيحاً"_s, u"بريد غير صالح"_s};
    }
    void validation() {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(QStringList, errors);
        test::PatientsEnv env;
        // Offline, a valid form would be queued at once. The empty outbox at the end therefore
        // shows that validation stopped the save.
        env.setOnline(false);
        bool completed = false;
        DesktopAddPatientScreen screen(test::doctorUser(), [&] { completed = true; });
        fillRequired(screen, name, phone);
        child<QLineEdit>(screen, u"addPatientEmail"_s)->setText(email);
        QVERIFY(!test::awaitVoid(screen.submit()));
        QCOMPARE(lastMessage(), u"يرجى تصحيح الحقول المحددة"_s);
        // Checks that each expected error is visible; it does not check that no other error is.
        for (const QString &e : errors)
            QVERIFY2(test::showsText(&screen, e), qPrintable(e));
        QVERIFY(!completed);
        QVERIFY(!screen.isSaving());
        QVERIFY(outboxRows(env).empty());
    }

    // Both rows must end with the same queued registration and differ only in the notice: one
    // knows beforehand that it is offline, the other finds out when the connection is refused.
    void offlineQueuesTheRegistration_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("notice");
        QTest::newRow("offline")
            << false
            << u"تم حفظ طلب إضافة المريض محلياً وأُضيف للطابور كـ «في الانتظار». سيُرفع تلقائياً عند عودة الإنترنت."_s;
        QTest::newRow("connection refused")
            << true << u"تعذر الاتصال بالخادم. تم حفظ الطلب محلياً وأُضيف للطابور وسيُرفع لاحقاً."_s;
    }
    void offlineQueuesTheRegistration() {
        QFETCH(bool, online);
        QFETCH(QString, notice);
        test::PatientsEnv env; // the server address refuses connections
        env.setOnline(online);
        int completed = 0;
        // The account number and the secretary role both reappear below, in the payload and in the
        // key of the queue snapshot.
        const UserModel user = test::secretaryUser(17);
        DesktopAddPatientScreen screen(user, [&] { ++completed; });
        fillRequired(screen);
        child<QLineEdit>(screen, u"addPatientEmail"_s)->setText(u"  "_s); // blank e-mail is fine
        child<QLineEdit>(screen, u"addPatientPassword"_s)->setText(u" Secret12 "_s);
        child<QPlainTextEdit>(screen, u"addPatientChronic"_s)->setPlainText(u"السكري"_s);
        screen.setGender(u"male"_s);
        screen.setBloodType(u"AB-"_s);
        QVERIFY(!test::awaitVoid(screen.submit()));
        // The time limit is generous, 20 seconds, because the refused connection has to be given
        // up before the registration is queued.
        QVERIFY(test::waitUntil([&] { return completed == 1; }, 20000));
        QCOMPARE(lastMessage(), notice);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::success);
        QVERIFY(!screen.isSaving());

        const auto rows = outboxRows(env);
        QCOMPARE(rows.size(), std::size_t(1));
        const Json &payload = rows[0]["payload"];
        QVERIFY(payload["is_secretary"] == true);
        // Name, phone and password are trimmed, and the e-mail made of spaces is left out, as are
        // the fields that were never filled.
        QCOMPARE(
            QString::fromStdString(payload["body"].dump()),
            QString::fromStdString(
                Json::parse(u"{\"name\":\"كرار\",\"phone\":\"07712345678\",\"password\":\"Secret12\","
                            "\"gender\":\"male\",\"blood_type\":\"AB-\",\"chronic_diseases\":\"السكري\"}"_s
                                .toStdString())
                    .dump()));

        // Today's queue shows the patient as waiting.
        const QString rowId = QString::fromStdString(rows[0]["id"].get<std::string>());
        // The snapshot is stored per account, here user 17 as secretary, which appears inside the
        // document as "17_true".
        const auto snapshot =
            test::await(env.snapshots->get(DesktopOfflineSnapshotStore::queueTodayKey(17, true)));
        // The first dereference opens the awaited outcome and the second the stored text, which is
        // absent when nothing was saved under the key.
        const auto doc = parseJson(**snapshot.value);
        QVERIFY((*doc)["account"] == "17_true");
        QCOMPARE((*doc)["rows"].size(), std::size_t(1));
        const Json &waiting = (*doc)["rows"][0];
        // The server has not given the patient an id yet, so one is derived from the outbox row.
        // The same row always leads to the same id, which lets the test compute it again.
        QCOMPARE(waiting["id"].get<std::int64_t>(), desktopSyntheticPatientUserIdFromOutboxId(rowId));
        QVERIFY(waiting["status"] == "waiting");
        // The server also assigns queue numbers, so the row carries the word for "new" until the
        // upload.
        QVERIFY(waiting["queue_number"] == "جديد");
        QVERIFY(waiting["patient"]["name"] == "كرار");
        QVERIFY(waiting["desktop_pending_outbox_id"] == rowId.toStdString());

        // The form is not cleared.
        QCOMPARE(child<QLineEdit>(screen, u"addPatientName"_s)->text(), u"  كرار  "_s);

        // The patients page the shell switches to lists the registration as waiting.
        DesktopPatientsScreen patients(user);
        // A new page loads its list on its own. Offline or refused, the patient can only come from
        // what was stored locally.
        QVERIFY(test::waitUntil([&] { return !patients.isListLoading(); }, 20000));
        QCOMPARE(patients.rows().size(), 1);
        QCOMPARE(patients.rows()[0].name, u"كرار"_s);
        // The link to the outbox row is how the page tells a waiting registration from a patient
        // the server knows.
        QCOMPARE(patients.rows()[0].pendingOutboxId, std::optional<QString>(rowId));
        QVERIFY(!patients.rows()[0].pendingSyncFailed);
    }

    // The page is left while the outbox waits for a slow keychain: the registration is still queued
    // under the signed-in account (read before the wait), and nothing of the gone page is touched.
    void leavingThePageDuringTheSave() {
        // Holds back keychain access until open() is called, which freezes the save at a known
        // point. It is declared before the environment, which does not own it but uses it until
        // its end.
        test::GatedSecureStore keychain;
        test::PatientsEnv env({}, &keychain);
        env.setOnline(false);
        int completed = 0;
        // Created with new because the test deletes it in the middle of the save.
        auto *screen = new DesktopAddPatientScreen(test::secretaryUser(17), [&] { ++completed; });
        fillRequired(*screen);
        child<QLineEdit>(*screen, u"addPatientPassword"_s)->setText(u"Secret12"_s);
        auto task = screen->submit();
        // The deletion must come after the save has reached the keychain; any earlier and the test
        // would not cover the wait.
        QVERIFY(test::waitUntil([&] { return keychain.waiting() == 1; }));
        delete screen;
        keychain.open();
        // The task outlives the screen and must still end without an exception.
        QVERIFY(!test::awaitVoid(std::move(task)));
        // The page is gone, so its completion callback must not run.
        QCOMPARE(completed, 0);
        const auto rows = outboxRows(env);
        QCOMPARE(rows.size(), std::size_t(1));
        // The role and the account in the snapshot key were known only to the deleted screen, so
        // they must have been copied before the wait.
        QVERIFY(rows[0]["payload"]["is_secretary"] == true);
        const auto snapshot =
            test::await(env.snapshots->get(DesktopOfflineSnapshotStore::queueTodayKey(17, true)));
        QVERIFY(snapshot.value && *snapshot.value);
        // Looks for the outbox row's id in the raw snapshot text, which ties the queue row to this
        // registration.
        QVERIFY((*snapshot.value)->contains(jsonText(rows[0], "id")));
    }

    void savingIgnoresASecondPress() {
        test::PatientsEnv env; // online; the first save waits on the refused connection
        env.setOnline(true);
        int completed = 0;
        DesktopAddPatientScreen screen(test::doctorUser(), [&] { ++completed; });
        fillRequired(screen);
        auto first = screen.submit();
        // submit() runs up to its first wait before it returns, so the saving flag is already set
        // when the second call comes.
        QVERIFY(screen.isSaving());
        auto second = screen.submit();
        QVERIFY(!test::awaitVoid(std::move(first)));
        // The second call ends normally without saving. It is not reported as an error.
        QVERIFY(!test::awaitVoid(std::move(second)));
        QVERIFY(test::waitUntil([&] { return completed >= 1; }));
        // Gives a possible second callback the chance to arrive before the exact count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(completed, 1);
        QCOMPARE(outboxRows(env).size(), std::size_t(1));
    }

    // Follows the counter of filled fields and the status chip as fields change, without saving
    // anything.
    void progressAndStatusChip() {
        test::PatientsEnv env;
        DesktopAddPatientScreen screen(test::doctorUser(), {});
        auto *progress = child<QLabel>(screen, u"addPatientProgressText"_s);
        auto *chip = child<QLabel>(screen, u"addPatientStatusChip"_s);
        QCOMPARE(screen.completedFields(), 0);
        QCOMPARE(progress->text(), u"0 من 11 حقل"_s);
        QCOMPARE(chip->text(), u"أدخل الاسم والهاتف على الأقل"_s);
        child<QLineEdit>(screen, u"addPatientName"_s)->setText(u"علي"_s);
        child<QLineEdit>(screen, u"addPatientPhone"_s)->setText(u"   "_s);
        // The phone holds only spaces and does not count, so one field of eleven is filled.
        QCOMPARE(progress->text(), u"1 من 11 حقل"_s);
        child<QLineEdit>(screen, u"addPatientPhone"_s)->setText(u"0771"_s);
        // The chip only asks for some text in name and phone; the length rule is applied on
        // submit.
        QCOMPARE(chip->text(), u"جاهز للحفظ"_s);
        screen.setGender(u"female"_s);
        screen.setBloodType(u"O+"_s);
        child<QPlainTextEdit>(screen, u"addPatientAllergies"_s)->setPlainText(u"غبار الطلع"_s);
        child<QLineEdit>(screen, u"addPatientEmergencyPhone"_s)->setText(u"0780"_s);
        // Name, phone, gender, blood type, allergies and emergency phone make six. Clearing the
        // gender below brings it to five.
        QCOMPARE(progress->text(), u"6 من 11 حقل"_s);
        screen.setGender(QString());
        QCOMPARE(screen.completedFields(), 5);
        // The allergy chip follows the text.
        QPushButton *pollen = nullptr;
        // All quick choice buttons share one object name, so the right one is found by its text.
        for (auto *b : screen.findChildren<QPushButton *>(u"quickChoice"_s))
            if (b->text() == u"غبار الطلع"_s)
                pollen = b;
        QVERIFY(pollen && pollen->isChecked());
        // The link works both ways: typing the word checked the button, and unchecking it takes
        // the word out of the text.
        pollen->click();
        QCOMPARE(child<QPlainTextEdit>(screen, u"addPatientAllergies"_s)->toPlainText(), QString());
        QVERIFY(!pollen->isChecked());
    }

    // Covers hiding and showing the password, generating one, and the strength display, which
    // stays hidden while the field is empty.
    void passwordControls() {
        test::PatientsEnv env;
        DesktopAddPatientScreen screen(test::doctorUser(), {});
        auto *password = child<QLineEdit>(screen, u"addPatientPassword"_s);
        auto *toggle = child<QPushButton>(screen, u"addPatientTogglePassword"_s);
        auto *strength = child<QWidget>(screen, u"addPatientStrength"_s);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(toggle->toolTip(), u"إظهار"_s);
        QVERIFY(!strength->isVisibleTo(&screen));
        QCOMPARE(child<QPushButton>(screen, u"addPatientGeneratePassword"_s)->toolTip(),
                 u"توليد كلمة مرور آمنة"_s);
        child<QPushButton>(screen, u"addPatientGeneratePassword"_s)->click();
        QCOMPARE(password->text().size(), 10);
        QCOMPARE(password->echoMode(), QLineEdit::Normal); // a generated password is shown
        QCOMPARE(toggle->toolTip(), u"إخفاء"_s);
        QVERIFY(strength->isVisibleTo(&screen));
        // The generated password was visible, so one press hides it again.
        toggle->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Eight characters with upper case, lower case and a digit but no symbol are rated medium.
        password->setText(u"Abcdefg1"_s);
        QCOMPARE(child<QLabel>(screen, u"addPatientStrengthLabel"_s)->text(), u"متوسطة"_s);
    }

    // Fixes today as 15 June 2024, which the latest selectable date and the age depend on.
    void birthDatePicker() {
        test::FixedClock clock(QDateTime(QDate(2024, 6, 15), QTime(10, 0)));
        test::PatientsEnv env;
        DesktopAddPatientScreen screen(test::doctorUser(), {});
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        child<QPushButton>(screen, u"addPatientCalendar"_s)->click();
        auto *dialog = screen.findChild<QDialog *>(u"birthDatePicker"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"اختر تاريخ الميلاد"_s);
        auto *calendar = dialog->findChild<QCalendarWidget *>();
        QCOMPARE(calendar->selectedDate(), QDate(1994, 1, 1));
        QCOMPARE(calendar->minimumDate(), QDate(1900, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2024, 6, 15));
        // Cancel keeps the field empty.
        dialog->findChild<QPushButton *>(u"birthDateCancel"_s)->click();
        // The closed dialog may live on for a moment, so the test waits until it is gone.
        // Otherwise the next search by name could find the old one.
        QVERIFY(test::waitUntil([&] { return !screen.findChild<QDialog *>(u"birthDatePicker"_s); }));
        QVERIFY(child<QLineEdit>(screen, u"addPatientBirthDate"_s)->text().isEmpty());

        screen.openDatePicker();
        dialog = screen.findChild<QDialog *>(u"birthDatePicker"_s);
        calendar = dialog->findChild<QCalendarWidget *>();
        // The birthday falls one day after the fixed date: 2024 minus 1990 is 34, but the birthday
        // is still to come, so the age is 33.
        calendar->setSelectedDate(QDate(1990, 6, 16));
        QCOMPARE(dialog->findChild<QPushButton *>(u"birthDateDone"_s)->text(), u"تم"_s);
        dialog->findChild<QPushButton *>(u"birthDateDone"_s)->click();
        QCOMPARE(child<QLineEdit>(screen, u"addPatientBirthDate"_s)->text(), u"1990-06-16"_s);
        QCOMPARE(child<QLabel>(screen, u"addPatientAge"_s)->text(), u"العمر: 33 سنة"_s);
        QVERIFY(screen.buildBody()["date_of_birth"] == "1990-06-16");
        QVERIFY(test::waitUntil([&] { return !screen.findChild<QDialog *>(u"birthDatePicker"_s); }));
        // It reopens at the picked date.
        screen.openDatePicker();
        // The previous dialog is known to be gone, so this finds the new one.
        dialog = screen.findChild<QDialog *>(u"birthDatePicker"_s);
        QCOMPARE(dialog->findChild<QCalendarWidget *>()->selectedDate(), QDate(1990, 6, 16));
        dialog->reject();
    }

    // The form must be emptied only after a yes; a refusal has to leave everything as it was.
    void clearForm_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void clearForm() {
        QFETCH(bool, confirm);
        test::PatientsEnv env;
        env.setOnline(false);
        DesktopAddPatientScreen screen(test::doctorUser(), {});
        // An empty name and a phone of one digit make the submit fail validation, which leaves
        // error texts on the form for clearForm() to remove.
        fillRequired(screen, u""_s, u"1"_s);
        QVERIFY(!test::awaitVoid(screen.submit())); // leaves validation messages
        child<QLineEdit>(screen, u"addPatientEmergencyContact"_s)->setText(u"الأم"_s);
        screen.setGender(u"female"_s);
        screen.setBloodType(u"A+"_s);
        screen.setBirthDate(QDate(2000, 1, 2));
        // The answer has to be prepared before clearForm() is called, as nobody is there to press
        // a button.
        Dialogs::preAnswer({confirm});
        QVERIFY(!test::awaitVoid(screen.clearForm()));
        const auto &requests = Dialogs::testHook().requests;
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].title, u"مسح كل الحقول؟"_s);
        QCOMPARE(requests[0].text, u"سيتم مسح جميع البيانات المُدخلة. هل تريد المتابعة؟"_s);
        QCOMPARE(requests[0].buttons, (QStringList{u"مسح"_s, u"إلغاء"_s}));
        if (!confirm) {
            // Phone, emergency contact, gender, blood type and birth date make five; the name was
            // empty from the start.
            QCOMPARE(screen.completedFields(), 5);
            QVERIFY(test::showsText(&screen, u"الاسم مطلوب"_s));
            return;
        }
        QCOMPARE(screen.completedFields(), 0);
        QVERIFY(!screen.birthDate());
        QCOMPARE(screen.gender(), QString());
        // Clearing also removes the error texts and the age, not just the input.
        QVERIFY(!test::showsText(&screen, u"الاسم مطلوب"_s));
        QVERIFY(!test::showsTextContaining(&screen, u"العمر:"_s));
        // Name and phone are part of the body even when empty, while optional fields appear only
        // when filled.
        QCOMPARE(QString::fromStdString(screen.buildBody().dump()), u"{\"name\":\"\",\"phone\":\"\"}"_s);
    }
};

// Supplies main() with the application object the widgets need and runs the tests above.
QTEST_MAIN(TestAddPatientScreen)
#include "tst_add_patient_screen.moc"
