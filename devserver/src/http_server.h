#pragma once

#include "http_message.h"

#include <QHostAddress>
#include <QObject>

#include <functional>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;

namespace velmora {

// What the connection does with a request once the handler has decided.
struct HttpOutcome {
    enum class Kind {
        Respond,  // write the response
        Close,    // close the connection without a single answer byte
        Reset,    // the same, but with a TCP reset instead of an orderly close
        Hang,     // never answer; the connection stays open until the client gives up
        CutShort, // the head and half the body, then an orderly close
    };
    Kind kind = Kind::Respond;
    HttpResponse response;
    int delayMs = 0; // applies to Respond, Close and Reset alike
};

// A deliberately small HTTP/1.1 server: one request at a time per connection (pipelined requests wait
// their turn), Content-Length bodies, keep-alive. Written by hand so that faults can be exact.
class HttpServer : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<HttpOutcome(const HttpRequest &)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    // HTTPS: the same server behind TLS (QSslServer) with `tls`'s certificate and key.
    HttpServer(Handler handler, const QSslConfiguration &tls, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;

  private:
    void accept();

    Handler m_handler;
    QTcpServer *m_server;
};

} // namespace velmora
