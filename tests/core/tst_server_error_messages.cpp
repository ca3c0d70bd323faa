/*
 * Checks how a failed server call is judged and put into words for the user. makeFailure builds a
 * failure from a kind, a transport message, a status and a raw body, and the table rows feed it to
 * the offline test, the user text and the offline-cache decision. The clipping tests then hold
 * server text to a limit counted in code points, first on short strings and then through the user
 * text with a body of over ten million bytes.
 */
#include "core/network/server_error_messages.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Lets the type travel through the QVariant-based test tables. The macro has to stand outside any
// namespace and ahead of the tables that use the type.
Q_DECLARE_METATYPE(velmora::FailureKind)
Q_DECLARE_METATYPE(std::string)

namespace {
// The expected wording is written out here instead of being taken from the code under test, so a
// changed text shows up as a failed row.
const QString kSession = u"انتهت الجلسة أو غير مصرّح. سجّل الدخول مجدداً."_s;
const QString kOffline = u"لا يوجد اتصال بالخادم أو تعذر الوصول إليه (إنترنت / DNS)."_s;
const QString kNoServer = u"تعذر الاتصال بالخادم"_s;

// status -1: no response; body "" : none.
ServerCallFailure makeFailure(FailureKind kind, const QString &message, int status, const std::string &body) {
    std::optional<QString> m = message == u"<none>"_s ? std::nullopt : std::optional<QString>(message);
    if (status < 0)
        return ServerCallFailure(kind, m);
    // An empty body becomes JSON null. Parsing runs with exceptions off, so text such as
    // "<html>oops</html>" gives a discarded value, which is then wrapped as a JSON string, the
    // form in which the client delivers such a page.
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
        // The wording can make a failure offline whatever its kind suggests, and letter case does
        // not matter.
        QTest::newRow("bad response refused caps")
            << FailureKind::badResponse << u"CONNECTION REFUSED by peer"_s << true;
        QTest::newRow("cancelled refused") << FailureKind::cancelled << u"Connection refused"_s << true;
        QTest::newRow("bad response plain") << FailureKind::badResponse << u"status 500"_s << false;
        QTest::newRow("bad certificate verify")
            << FailureKind::badCertificate << u"CERTIFICATE_VERIFY_FAILED: certificate verify failed"_s
            << true;
        QTest::newRow("unknown socket") << FailureKind::unknown << u"SocketException: x"_s << true;
        QTest::newRow("unknown reset") << FailureKind::unknown << u"Connection reset by peer"_s << true;
        // The unknown kind is matched against a shorter list of phrases. "No route to host" two
        // rows further on is not offline under unknown, yet it is under badResponse.
        QTest::newRow("unknown handshake is not in its list")
            << FailureKind::unknown << u"HandshakeException"_s << false;
        QTest::newRow("unknown no route not in its list")
            << FailureKind::unknown << u"No route to host"_s << false;
        QTest::newRow("other no route") << FailureKind::badResponse << u"No route to host"_s << true;
        QTest::newRow("other errno 7") << FailureKind::cancelled << u"OS Error: errno = 7"_s << true;
        QTest::newRow("unknown no message") << FailureKind::unknown << u"<none>"_s << false;
    }
    // Status -1 leaves out the response, so kind and message alone decide.
    void offlineLike() {
        QFETCH(FailureKind, kind);
        QFETCH(QString, message);
        QFETCH(bool, offline);
        QCOMPARE(isOfflineLike(makeFailure(kind, message, -1, "")), offline);
    }

    // The rows pin the order of sources: the body's message, then its errors, then the fixed
    // session or offline text, then the transport message, and last "HTTP" with the status or the
    // no-server text.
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
        // An empty list is passed over and the search goes on to the next field, whose plain text
        // is trimmed.
        QTest::newRow("errors: empty list then padded text")
            << FailureKind::badResponse << u"x"_s << 422 << std::string(R"({"errors":{"a":[],"b":"  نص  "}})")
            << u"نص"_s;
        // Unlike plain text in the row above, an element taken from a list keeps its blanks.
        QTest::newRow("errors list element untrimmed")
            << FailureKind::badResponse << u"x"_s << 422 << std::string(R"({"errors":{"a":[" x "]}})")
            << u" x "_s;
        QTest::newRow("errors list of number")
            << FailureKind::badResponse << u"x"_s << 422 << std::string(R"({"errors":{"a":[5]}})") << u"5"_s;
        // Neither an empty object nor a blank string counts as text, so the 401 wording steps in
        // ahead of the transport message "x".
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
        // Only an object is searched for a message; inside a list the same field is ignored, and
        // the status is all that remains.
        QTest::newRow("list body ignored") << FailureKind::badResponse << u"<none>"_s << 500
                                           << std::string(R"([{"message":"x"}])") << u"HTTP 500"_s;
        // A message that is present but blank is used and trimmed to nothing; only an absent one
        // leads to the default in the next row.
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

    // The limit counts code points, and the ellipsis is one of them.
    void clipServerText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        const QString face = QString::fromUcs4(U"\U0001F600"); // one code point, two UTF-16 units
        QTest::newRow("short text unchanged") << u"تحقق من البيانات"_s << 400 << u"تحقق من البيانات"_s;
        QTest::newRow("exactly at the limit") << u"abcde"_s << 5 << u"abcde"_s;
        // Six code points against a limit of five: four are kept and the ellipsis makes the fifth.
        QTest::newRow("one over the limit") << u"abcdef"_s << 5 << u"abcd…"_s;
        QTest::newRow("pairs count as one code point") << face.repeated(5) << 5 << face.repeated(5);
        // Three letters and two faces are five code points but seven UTF-16 units, so a limit
        // applied to units would cut this text.
        QTest::newRow("a pair is never split") << u"abc"_s + face + face << 5 << u"abc"_s + face + face;
        QTest::newRow("cut after a whole pair")
            << u"abc"_s + face + u"xyz"_s << 5 << u"abc"_s + face + u"…"_s;
        QTest::newRow("cut before a pair") << u"abcd"_s + face + u"xy"_s << 5 << u"abcd…"_s;
        // Five code points would be kept, "abc" and two blanks; the blanks are then removed, so
        // the result is shorter than the limit.
        QTest::newRow("no blank before the ellipsis") << u"abc  defgh"_s << 6 << u"abc…"_s;
    }

    void clipServerText() {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, expected);
        QCOMPARE(velmora::clipServerText(text, max), expected);
    }

    // A server that answers with megabytes of "message" gets a line the window can lay out at once.
    void hugeServerTextsAreCut_data() {
        QTest::addColumn<std::string>("field");
        QTest::newRow("message") << std::string("message");
        QTest::newRow("errors list") << std::string("errors-list");
        QTest::newRow("errors text") << std::string("errors-text");
    }

    void hugeServerTextsAreCut() {
        QFETCH(std::string, field);
        // An Arabic word, a blank and a character outside the BMP (a surrogate pair), over and over.
        std::string huge;
        // Each round adds 13 bytes holding six code points, or seven UTF-16 units, so counting
        // bytes, units or code points gives clearly different cuts.
        while (huge.size() < 10 * 1024 * 1024)
            huge += "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x98\x80";
        Json body = Json::object();
        if (field == "message")
            body["message"] = huge;
        else if (field == "errors-list")
            body["errors"] = Json{{"phone", Json::array({huge})}};
        else
            body["errors"] = Json{{"phone", huge}};
        const ServerCallFailure failure(FailureKind::badResponse, u"status 422"_s, ApiResponse{422, body});
        const QString shown = serverErrorUserMessage(failure);
        // The exact size also relies on the cut not falling right after a blank, which would be
        // trimmed away. The blank is the fifth of each six code points, so that would happen with
        // a limit divisible by six.
        QCOMPARE(shown.toUcs4().size(), qsizetype(kServerTextMaxCodePoints));
        QVERIFY(shown.endsWith(u"…"_s));
        // chopped(1) takes off the ellipsis, a single UTF-16 unit; what remains must be an
        // unaltered beginning of the server's text.
        QVERIFY(QString::fromStdString(huge).startsWith(shown.chopped(1)));
        // The unit just before the ellipsis: a high surrogate there would be the first half of a
        // split pair.
        QVERIFY(!shown.at(shown.size() - 2).isHighSurrogate());
        // The reader itself keeps the whole text (the sync worker stores its own cut of it).
        QCOMPARE(serverBodyMessage(body)->size(), QString::fromStdString(huge).size());
    }

    void offlineCacheTry_data() {
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("allowed");
        // The status outranks the wording: a 401 forbids the cache even though the message alone
        // would count as offline.
        QTest::newRow("401") << FailureKind::badResponse << u"connection refused"_s << 401 << false;
        QTest::newRow("422") << FailureKind::badResponse << u"<none>"_s << 422 << false;
        QTest::newRow("no status") << FailureKind::unknown << u"<none>"_s << -1 << true;
        // A 400 is refused by itself, as the "400" row below shows; only the offline wording opens
        // the cache here.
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
        // For status -1 the failure has no response, so statusCode() is empty, and the "no status"
        // row allows the cache.
        QCOMPARE(desktopPatientsAllowOfflineCacheTry(f.statusCode(), f), allowed);
    }
};

QTEST_GUILESS_MAIN(TstServerErrorMessages)
#include "tst_server_error_messages.moc"
