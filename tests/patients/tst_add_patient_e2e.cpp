// Registering a patient against the clinic server simulator: the success dialog with the initial
// password, the notice with the queue number, and the refusals that keep the form. Offscreen.
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/screens/patients/desktop_add_patient_screen.h"
#include "patients_test_env.h"
#include "patients_ui_helpers.h"
#include "support/devserver_fixture.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// A signed-in environment on a freshly reset simulator. The member order matters: env is destroyed
// first, while the server it talks to still exists.
struct Online {
    test::DevServer server;
    std::unique_ptr<test::PatientsEnv> env;
    Online() {
        server.reset();
        env = std::make_unique<test::PatientsEnv>(server.apiBase());
        env->signIn(server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                      QString::fromLatin1(test::DevServer::doctorPassword)));
        // The login itself was a request, so the log is emptied to leave only what the test
        // causes.
        server.clearLog();
    }
    // The logged requests that register a patient, told apart from other traffic by method and
    // path ending.
    QList<Json> creates() {
        QList<Json> out;
        for (const Json &entry : server.log()) {
            if (jsonText(entry, "method") == u"POST"_s &&
                jsonText(entry, "path").endsWith(u"/doctor/patients"_s))
                out << entry;
        }
        return out;
    }
};

// Stops the whole run with the widget's name when it is missing, so callers can use the result
// without a null check.
template <class T> T *child(QWidget &root, const QString &name) {
    T *w = root.findChild<T *>(name);
    if (!w)
        qFatal("missing widget %s", qPrintable(name));
    return w;
}

// The name carries spaces on both sides on purpose, so the tests can tell the trimmed request from
// the untouched field. An empty password leaves it to the server to make one.
void fill(DesktopAddPatientScreen &screen, const QString &phone, const QString &password = {}) {
    child<QLineEdit>(screen, u"addPatientName"_s)->setText(u" ياسين عمار "_s);
    child<QLineEdit>(screen, u"addPatientPhone"_s)->setText(phone);
    child<QLineEdit>(screen, u"addPatientEmail"_s)->setText(u"yaseen@example.iq"_s);
    child<QLineEdit>(screen, u"addPatientPassword"_s)->setText(password);
    screen.setGender(u"male"_s);
}

// Counts registrations queued for later, whether waiting or failed. Zero means nothing was put
// aside locally.
std::size_t outboxSize(test::PatientsEnv &env) {
    QStringList statuses;
    statuses << u"pending"_s << u"failed"_s;
    return test::await(env.outbox->listRowsByTypeAndStatuses(u"create_patient"_s, statuses)).value->size();
}

} // namespace

// Every test builds its own Online, so accounts created by one test do not make a phone number a
// duplicate in the next.
class TestAddPatientE2E : public QObject {
    Q_OBJECT
  private slots:
    // The last message is shared by all screens in the process, so one left by an earlier test
    // could satisfy a later check.
    void init() { MessageBar::clearLastShown(); }

    void serverMadePasswordShowsTheDialog() {
        Online o;
        int completed = 0;
        DesktopAddPatientScreen screen(test::doctorUser(), [&] { ++completed; });
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        fill(screen, u"07912340001"_s);
        // The task ends while the success dialog is still open. The completion callback and the
        // end of the saving state come only when the dialog is closed.
        QVERIFY(!test::awaitVoid(screen.submit()));
        QDialog *dialog = nullptr;
        QVERIFY(test::waitUntil(
            [&] { return (dialog = screen.findChild<QDialog *>(u"patientCreatedDialog"_s)); }));
        QCOMPARE(completed, 0); // waits for the dialog
        QVERIFY(screen.isSaving());
        QCoreApplication::processEvents();

        const auto creates = o.creates();
        QCOMPARE(creates.size(), 1);
        // The name arrives trimmed and the blank password is left out, not sent as an empty text.
        // Parsing and dumping the expected text gives both sides the same spacing and escapes.
        QCOMPARE(QString::fromStdString(creates[0]["body"].dump()),
                 QString::fromStdString(
                     Json::parse(u"{\"name\":\"ياسين عمار\",\"phone\":\"07912340001\","
                                 "\"email\":\"yaseen@example.iq\",\"gender\":\"male\"}"_s.toStdString())
                         .dump()));

        const QString password = child<QLabel>(*dialog, u"createdPassword"_s)->text();
        QVERIFY(password.size() >= 6);
        QVERIFY(test::showsText(dialog, u"تم إنشاء الحساب بنجاح"_s));
        QVERIFY(test::showsText(dialog, u"كلمة المرور الأولية للمريض"_s));
        QVERIFY(test::showsText(dialog, u"احفظ كلمة المرور أو سلّمها للمريض"_s));
        QVERIFY(test::showsTextContaining(dialog, u"رقم الدور: "_s));
        QCOMPARE(child<QPushButton>(*dialog, u"createdPasswordCopy"_s)->toolTip(), u"نسخ"_s);

        // The clipboard is emptied before each of the two copy buttons, so each has to put the
        // password there itself.
        QGuiApplication::clipboard()->clear();
        child<QPushButton>(*dialog, u"createdPasswordCopy"_s)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), password);
        QVERIFY(child<QLabel>(*dialog, u"createdPasswordCopied"_s)->isVisibleTo(dialog));

        QGuiApplication::clipboard()->clear();
        child<QPushButton>(*dialog, u"createdCopyAndClose"_s)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), password);
        // Closing through the button is what finally reports completion, exactly once.
        QVERIFY(test::waitUntil([&] { return completed == 1; }));
        QVERIFY(!screen.isSaving());
        QCOMPARE(outboxSize(*o.env), std::size_t(0));

        // The patient can sign in with that password.
        QVERIFY(!o.server.loginToken(u"07912340001"_s, password).isEmpty());
    }

    // When the user chose the password there is nothing to hand over, so completion comes without
    // a dialog and the queue number is shown in a message.
    void givenPasswordShowsTheNotice() {
        Online o;
        int completed = 0;
        DesktopAddPatientScreen screen(test::doctorUser(), [&] { ++completed; });
        fill(screen, u"07912340002"_s, u"Strong#9"_s);
        QVERIFY(!test::awaitVoid(screen.submit()));
        QVERIFY(test::waitUntil([&] { return completed == 1; }));
        QVERIFY(!screen.findChild<QDialog *>(u"patientCreatedDialog"_s));
        const auto shown = MessageBar::lastShown();
        QVERIFY(shown);
        QVERIFY2(shown->text.startsWith(u"✓ تمت إضافة المريض — رقم الدور: "_s), qPrintable(shown->text));
        QCOMPARE(shown->kind, MessageKind::success);
        // The password is sent as typed.
        QVERIFY(o.creates()[0]["body"]["password"] == "Strong#9");
        QCOMPARE(outboxSize(*o.env), std::size_t(0));
    }

    // A status of 0 means no failure is injected and the simulator's own check refuses the phone.
    // The other rows use free phone numbers, so only the injected status can cause the refusal.
    void refusalsKeepTheForm_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        // The seed's patient account already has this phone.
        QTest::newRow("duplicate phone 422") << QString::fromLatin1(test::DevServer::patientPhone) << 0
                                             << u"تحقق من البيانات (الهاتف أو البريد مكرر)."_s;
        QTest::newRow("session ended 401")
            << u"07912340003"_s << 401 << u"انتهت الجلسة، سجّل الدخول من جديد."_s;
        QTest::newRow("server error 500")
            << u"07912340004"_s << 500 << u"تعذر الحفظ. تحقق من الاتصال بالخادم."_s;
    }
    void refusalsKeepTheForm() {
        QFETCH(QString, phone);
        QFETCH(int, status);
        QFETCH(QString, notice);
        Online o;
        // Limited to one POST, so other requests to the same path are not affected.
        if (status)
            o.server.failNext(u"doctor/patients"_s, 1, status, Json{{"success", false}}, u"POST"_s);
        int completed = 0;
        DesktopAddPatientScreen screen(test::doctorUser(), [&] { ++completed; });
        fill(screen, phone);
        // A refusal does not come out of submit() as an exception; it is shown as an error
        // message.
        QVERIFY(!test::awaitVoid(screen.submit()));
        QVERIFY(test::waitUntil([&] { return !screen.isSaving(); }));
        const auto shown = MessageBar::lastShown();
        QVERIFY(shown);
        QCOMPARE(shown->text, notice);
        QCOMPARE(shown->kind, MessageKind::error);
        QCOMPARE(completed, 0);
        // An answer from the server, even a 500, is not queued. Only a server that cannot be
        // reached leads to the outbox.
        QCOMPARE(outboxSize(*o.env), std::size_t(0));
        QCOMPARE(child<QLineEdit>(screen, u"addPatientPhone"_s)->text(), phone);
        // The spaces are still there: trimming applies to the request and not to the field the
        // user sees.
        QCOMPARE(child<QLineEdit>(screen, u"addPatientName"_s)->text(), u" ياسين عمار "_s);
        QVERIFY(child<QPushButton>(screen, u"addPatientSave"_s)->isEnabled());
    }
};

// Supplies main() with the application object that widgets and the clipboard need.
QTEST_MAIN(TestAddPatientE2E)
#include "tst_add_patient_e2e.moc"
