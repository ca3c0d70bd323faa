/*
 * Runs the development server as a command-line process: it checks the options, seeds a DevServer,
 * opens the plain listener and, if asked, a TLS one, then prints the bound ports and enters the
 * event loop. Signals are caught before the application object exists and tied to the event loop
 * afterwards, so a stop request in between is kept. main() returns 2 for bad option values, 1 for
 * a listener that does not open, and otherwise the event loop's result.
 */
#include "dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

#ifdef Q_OS_UNIX
// The signal handler writes to index 1 and the notifier watches index 0. Both stay at -1 when no
// socket pair could be made, which is what quitOnTermination() tests.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    // Only async-signal-safe work here; the event loop does the rest.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Before anything else: a fixture may stop us right after starting us. The byte waits in the pipe
// until the event loop runs.
void catchTermination() {
    // A fixture that stops reading our stdout must not kill us through a log line.
    std::signal(SIGPIPE, SIG_IGN);
    // Without the pair no handlers are installed, so both signals keep the action they had instead
    // of being swallowed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls carry on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void quitOnTermination(QCoreApplication &app) {
    if (g_signalPipe[0] < 0)
        return;
    // If the byte was written before this point, the descriptor is already readable and the
    // notifier fires as soon as the event loop runs.
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
}
#else
void catchTermination() {}

void quitOnTermination(QCoreApplication &) {
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
}
#endif

} // namespace

int main(int argc, char *argv[]) {
    catchTermination();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"velmora-devserver"_s);
    quitOnTermination(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"In-memory clinic server with fault injection, for tests and the demo."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port to listen on; 0 picks a free one."_s, u"N"_s);
    const QCommandLineOption hostOption(u"host"_s, u"Address to listen on."_s, u"address"_s, u"127.0.0.1"_s);
    const QCommandLineOption seedOption(u"seed-patients"_s, u"Extra generated patients (benchmarks)."_s,
                                        u"N"_s, u"0"_s);
    const QCommandLineOption quietOption(u"quiet"_s, u"Do not print a line per request."_s);
    const QCommandLineOption speechKeyOption(u"speech-key"_s, u"Key the cloud speech endpoint accepts."_s,
                                             u"key"_s, u"test-speech-key"_s);
    const QCommandLineOption seedQueueOption(u"seed-queue"_s, u"Extra waiting entries in today's queue."_s,
                                             u"N"_s, u"0"_s);
    const QCommandLineOption seedAppointmentsOption(
        u"seed-appointments"_s, u"Extra appointments over last, this and next month."_s, u"N"_s, u"0"_s);
    const QCommandLineOption tlsPortOption(u"tls-port"_s, u"Also serve HTTPS on this port (0: a free one)."_s,
                                           u"N"_s);
    const QCommandLineOption tlsCertOption(u"tls-cert"_s, u"PEM certificate chain of the HTTPS listener."_s,
                                           u"file"_s);
    const QCommandLineOption tlsKeyOption(u"tls-key"_s, u"PEM RSA key of the HTTPS listener."_s, u"file"_s);
    const QCommandLineOption downloadsOption(u"downloads"_s, u"Folder served under /downloads/."_s,
                                             u"folder"_s);
    parser.addOptions({portOption, hostOption, seedOption, quietOption, speechKeyOption, seedQueueOption,
                       seedAppointmentsOption, tlsPortOption, tlsCertOption, tlsKeyOption, downloadsOption});
    parser.process(app);

    bool portOk = false;
    // Parsed wider than 16 bits so that the range check can see an excess; cast straight to
    // quint16, 70000 would turn into 4464.
    const uint port = parser.value(portOption).toUInt(&portOk);
    bool seedOk = false;
    const int extraPatients = parser.value(seedOption).toInt(&seedOk);
    const QHostAddress host(parser.value(hostOption));
    bool queueOk = false;
    const int queueEntries = parser.value(seedQueueOption).toInt(&queueOk);
    bool appointmentsOk = false;
    const int extraAppointments = parser.value(seedAppointmentsOption).toInt(&appointmentsOk);
    // QHostAddress reads numeric addresses and does not resolve names, so a host such as localhost
    // is null here and ends in the usage text.
    if (!parser.isSet(portOption) || !portOk || port > 65535 || !seedOk || extraPatients < 0 ||
        host.isNull() || !queueOk || queueEntries < 0 || !appointmentsOk || extraAppointments < 0) {
        std::fprintf(
            stderr,
            "usage: velmora-devserver --port N [--host 127.0.0.1] [--seed-patients N] [--seed-queue N] "
            "[--seed-appointments N] [--speech-key KEY] [--quiet] "
            "[--tls-port N --tls-cert PEM --tls-key PEM] [--downloads DIR]\n");
        return 2;
    }

    velmora::DevServer server(extraPatients, parser.isSet(quietOption));
    server.setSpeechKey(parser.value(speechKeyOption).toStdString());
    server.setSeedQueue(queueEntries);
    server.setSeedAppointments(extraAppointments);
    if (!server.listen(host, static_cast<quint16>(port))) {
        std::fprintf(stderr, "velmora-devserver: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // Still in time after listen(), because connections are picked up only once app.exec() runs.
    server.setDownloadsFolder(parser.value(downloadsOption));
    if (parser.isSet(tlsPortOption)) {
        bool tlsPortOk = false;
        const uint tlsPort = parser.value(tlsPortOption).toUInt(&tlsPortOk);
        QString error;
        if (!tlsPortOk || tlsPort > 65535 ||
            !server.listenTls(host, static_cast<quint16>(tlsPort), parser.value(tlsCertOption),
                              parser.value(tlsKeyOption), error)) {
            std::fprintf(stderr, "velmora-devserver: cannot serve HTTPS: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Prints the port really bound, which with --port 0 is the one the system chose. The tests
    // read this first line to find the server, so its wording and position matter.
    std::printf("LISTENING %u\n", static_cast<unsigned>(server.port()));
    if (server.tlsPort())
        std::printf("LISTENING_TLS %u\n", static_cast<unsigned>(server.tlsPort()));
    // stdout is usually block-buffered when it is a pipe; without the flush a parent process could
    // wait for the port forever.
    std::fflush(stdout);
    return app.exec();
}
