/*
 * Accepts TCP or TLS connections and answers the HTTP requests on them through a handler that the
 * owner supplies. Bytes gather in a buffer for each connection until the parser finds a whole
 * request, and the handler's outcome then decides whether the answer is sent, delayed, cut short
 * or withheld. A busy flag limits a connection to one request at a time, and only a full response
 * on a kept-alive connection clears it.
 */
#include "http_server.h"

#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace velmora {

namespace {

// Lives as a child of its socket, so it goes away with it; pending delays die with it too.
class HttpConnection : public QObject {
  public:
    HttpConnection(QTcpSocket *socket, const HttpServer::Handler &handler)
        : QObject(socket), m_socket(socket), m_handler(handler) {
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

  private:
    void onReadyRead() {
        m_buffer += m_socket->readAll();
        // While an answer is outstanding, new bytes are only stored; finish() comes back for them.
        if (!m_busy)
            processNext();
    }

    void processNext() {
        HttpRequest request;
        // Nothing else in this class shortens m_buffer, so pipelining depends on the parser taking
        // a complete request out of it.
        const ParseResult parsed = parseHttpRequest(m_buffer, request);
        if (parsed.status == ParseStatus::NeedMore) {
            // The client may hold its body back until it hears this. The flag stops a second
            // interim reply when the body then arrives in several reads.
            if (parsed.expectsContinue && !m_continueSent) {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_continueSent = true;
            }
            return;
        }
        m_busy = true;
        m_continueSent = false;
        // m_busy stays set here, so bytes that follow a malformed request are never parsed.
        if (parsed.status == ParseStatus::Invalid) {
            HttpResponse response;
            response.status = parsed.errorStatus;
            response.body = R"({"success":false,"message":"Malformed request."})";
            m_socket->write(response.serialize(false));
            m_socket->disconnectFromHost();
            return;
        }

        const HttpOutcome outcome = m_handler(request);
        if (outcome.kind == HttpOutcome::Kind::Hang)
            return; // stays busy: nothing more is read from this connection
        if (outcome.delayMs > 0) {
            // The outcome and the keep-alive flag are captured by value, because both locals are
            // gone when the timer fires.
            QTimer::singleShot(outcome.delayMs, this, [this, outcome, keepAlive = request.keepAlive] {
                finish(outcome, keepAlive);
            });
        } else {
            finish(outcome, request.keepAlive);
        }
    }

    void finish(const HttpOutcome &outcome, bool keepAlive) {
        switch (outcome.kind) {
        case HttpOutcome::Kind::Reset:
#ifdef Q_OS_UNIX
        {
            // A zero linger time turns the close into a reset.
            const linger hard{1, 0};
            ::setsockopt(static_cast<int>(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
        }
#endif
            [[fallthrough]];
        case HttpOutcome::Kind::Close:
            m_socket->abort();
            return;
        case HttpOutcome::Kind::Hang:
            return;
        case HttpOutcome::Kind::CutShort: {
            const QByteArray whole = outcome.response.serialize(false);
            // Only body bytes are dropped: a body of 101 bytes loses 50 and keeps 51.
            m_socket->write(whole.left(whole.size() - qsizetype(outcome.response.body.size() / 2)));
            m_socket->disconnectFromHost();
            return;
        }
        case HttpOutcome::Kind::Respond:
            break;
        }
        m_socket->write(outcome.response.serialize(keepAlive));
        if (!keepAlive) {
            m_socket->disconnectFromHost();
            return;
        }
        m_busy = false;
        // A pipelined request may already be waiting in the buffer.
        QPointer<HttpConnection> guard(this);
        // Going through the event loop keeps a long run of pipelined requests from nesting calls.
        // m_busy is tested again because onReadyRead() may have started a request in between.
        QTimer::singleShot(0, this, [this, guard] {
            if (guard && !m_busy)
                processNext();
        });
    }

    QTcpSocket *m_socket;
    HttpServer::Handler m_handler;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_continueSent = false;
};

} // namespace

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port) {
    return m_server->listen(address, port);
}

HttpServer::HttpServer(Handler handler, const QSslConfiguration &tls, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)) {
    auto *server = new QSslServer(this);
    server->setSslConfiguration(tls);
    m_server = server;
    // A connection becomes pending once its handshake is done; a failed handshake never does.
    connect(server, &QSslServer::pendingConnectionAvailable, this, &HttpServer::accept);
}

quint16 HttpServer::port() const {
    return m_server->serverPort();
}

QString HttpServer::errorString() const {
    return m_server->errorString();
}

void HttpServer::accept() {
    // One signal can stand for several waiting sockets, so the queue is drained. Each connection
    // object parents itself to its socket and needs no other owner.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new HttpConnection(socket, m_handler);
}

} // namespace velmora
