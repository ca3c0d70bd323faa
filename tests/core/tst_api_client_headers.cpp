// What ApiClient puts on the wire, read by a raw loopback listener: the request line, every header
// and the body, exactly as Qt's HTTP layer writes them.
#include "core/network/api_client.h"
#include "support/test_helpers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

struct CapturedRequest {
    QByteArray method;
    // A multimap keeps repeated headers side by side, so a header sent twice shows up as two
    // values instead of one replacing the other.
    QMultiMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Answers every request with 200 {} and closes; keeps what each request carried.
class CapturingServer : public QObject {
  public:
    QList<CapturedRequest> requests;

    CapturingServer() {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen on loopback");
        // One signal can stand for several waiting connections, so the loop runs until
        // nextPendingConnection() returns null.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return u"http://127.0.0.1:%1/api/v1/"_s.arg(m_server.serverPort()); }

  private:
    // Runs for each piece that arrives and assumes nothing about where the pieces are split. Until
    // the head and the whole body are there, it leaves the bytes in m_buffers and returns; then it
    // records the request, answers and closes.
    void _read(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Built afresh from the buffer on each call, so a request that comes in pieces is parsed
        // again but added to requests only once.
        CapturedRequest request;
        // Splitting at \n leaves a \r on each line, which trimmed() removes below. From "GET
        // /api/v1/auth/me HTTP/1.1" the first word is the method, and value(0) gives an empty
        // array where the list has no entry.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        request.method = lines.value(0).split(' ').value(0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            // Only the first colon separates name from value, so a Host value keeps the colon
            // before its port.
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Without a Content-Length the body counts as empty, and the request is complete once its
        // head is. The 4 added below is the length of the \r\n\r\n that ends the head.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return; // the body is still on its way
        request.body = buffer.mid(headEnd + 4, length);
        // buffer refers to the entry removed here, so the body has to be copied out before this
        // line and buffer must not be used after it.
        m_buffers.remove(socket);
        requests.append(request);
        // The length of 2 covers the body {}. Closing after each answer means that a connection,
        // and so its buffer, serves one request.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                      "Connection: close\r\n\r\n{}");
        // Closes only after the bytes just written have gone out.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

class TstApiClientHeaders : public QObject {
    Q_OBJECT

  public:
    // A machine whose locale is not English: Qt would otherwise announce it in Accept-Language.
    static void initMain() { qputenv("LC_ALL", "ar_IQ.UTF-8"); }

  private slots:
    void onlyTheClientsHeadersGoOut_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("contentLength"); // empty: no such header

        QTest::newRow("GET") << QByteArray("GET") << false << false << QByteArray();
        QTest::newRow("GET with token") << QByteArray("GET") << false << true << QByteArray();
        // A POST or PUT without a body still announces a length of 0, while GET and DELETE send no
        // length at all.
        QTest::newRow("POST without body") << QByteArray("POST") << false << true << QByteArray("0");
        QTest::newRow("PUT without body") << QByteArray("PUT") << false << true << QByteArray("0");
        // The body is {"a":"bcd"}: three bytes for "a", five for "bcd", plus two braces and a
        // colon make 11.
        QTest::newRow("POST with body") << QByteArray("POST") << true << false << QByteArray("11");
        QTest::newRow("PUT with body") << QByteArray("PUT") << true << true << QByteArray("11");
        QTest::newRow("DELETE") << QByteArray("DELETE") << false << true << QByteArray();
    }

    void onlyTheClientsHeadersGoOut() {
        QFETCH(QByteArray, method);
        QFETCH(bool, withBody);
        QFETCH(bool, withToken);
        QFETCH(QByteArray, contentLength);

        CapturingServer server;
        test::TempStorage t;
        if (withToken)
            QVERIFY(!test::awaitVoid(t.storage->saveToken(u"tok-1"_s)));
        ApiClient api(*t.storage, server.base());
        // nullopt means no body at all. A JSON null would be a body of four bytes and break the
        // rows that expect length 0.
        const std::optional<Json> body = withBody ? std::optional<Json>(Json{{"a", "bcd"}}) : std::nullopt;
        test::Outcome<ApiResponse> out;
        if (method == "GET")
            out = test::await(api.get(u"auth/me"_s));
        else if (method == "POST")
            out = test::await(api.post(u"auth/logout"_s, body));
        else if (method == "PUT")
            out = test::await(api.put(u"doctor/queue/4/call"_s, body));
        else
            out = test::await(api.del(u"patient/appointments/4"_s));
        QVERIFY(out.ok());
        // Also catches a request sent twice, and makes sure there is one for front() to return.
        QCOMPARE(server.requests.size(), 1);
        const CapturedRequest &r = server.requests.front();
        QCOMPARE(r.method, method);

        // values() returns every occurrence, so a doubled header gives a list of two and fails
        // here. Accept and Content-Type are expected in every row, even without a body.
        QCOMPARE(r.headers.values("accept"), QList<QByteArray>{"application/json"});
        QCOMPARE(r.headers.values("content-type"), QList<QByteArray>{"application/json"});
        QCOMPARE(r.headers.values("authorization"),
                 withToken ? QList<QByteArray>{"Bearer tok-1"} : QList<QByteArray>{});
        QCOMPARE(r.headers.values("content-length"),
                 contentLength.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{contentLength});
        QCOMPARE(r.body, withBody ? QByteArray(R"({"a":"bcd"})") : QByteArray());
        // Qt adds the machine's locale when the client gives none; "*" is "any language", as if absent.
        QCOMPARE(r.headers.values("accept-language"), QList<QByteArray>{"*"});

        // Beyond the client's own headers, only what Qt's HTTP/1.1 layer always writes.
        const QSet<QByteArray> allowed{
            "host",           "accept",          "content-type",    "authorization",
            "content-length", "accept-language", "accept-encoding", "connection",
            "user-agent"};
        // This direction only rules out extra names; one from the list may be missing. A header
        // newly added to ApiClient has to be entered in allowed, or every row that sends it fails.
        for (const QByteArray &name : r.headers.uniqueKeys())
            QVERIFY2(allowed.contains(name), name.constData());
    }
};

// The macro calls initMain() before it creates the application object, so LC_ALL is already set
// when Qt starts up.
QTEST_GUILESS_MAIN(TstApiClientHeaders)
#include "tst_api_client_headers.moc"
