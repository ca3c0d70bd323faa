// The real `velmora` executable under the X server that scripts/test starts: its window, its exit
// codes and what reaches the module from the command line.
#include "x11_windows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using velmora::test::X11Windows;

namespace {
constexpr int kStartLimitMs = 60000; // a cold start in a loaded CI machine, not a performance bound
constexpr int kExitLimitMs = 30000;
constexpr int kBootScreenMs = 2500; // the module's boot screen shows for 1.8 s

QString hostBinary() {
    return QStringLiteral(VELMORA_HOST_BINARY);
}

// A host process with its own settings and data folders, so that tests never share state.
class Host {
  public:
    explicit Host(const QString &program, const QStringList &arguments = {},
                  const QList<std::pair<QString, QString>> &environment = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u"cache"_s));
        for (const auto &[name, value] : environment)
            env.insert(name, value);
        m_process.setProcessEnvironment(env);
        m_process.start(program, arguments);
    }
    ~Host() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kExitLimitMs);
        }
    }
    QProcess &process() { return m_process; }
    QString errorOutput() {
        m_stderr += m_process.readAllStandardError();
        return QString::fromUtf8(m_stderr);
    }

    // The main window once it is mapped; 0 when the process ended or never showed it.
    unsigned long waitForMainWindow(X11Windows &x11) {
        if (!m_process.waitForStarted(kExitLimitMs))
            return 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStartLimitMs && m_process.state() == QProcess::Running) {
            const auto windows = x11.normalWindowsOf(m_process.processId());
            if (!windows.empty())
                return windows.front();
            m_process.waitForFinished(50);
        }
        return 0;
    }

  private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_stderr;
};
} // namespace

class HostWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QFAIL("DISPLAY is not set: these tests need the X server that scripts/test starts");
        X11Windows x11;
        QVERIFY2(x11.isConnected(), "cannot connect to the X server named by DISPLAY");
        QVERIFY2(QFile::exists(hostBinary()), qPrintable(hostBinary()));
    }

    void opensTitledWindowAndExitsZeroOnClose_data() {
        QTest::addColumn<int>("scale");
        QTest::newRow("96 dpi") << 1;
        QTest::newRow("192 dpi") << 2;
    }
    void opensTitledWindowAndExitsZeroOnClose() {
        QFETCH(int, scale);
        X11Windows x11;
        QVERIFY2(x11.isConnected(), "the X server went away during the run");
        // The scale factor stands in for a monitor of another DPI: position and size are logical.
        Host host(hostBinary(), {}, {{u"QT_SCALE_FACTOR"_s, QString::number(scale)}});
        const unsigned long window = host.waitForMainWindow(x11);
        QVERIFY2(window, qPrintable(host.errorOutput()));

        QCOMPARE(x11.title(window), u"ZAN DOCTOR"_s);
        QCOMPARE(x11.geometry(window), QRect(10 * scale, 10 * scale, 1280 * scale, 720 * scale));

        QVERIFY(x11.requestClose(window));
        QVERIFY2(host.process().waitForFinished(kExitLimitMs),
                 "the host did not end after its window closed");
        QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process().exitCode(), 0);
    }

    // Audio, speech, printing, video, charts, file dialogs, links and the installer load with the screen
    // or the call that needs them: after the first frame and the module's boot screen, none of them (nor
    // the plug-ins that bring them) is mapped.
    void heavyModulesStayOutOfStartUp() {
        X11Windows x11;
        QVERIFY2(x11.isConnected(), "the X server went away during the run");
        Host host(hostBinary());
        const unsigned long window = host.waitForMainWindow(x11);
        QVERIFY2(window, qPrintable(host.errorOutput()));
        // Past the boot screen, so the screen that follows has been built too.
        QTest::qWait(kBootScreenMs);
        QCOMPARE(host.process().state(), QProcess::Running);
        QFile maps(u"/proc/%1/maps"_s.arg(host.process().processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QString mapped = QString::fromUtf8(maps.readAll());
        QVERIFY2(mapped.contains(u"libQt6Widgets"_s), "cannot read what the host has loaded");
        for (const QString &library :
             {u"libQt6Multimedia"_s, u"libQt6TextToSpeech"_s, u"libQt6PrintSupport"_s,
              u"libQt6MultimediaWidgets"_s, u"libvelmora_plugin_audio"_s, u"libvelmora_plugin_speech"_s,
              u"libvelmora_plugin_printing"_s, u"libvelmora_plugin_video"_s, u"libQt6Charts"_s,
              u"libQt6OpenGLWidgets"_s, u"libvelmora_plugin_charts"_s, u"libvelmora_plugin_file_dialogs"_s,
              u"libvelmora_plugin_links"_s, u"libvelmora_plugin_installer"_s})
            QVERIFY2(!mapped.contains(library), qPrintable(library + u" is loaded at start"_s));
        QVERIFY(x11.requestClose(window));
        QVERIFY(host.process().waitForFinished(kExitLimitMs));
        QCOMPARE(host.process().exitCode(), 0);
    }

    void exitsWithOneWhenTheModuleCannotStart_data() {
        QTest::addColumn<QString>("module");   // copied to data/app.so; empty: no data folder at all
        QTest::addColumn<QByteArray>("bytes"); // written instead when there is no module file
        QTest::newRow("no data folder") << QString() << QByteArray();
        QTest::newRow("not a library") << QString() << QByteArray("this is not a shared library");
        QTest::newRow("no entry point") << QStringLiteral(VELMORA_TEST_MODULE_NO_ENTRY) << QByteArray();
        QTest::newRow("entry point fails") << QStringLiteral(VELMORA_TEST_MODULE_FAILING) << QByteArray();
    }
    void exitsWithOneWhenTheModuleCannotStart() {
        QFETCH(QString, module);
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString program = folder.filePath(u"velmora"_s);
        QVERIFY(QFile::copy(hostBinary(), program));
        if (!module.isEmpty() || !bytes.isEmpty()) {
            QVERIFY(QDir(folder.path()).mkpath(u"data"_s));
            const QString target = folder.filePath(u"data/app.so"_s);
            if (!module.isEmpty()) {
                QVERIFY(QFile::copy(module, target));
            } else {
                QFile file(target);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(bytes);
            }
        }

        Host host(program);
        QVERIFY2(host.process().waitForFinished(kStartLimitMs), "the host kept running without a module");
        QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process().exitCode(), 1);
        QVERIFY2(host.errorOutput().contains(u"velmora: "_s), qPrintable(host.errorOutput()));
    }

    void passesArgumentsToTheModuleInOrder() {
        // Spaces, Arabic, an empty argument and an option Qt itself would otherwise consume.
        const QStringList arguments{u"first"_s,    u"two words"_s,  u"مرحبا بالعالم"_s, QString(),
                                    u"-reverse"_s, u"--اسم=قيمة"_s, u"last"_s};
        X11Windows x11;
        QVERIFY2(x11.isConnected(), "the X server went away during the run");
        Host host(hostBinary(), arguments);
        const unsigned long window = host.waitForMainWindow(x11);
        QVERIFY2(window, qPrintable(host.errorOutput()));
        QVERIFY(x11.requestClose(window));
        QVERIFY(host.process().waitForFinished(kExitLimitMs));
        QCOMPARE(host.process().exitCode(), 0);

        const QString expected = u"velmora module arguments: "_s + arguments.join(u" | "_s);
        const QStringList lines = host.errorOutput().split(u'\n');
        const auto line = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
            return l.startsWith(u"velmora module arguments:"_s);
        });
        QVERIFY2(line != lines.cend(), qPrintable(host.errorOutput()));
        QCOMPARE(*line, expected);
    }
};

QTEST_GUILESS_MAIN(HostWindowTest)
#include "tst_host_window.moc"
