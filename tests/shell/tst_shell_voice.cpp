// The shell's voice: the preferred voice restored when the shell is made, the doctor's voice switch,
// the welcome greeting after the first frame (today's booked count from the simulator), and the
// goodbye that is heard to its end before the session ends. Recording speech; offscreen.
#include "core/constants/desktop_theme.h"
#include "core/services/arabic_tts_service.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/screens/queue/desktop_queue_screen.h"
#include "features/doctor_desktop/services/desktop_voice_phrases.h"
#include "support/auth_test_env.h"
#include "support/devserver_fixture.h"
#include "support/recording_platform.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Runs a real DesktopShell offscreen against a speech engine that only records, and checks when
// the voice speaks, when it stays silent and what it says. The init() step wires the services to
// an API address that refuses connections; tests that need the simulator wire them again with its
// address through useRegistry(). Preferences and the login token go into the registry before
// makeShell(), because the shell picks them up from there. The tests then act on the shell and
// read the outcome from the recorded phrases, the stored settings and the state changes of m_auth.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The role decides the id: 1 for "doctor" and 2 for any other role, so the two accounts used here
// never share one.
UserModel user(const QString &role, const QString &name) {
    UserModel u;
    u.id = role == u"doctor"_s ? 1 : 2;
    u.name = name;
    u.phone = u"07700000001"_s;
    u.role = role;
    return u;
}

} // namespace

class TstShellVoice : public QObject {
    Q_OBJECT

    test::DevServer m_server;
    // Must be reset before m_speech is replaced or dropped: the speech service registered here
    // holds that engine as a plain pointer.
    std::unique_ptr<test::AuthRegistry> m_registry;
    std::unique_ptr<AuthController> m_auth;
    // Owned by the fixture and only lent to the speech service, so tests can read what was spoken
    // and change how long a phrase lasts through behave.
    std::unique_ptr<test::RecordingSpeech> m_speech;
    // Borrowed from the service registry, which took ownership of the object. It is valid until
    // m_registry is next reset, so useRegistry() fetches it again each time.
    ArabicTtsService *m_tts = nullptr;

    // Replaces every service in dependency order. The controller goes first because it was created
    // from the old registry, and the speech recorder is swapped only once the old speech service
    // can no longer point at it. No shell may be alive during the call, since a shell keeps
    // working with the old controller.
    void useRegistry(const QString &apiBase) {
        m_auth.reset();
        m_registry.reset(); // its end empties the registry: before the new one fills it
        m_registry = std::make_unique<test::AuthRegistry>(apiBase);
        m_speech = std::make_unique<test::RecordingSpeech>();
        // No cloud voice, no audio: every phrase goes to the recording engine.
        sl().registerInstance(std::make_unique<ArabicTtsService>(
            AzureSpeechSettings{}, TtsPlatform{nullptr, m_speech.get(), nullptr}));
        m_tts = &sl().get<ArabicTtsService>();
        // Created last, so that the new registry is complete when the controller is built from it.
        m_auth = sl().create<AuthController>();
    }
    // The shell is returned hidden, which lets a test decide when the first frame comes. It works
    // on *m_auth, so it has to be gone before cleanup() resets the controller; a local unique_ptr
    // in the test does that when the test returns.
    std::unique_ptr<DesktopShell> makeShell(const QString &role, const QString &name) {
        auto shell = std::make_unique<DesktopShell>(user(role, name), *m_auth);
        shell->resize(1280, 720);
        return shell;
    }
    QStringList spoken() const {
        QStringList out;
        for (const auto &u : m_speech->spoken)
            out << u.text;
        return out;
    }
    // Asks the simulator itself for the booked count, with its own login, so the expected greeting
    // follows the server's data instead of a number fixed in the test.
    int todayScheduled() {
        const QString token = m_server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                  QString::fromLatin1(test::DevServer::doctorPassword));
        const auto [status, body] =
            m_server.request("GET", u"/api/v1/doctor/dashboard"_s, {}, token.toUtf8());
        const Json doc = parseJson(body).value_or(Json());
        return int(_jsonInt(jsonAt(jsonAt(doc, "data"), "today_scheduled")));
    }

  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }
    // Runs before every data row, so each row starts with fresh storage objects, an empty list of
    // phrases and no answers left from the row before.
    void init() {
        Dialogs::resetTestHook();
        MessageBar::clearLastShown();
        useRegistry(test::refusedApiBase());
    }
    // Same order as in useRegistry(): the controller, then the services, then the engine they
    // point at.
    void cleanup() {
        m_auth.reset();
        m_registry.reset();
        m_speech.reset();
        Dialogs::resetTestHook();
    }

    // The storedAfter column tells a default from a fallback. With nothing or only blanks stored,
    // "female" is written back; an unknown value such as "robot" also selects ranaFemale, but the
    // stored text stays as it was.
    void voiceRestoredAtCreation_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<int>("voice");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("nothing stored")
            << std::optional<QString>() << int(IraqiVoice::ranaFemale) << u"female"_s;
        QTest::newRow("blank") << std::optional<QString>(u"  "_s) << int(IraqiVoice::ranaFemale)
                               << u"female"_s;
        QTest::newRow("male") << std::optional<QString>(u"male"_s) << int(IraqiVoice::basselMale)
                              << u"male"_s;
        QTest::newRow("Bassel's name") << std::optional<QString>(u"ar-IQ-BasselNeural"_s)
                                       << int(IraqiVoice::basselMale) << u"ar-IQ-BasselNeural"_s;
        QTest::newRow("other") << std::optional<QString>(u"robot"_s) << int(IraqiVoice::ranaFemale)
                               << u"robot"_s;
    }
    void voiceRestoredAtCreation() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(int, voice);
        QFETCH(QString, storedAfter);
        // The "nothing stored" row skips the write altogether, which is a different case from
        // storing two blanks.
        if (stored)
            QCoro::waitFor(m_registry->storage().setDesktopPreferredIraqiVoice(*stored));
        // Starts the service on the opposite voice, so the check fails if the shell leaves it
        // alone. For the "male" row the service begins with ranaFemale and must end with
        // basselMale.
        m_tts->setVoice(voice == int(IraqiVoice::ranaFemale) ? IraqiVoice::basselMale
                                                             : IraqiVoice::ranaFemale);
        auto shell = makeShell(u"secretary"_s, u"زينب"_s);
        QCOMPARE(int(m_tts->voice()), voice);
        // The voice must be right as soon as the constructor returns, while the write to storage
        // may finish later and is therefore polled.
        QVERIFY(test::waitUntil([&] {
            return m_registry->storage().getDesktopPreferredIraqiVoice() == std::optional(storedAfter);
        }));
    }

    void doctorsVoiceSwitch() {
        auto secretary = makeShell(u"secretary"_s, u"زينب"_s);
        // Only the doctor's shell has the switch; for a secretary the accessor returns null, so
        // callers must check it.
        QVERIFY(!secretary->voiceSwitch());
        secretary.reset();

        auto shell = makeShell(u"doctor"_s, u"سامر"_s);
        QToolButton *sw = shell->voiceSwitch();
        QVERIFY(sw);
        QCOMPARE(sw->toolTip(), u"إيقاف المساعد الصوتي"_s);
        m_speech->behave.durationMs = -1;      // something is being said when the voice goes off
        QTest::mouseClick(sw, Qt::LeftButton); // off
        QVERIFY(!shell->voiceEnabled());
        QCOMPARE(sw->toolTip(), u"تشغيل المساعد الصوتي"_s);
        QCOMPARE(MessageBar::lastShown()->text, u"تم إيقاف المساعد الصوتي"_s);
        // Switching off must also stop the engine at once, not merely hold back the next phrase.
        QVERIFY(m_speech->stops > 0);
        // The stored value has to be in place before this shell is dropped, because the next shell
        // starts from it.
        QVERIFY(test::waitUntil([&] { return !m_registry->storage().isDesktopVoiceAssistantEnabled(); }));
        shell.reset();

        // Off survives a new shell; switching on speaks the confirmation.
        m_speech->behave.durationMs = 20;
        auto again = makeShell(u"doctor"_s, u"سامر"_s);
        QVERIFY(!again->voiceEnabled());
        QCOMPARE(again->voiceSwitch()->toolTip(), u"تشغيل المساعد الصوتي"_s);
        QTest::mouseClick(again->voiceSwitch(), Qt::LeftButton);
        QVERIFY(test::waitUntil([&] { return spoken().contains(u"تم تشغيل المساعد الصوتي"_s); }));
        QVERIFY(test::waitUntil([&] { return m_registry->storage().isDesktopVoiceAssistantEnabled(); }));
    }

    void welcomeGreetingAfterTheFirstFrame_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("voiceOn");
        QTest::addColumn<bool>("server");
        QTest::newRow("doctor, booked count from the server") << u"doctor"_s << u"سامر"_s << true << true;
        QTest::newRow("woman doctor, server unreachable: count 0")
            << u"doctor"_s << u"سارة"_s << true << false;
        QTest::newRow("voice off") << u"doctor"_s << u"سامر"_s << false << true;
        QTest::newRow("secretary") << u"secretary"_s << u"زينب"_s << true << true;
    }
    void welcomeGreetingAfterTheFirstFrame() {
        QFETCH(QString, role);
        QFETCH(QString, name);
        QFETCH(bool, voiceOn);
        QFETCH(bool, server);
        int booked = 0;
        // The order matters: reset the simulator, read the count, point the services at it, then
        // save the token in the new registry. A token saved earlier would be lost with the old
        // registry.
        if (server) {
            m_server.reset();
            booked = todayScheduled();
            useRegistry(m_server.apiBase());
            m_registry->saveToken(m_server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                      QString::fromLatin1(test::DevServer::doctorPassword)));
        }
        QCoro::waitFor(m_registry->storage().setDesktopVoiceAssistantEnabled(voiceOn));
        auto shell = makeShell(role, name);
        // Attached before show(), so the signal cannot be missed.
        QSignalSpy done(shell.get(), &DesktopShell::welcomeGreetingDone);
        QTest::qWait(50);
        QVERIFY(m_speech->spoken.empty()); // nothing before the first frame
        shell->show();
        // The signal also comes when there is nothing to say, so the silent rows are judged after
        // the greeting step has ended and not too early.
        QVERIFY(done.wait(10000));
        if (role == u"secretary"_s || !voiceOn) {
            QVERIFY(m_speech->spoken.empty());
            return;
        }
        // Comparing the whole list also proves that exactly one phrase was spoken. In the
        // unreachable row booked stays 0.
        QCOMPARE(spoken(), QStringList{ArabicTtsService::prepareIraqiText(ArabicTtsService::doctorWelcomeText(
                               name, QString(), desktopIsWomanDoctorName(name), booked))});
        // The expected text above comes from the same function the service offers, so this row
        // also checks a literal sentence for a count of zero.
        if (!server)
            QVERIFY(spoken()[0].contains(u"ما عندج مرضى محجوزين هسه."_s));
    }

    void goodbyeIsHeardBeforeTheSessionEnds() {
        auto shell = makeShell(u"doctor"_s, u"سارة"_s);
        QSignalSpy greeted(shell.get(), &DesktopShell::welcomeGreetingDone);
        shell->show();
        QVERIFY(greeted.wait(10000));
        QVERIFY(
            test::waitUntil([&] { return !m_tts->systemSpeechRunning(); }, 10000)); // the greeting is over
        // Drops the greeting, so that the goodbye is the only phrase left to compare.
        m_speech->spoken.clear();
        // Long enough for the checks below to run while the goodbye is still being spoken.
        m_speech->behave.durationMs = 600;
        QSignalSpy states(m_auth.get(), &AuthController::stateChanged);
        // What the speech service said at the moment the session began to end.
        std::optional<bool> speakingAtLogout;
        // Keeps only the first state change; later ones must not overwrite what was heard at that
        // moment.
        connect(m_auth.get(), &AuthController::stateChanged, this, [&] {
            if (!speakingAtLogout)
                speakingAtLogout = m_tts->systemSpeechRunning() || m_tts->soundPlaying();
        });
        Dialogs::preAnswer({true});
        QTest::mouseClick(shell->signOutButton(), Qt::LeftButton);
        QVERIFY(test::waitUntil([&] { return !m_speech->spoken.empty(); }));
        QVERIFY2(spoken() ==
                     QStringList{ArabicTtsService::prepareIraqiText(desktopGoodbyeText(u"سارة"_s, true))},
                 qPrintable(spoken().join(u" | "_s)));
        QVERIFY(m_tts->systemSpeechRunning());
        QCOMPARE(states.count(), 0); // still speaking: the session goes on
        QVERIFY(test::waitUntil([&] { return states.count() > 0; }, 5000));
        // Holding false, rather than being empty, shows both that a change came and that speech
        // was over by then.
        QCOMPARE(speakingAtLogout, std::optional<bool>(false));
        QVERIFY(
            test::waitUntil([&] { return std::holds_alternative<AuthUnauthenticated>(m_auth->state()); }));
    }

    void goodbyeThatNeverEndsWaitsAtMostItsLimit() {
        auto shell = makeShell(u"doctor"_s, u"سامر"_s);
        m_speech->behave.durationMs = -1;
        QSignalSpy states(m_auth.get(), &AuthController::stateChanged);
        Dialogs::preAnswer({true});
        QElapsedTimer clock;
        clock.start();
        shell->requestSignOut();
        QVERIFY(test::waitUntil([&] { return states.count() > 0; }, 12000));
        // The lower bound allows 200 ms of timer slack, and the 12-second wait above is the upper
        // bound.
        QVERIFY(clock.elapsed() >= DesktopShell::kGoodbyeLimit.count() - 200);
        shell.reset();
        QVERIFY(!m_tts->systemSpeechRunning()); // the shell stops speech when it goes
    }

    // The assistant's switch is the doctor's own voice; the waiting room still hears its calls.
    void voiceSwitchedOffStillAnnouncesQueueCalls() {
        m_server.reset();
        useRegistry(m_server.apiBase());
        m_registry->saveToken(m_server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                  QString::fromLatin1(test::DevServer::doctorPassword)));
        QCoro::waitFor(m_registry->storage().setDesktopVoiceAssistantEnabled(false));
        auto shell = makeShell(u"doctor"_s, u"سامر"_s);
        shell->show();
        // Index 6 must open the queue screen; otherwise the cast below gives null and the test
        // stops.
        shell->select(6);
        auto *queue = qobject_cast<DesktopQueueScreen *>(shell->currentScreen());
        QVERIFY(queue);
        QVERIFY(test::waitUntil([&] { return !queue->isLoading(); }, 10000));
        std::int64_t id = 0;
        // There is no break, so the last waiting row wins. With none waiting, id stays 0 and the
        // next check fails.
        for (const Json &row : queue->rows())
            if (queueRowStatus(row) == QueueStatus::waiting)
                id = queueRowId(row);
        QVERIFY(id > 0);
        QTest::mouseClick(queue->cardFor(id)->findChild<QPushButton *>(u"queueCall"_s), Qt::LeftButton);
        QVERIFY(queue->isBusy());
        QVERIFY(test::waitUntil([&] { return !queue->isBusy(); }, 15000));
        // With the voice off there is no welcome, so both phrases belong to the queue call.
        QCOMPARE(m_speech->spoken.size(), size_t(2));
        QVERIFY(spoken()[0].startsWith(u"رقم "_s));
        QVERIFY(!shell->voiceEnabled());
    }

    // Waits for the session to end before looking at the phrases, so a late goodbye would still be
    // noticed.
    void secretarySignsOutWithoutGoodbye() {
        auto shell = makeShell(u"secretary"_s, u"زينب"_s);
        Dialogs::preAnswer({true});
        shell->requestSignOut();
        QVERIFY(
            test::waitUntil([&] { return std::holds_alternative<AuthUnauthenticated>(m_auth->state()); }));
        QVERIFY(m_speech->spoken.empty());
    }
};

QTEST_MAIN(TstShellVoice)
#include "tst_shell_voice.moc"
