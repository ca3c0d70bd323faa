// A simulator of its own with an HTTPS listener for the installer downloads, and the certificates it
// uses: a CA made for this run only (openssl, in a temporary folder), a server certificate signed by it
// and one signed by nobody. Nothing here is a secret: every key is made afresh and thrown away.
#pragma once

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace velmora::test {

inline bool openssl(const QStringList &arguments, const QString &folder) {
    using namespace Qt::Literals::StringLiterals;
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(u"openssl"_s, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << "openssl" << arguments.join(u' ') << "failed:" << p.readAllStandardError();
        return false;
    }
    return true;
}

// A simulator of its own with an HTTPS listener using `cert` and `key`, serving `downloads`.
struct TlsSimulator {
    QProcess process;
    quint16 httpPort = 0;
    quint16 httpsPort = 0;

    bool start(const QString &cert, const QString &key, const QString &downloads) {
        using namespace Qt::Literals::StringLiterals;
        process.start(QStringLiteral(VELMORA_DEVSERVER_BINARY),
                      {u"--port"_s, u"0"_s, u"--tls-port"_s, u"0"_s, u"--tls-cert"_s, cert, u"--tls-key"_s,
                       key, u"--downloads"_s, downloads, u"--quiet"_s});
        if (!process.waitForStarted(10000))
            return false;
        while (httpsPort == 0) {
            if (!process.canReadLine() && !process.waitForReadyRead(20000))
                return false;
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("LISTENING_TLS "))
                httpsPort = quint16(line.mid(14).toUInt());
            else if (line.startsWith("LISTENING "))
                httpPort = quint16(line.mid(10).toUInt());
        }
        return httpPort != 0;
    }
    ~TlsSimulator() {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
    QUrl url(const QString &path) const {
        using namespace Qt::Literals::StringLiterals;
        return QUrl(u"https://127.0.0.1:%1%2"_s.arg(httpsPort).arg(path));
    }
};

// Writes ca.pem, server.pem/server.key (127.0.0.1, signed by the CA) and rogue.pem/rogue.key
// (self-signed) into `folder`.
inline bool makeTestCertificates(const QString &folder) {
    using namespace Qt::Literals::StringLiterals;
    QFile ext(QDir(folder).filePath(u"san.ext"_s));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    return openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
                    u"-subj"_s, u"/CN=Velmora Test CA"_s, u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s},
                   folder) &&
           openssl({u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-subj"_s, u"/CN=127.0.0.1"_s,
                    u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s},
                   folder) &&
           openssl({u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                    u"ca.key"_s, u"-CAcreateserial"_s, u"-days"_s, u"2"_s, u"-extfile"_s, u"san.ext"_s,
                    u"-out"_s, u"server.pem"_s},
                   folder) &&
           openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
                    u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
                    u"-keyout"_s, u"rogue.key"_s, u"-out"_s, u"rogue.pem"_s},
                   folder);
}

// The client trusts `caPem` on top of the system's CAs.
inline bool trustTestCa(const QString &caPem) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!tls.addCaCertificates(caPem))
        return false;
    QSslConfiguration::setDefaultConfiguration(tls);
    return true;
}

} // namespace velmora::test
