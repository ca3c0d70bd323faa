#include "core/network/server_error_messages.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(velmora::FailureKind)
Q_DECLARE_METATYPE(std::string)

namespace {
const QString kSession = u"انتهت الجلسة أو غير مصرّح. سجّل الدخول مجدداً."_s;
const QString kOffline = u"لا يوجد اتصال بالخادم أو تعذر الوصول إليه (إنترنت / DNS)."_s;
const QString kNoServer = u"تعذر الاتصال بالخادم"_s;

// status -1: no response; body "" : none.
ServerCallFailure makeFailure(FailureKind kind, const QString &message, int status, const std::string &body) {
    std::optional<QString> m = message == u"<none>"_s ? std::nullopt : std::optional<QString>(message);
    if (status < 0)
        return ServerCallFailure(kind, m);
    Json decoded = body.empty() ? Json() : Json::parse(body, nullptr, false);
    if (decoded.is_discarded())
        decoded = Json(body);
    return ServerCallFailure(kind, m, ApiResponse{status, decoded});
}
} // namespace

class TstServerErrorMessages : public QObject {
    Q_OBJECT
  private slots:
    void offlineLike_data() {
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("offline");
        QTest::newRow("connection error") << FailureKind::connectionError << u"<none>"_s << true;
        QTest::newRow("connect time-out") << FailureKind::connectionTimeout << u"anything"_s << true;
        QTest::newRow("receive time-out") << FailureKind::receiveTimeout << u"<none>"_s << true;
        QTest::newRow("send time-out") << FailureKind::sendTimeout << u"x"_s << true;
        QTest::newRow("bad response refused caps")
            << FailureKind::badResponse << u"CONNECTION REFUSED by peer"_s << true;
        QTest::newRow("cancelled refused") << FailureKind::cancelled << u"Connection refused"_s << true;
        QTest::newRow("bad response plain") << FailureKind::badResponse << u"status 500"_s << false;
        QTest::newRow("bad certificate verify")
            << FailureKind::badCertificate << u"CERTIFICATE_VERIFY_FAILED: certificate verify failed"_s
            << true;
        QTest::newRow("unknown socket") << FailureKind::unknown << u"SocketException: x"_s << true;
        QTest::newRow("unknown reset") << FailureKind::unknown << u"Connection reset by peer"_s << true;
        QTest::newRow("unknown handshake is not in its list")
            << FailureKind::unknown << u"HandshakeException"_s << false;
        QTest::newRow("unknown no route not in its list")
            << FailureKind::unknown << u"No route to host"_s << false;
        QTest::newRow("other no route") << FailureKind::badResponse << u"No route to host"_s << true;
        QTest::newRow("other errno 7") << FailureKind::cancelled << u"OS Error: errno = 7"_s << true;
        QTest::newRow("unknown no message") << FailureKind::unknown << u"<none>"_s << false;
    }
    void offlineLike() {
        QFETCH(FailureKind, kind);
        QFETCH(QString, message);
        QFETCH(bool, offline);
        QCOMPARE(isOfflineLike(makeFailure(kind, message, -1, "")), offline);
    }

    void userMessage_data() {
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("body message trimmed") << FailureKind::badResponse << u"x"_s << 422
                                              << std::string(R"({"message":"  خطأ  "})") << u"خطأ"_s;
        QTest::newRow("blank message, errors list")
            << FailureKind::badResponse << u"x"_s << 422
            << std::string(R"({"message":"  ","errors":{"phone":["الهاتف مستخدم"]}})") << u"الهاتف مستخدم"_s;
        QTest::newRow("errors: empty list then padded text")
            << FailureKind::badResponse << u"x"_s << 422 << std::string(R"({"errors":{"a":[],"b":"  نص  "}})")
            << u"نص"_s;
        QTest::newRow("errors list element untrimmed")
            << FailureKind::badResponse << u"x"_s << 422 << std::string(R"({"errors":{"a":[" x "]}})")
            << u" x "_s;
        QTest::newRow("errors list of number")
            << FailureKind::badResponse << u"x"_s << 422 << std::string(R"({"errors":{"a":[5]}})") << u"5"_s;
        QTest::newRow("errors nothing usable -> 401 text")
            << FailureKind::badResponse << u"x"_s << 401 << std::string(R"({"errors":{"a":{},"b":"  "}})")
            << kSession;
        QTest::newRow("401 with message keeps message")
            << FailureKind::badResponse << u"x"_s << 401 << std::string(R"({"message":"Unauthenticated."})")
            << u"Unauthenticated."_s;
        QTest::newRow("message number text form")
            << FailureKind::badResponse << u"x"_s << 400 << std::string(R"({"message":12})") << u"12"_s;
        QTest::newRow("offline") << FailureKind::connectionError << u"refused"_s << -1 << std::string()
                                 << kOffline;
        QTest::newRow("html body, transport text")
            << FailureKind::badResponse << u" Server said 500 "_s << 500 << std::string("<html>oops</html>")
            << u"Server said 500"_s;
        QTest::newRow("list body ignored") << FailureKind::badResponse << u"<none>"_s << 500
                                           << std::string(R"([{"message":"x"}])") << u"HTTP 500"_s;
        QTest::newRow("blank message text")
            << FailureKind::unknown << u"   "_s << -1 << std::string() << QString();
        QTest::newRow("no response no message")
            << FailureKind::unknown << u"<none>"_s << -1 << std::string() << kNoServer;
        QTest::newRow("422 nothing usable")
            << FailureKind::badResponse << u"<none>"_s << 422 << std::string() << u"HTTP 422"_s;
    }
    void userMessage() {
        QFETCH(FailureKind, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(std::string, body);
        QFETCH(QString, expected);
        QCOMPARE(serverErrorUserMessage(makeFailure(kind, message, status, body)), expected);
    }

    void offlineCacheTry_data() {
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("401") << FailureKind::badResponse << u"connection refused"_s << 401 << false;
        QTest::newRow("422") << FailureKind::badResponse << u"<none>"_s << 422 << false;
        QTest::newRow("no status") << FailureKind::unknown << u"<none>"_s << -1 << true;
        QTest::newRow("400 offline text")
            << FailureKind::badResponse << u"Network is unreachable"_s << 400 << true;
        QTest::newRow("404") << FailureKind::badResponse << u"<none>"_s << 404 << true;
        QTest::newRow("408") << FailureKind::badResponse << u"<none>"_s << 408 << true;
        QTest::newRow("500") << FailureKind::badResponse << u"<none>"_s << 500 << true;
        QTest::newRow("503") << FailureKind::badResponse << u"<none>"_s << 503 << true;
        QTest::newRow("599") << FailureKind::badResponse << u"<none>"_s << 599 << true;
        QTest::newRow("400") << FailureKind::badResponse << u"<none>"_s << 400 << false;
        QTest::newRow("403") << FailureKind::badResponse << u"<none>"_s << 403 << false;
    }
    void offlineCacheTry() {
        QFETCH(FailureKind, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(bool, allowed);
        const auto f = makeFailure(kind, message, status, "");
        QCOMPARE(desktopPatientsAllowOfflineCacheTry(f.statusCode(), f), allowed);
    }
};

QTEST_GUILESS_MAIN(TstServerErrorMessages)
#include "tst_server_error_messages.moc"
