/*
 * Pins down how JSON values become C++ values, above all when they have the wrong type or are
 * absent. The tests climb from single numbers and texts, through lookups in an object and the
 * parser with its nesting limit, to a whole user read from one object. Where there are many cases,
 * a _data function lists JSON text with the expected result, and the function of the same name
 * parses and compares each row. Unusable values turn into 0, an empty text or an absent value; an
 * exception is expected only for a user that is not an object.
 */
#include "core/models/user_model.h"
#include "core/utils/json.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Makes std::string known to Qt's meta-type system, through which addColumn, newRow and QFETCH
// pass the row values.
Q_DECLARE_METATYPE(std::string)

class TstJsonReaders : public QObject {
    Q_OBJECT
  private slots:
    // _jsonInt returns a number whatever it is given, so 0 can mean a real zero or nothing
    // readable. Where that difference matters, jsonIntOrNumericText is the reader that keeps it.
    void jsonInt_data() {
        QTest::addColumn<std::string>("json");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << std::string("42") << qint64(42);
        QTest::newRow("negative") << std::string("-3") << qint64(-3);
        QTest::newRow("real truncated") << std::string("7.9") << qint64(7);
        QTest::newRow("negative real toward zero") << std::string("-7.9") << qint64(-7);
        QTest::newRow("text digits") << std::string("\"12\"") << qint64(12);
        QTest::newRow("text with blanks") << std::string("\" 12 \"") << qint64(12);
        QTest::newRow("text without digits") << std::string("\"abc\"") << qint64(0);
        // A real inside a text is not cut like a bare one: 7.9 gives 7, but "7.5" gives 0, because
        // the text as a whole is not an integer.
        QTest::newRow("text real") << std::string("\"7.5\"") << qint64(0);
        QTest::newRow("null") << std::string("null") << qint64(0);
        QTest::newRow("true") << std::string("true") << qint64(0);
        QTest::newRow("object") << std::string("{\"a\":1}") << qint64(0);
        // 1e300 lies far beyond the largest qint64, and C++ leaves the conversion of such a double
        // undefined, so the reader has to clamp the value before it casts.
        QTest::newRow("huge real saturates")
            << std::string("1e300") << qint64(std::numeric_limits<qint64>::max());
    }
    void jsonInt() {
        QFETCH(std::string, json);
        QFETCH(qint64, expected);
        QCOMPARE(_jsonInt(Json::parse(json)), expected);
    }

    void jsonIntOrNumericText_data() {
        QTest::addColumn<std::string>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << std::string("42") << true << qint64(42);
        // A negative number is a valid result, so callers must test for presence and not for a
        // value above zero.
        QTest::newRow("negative provisional id") << std::string("-1700000000") << true << qint64(-1700000000);
        QTest::newRow("text digits") << std::string("\"12\"") << true << qint64(12);
        QTest::newRow("text without digits") << std::string("\"abc\"") << false << qint64(0);
        // Stricter than _jsonInt: cutting 7.5 down to 7 would name some other record, so the value
        // counts as absent.
        QTest::newRow("real is not an id") << std::string("7.5") << false << qint64(0);
        QTest::newRow("null") << std::string("null") << false << qint64(0);
        QTest::newRow("object") << std::string("{\"a\":1}") << false << qint64(0);
    }
    void jsonIntOrNumericText() {
        QFETCH(std::string, json);
        QFETCH(bool, present);
        QFETCH(qint64, expected);
        const auto v = velmora::jsonIntOrNumericText(Json::parse(json));
        QCOMPARE(v.has_value(), present);
        // Rows that expect nothing carry 0 only to fill the column; it is not compared, and an
        // empty optional must not be dereferenced.
        if (present)
            QCOMPARE(*v, expected);
        // Independent of the row's data: a key that is not there has to read as absent too, just
        // like a null.
        QVERIFY(!velmora::jsonIntOrNumericText(jsonAt(Json::object(), "missing")));
    }

    // The optional keeps "no number" apart from 0.0. Whole numbers and numeric texts are accepted,
    // so 3 gives 3.0 and "3.5" gives 3.5.
    void jsonDouble_data() {
        QTest::addColumn<std::string>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("expected");
        QTest::newRow("number") << std::string("2.25") << true << 2.25;
        QTest::newRow("integer") << std::string("3") << true << 3.0;
        QTest::newRow("text") << std::string("\"3.5\"") << true << 3.5;
        QTest::newRow("text without digits") << std::string("\"x\"") << false << 0.0;
        QTest::newRow("null") << std::string("null") << false << 0.0;
        QTest::newRow("boolean text form") << std::string("true") << false << 0.0;
    }
    void jsonDouble() {
        QFETCH(std::string, json);
        QFETCH(bool, present);
        QFETCH(double, expected);
        const auto v = _jsonDouble(Json::parse(json));
        QCOMPARE(v.has_value(), present);
        if (present)
            QCOMPARE(*v, expected);
    }

    // A missing key and a null value are treated alike. jsonAt() also gives null when asked for a
    // key of an array, so lookups can be nested without checking each step.
    void missingKeyIsAbsent() {
        const Json obj = Json::parse(R"({"a": null})");
        QVERIFY(!_jsonDouble(jsonAt(obj, "missing")));
        QCOMPARE(_jsonInt(jsonAt(obj, "missing")), 0);
        // The two readers differ on null: jsonOptText reports it as absent, while jsonText
        // flattens it to an empty string.
        QVERIFY(!jsonOptText(obj, "a"));
        QCOMPARE(jsonText(obj, "a"), QString());
        QVERIFY(jsonAt(Json::array(), "a").is_null());
    }

    void textForm_data() {
        QTest::addColumn<std::string>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << std::string("\"نص\"") << u"نص"_s;
        // A whole number must not gain a decimal point on its way to text: 7 becomes "7", not
        // "7.0".
        QTest::newRow("integer") << std::string("7") << u"7"_s;
        QTest::newRow("real") << std::string("7.25") << u"7.25"_s;
        QTest::newRow("true") << std::string("true") << u"true"_s;
        QTest::newRow("false") << std::string("false") << u"false"_s;
    }
    void textForm() {
        QFETCH(std::string, json);
        QFETCH(QString, expected);
        QCOMPARE(jsonTextForm(Json::parse(json)), expected);
    }

    // Markup and empty input give an empty optional, so a caller can deal with them without a try
    // block.
    void parseNeverThrows() {
        QVERIFY(!parseJson(QByteArrayLiteral("<html>")));
        QVERIFY(!parseJson(QByteArray()));
        QVERIFY(parseJson(QByteArrayLiteral("[1,2]"))->is_array());
    }

    // The rows test the counting from three sides: depth just at and past kMaxJsonDepth, brackets
    // that are only characters in a text, and brackets behind the end of the document.
    void nestingLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // nested(3, "[", "]") gives [[[]]]: levels is the number of arrays, and the innermost one
        // is empty.
        auto nested = [](int levels, const QByteArray &open, const QByteArray &close) -> QByteArray {
            return open.repeated(levels) + close.repeated(levels);
        };
        const int limit = kMaxJsonDepth;
        QTest::newRow("at the limit") << nested(limit, "[", "]") << true;
        QTest::newRow("one past the limit") << nested(limit + 1, "[", "]") << false;
        // An object needs a value after its key, so a 1 goes innermost. That keeps the text
        // well-formed and leaves depth as the only reason to refuse it.
        QTest::newRow("objects past the limit")
            << QByteArray("{\"a\":").repeated(limit + 1) + "1" + QByteArray("}").repeated(limit + 1) << false;
        QTest::newRow("100000 arrays") << nested(100000, "[", "]") << false;
        QTest::newRow("100000 objects")
            << QByteArray("{\"a\":").repeated(100000) + "null" + QByteArray("}").repeated(100000) << false;
        // The 2,000 brackets stand inside one text, so the depth is just the 1 of the outer array.
        QTest::newRow("brackets inside a text") << "[\"" + QByteArray("[{").repeated(1000) + "\"]" << true;
        // As JSON this starts with ["\" and the quote after the backslash belongs to the text.
        // Taking it for the end would count the 1,000 brackets that follow as levels.
        QTest::newRow("escaped quote keeps the text open")
            << "[\"\\\"" + QByteArray("[").repeated(1000) + "\"]" << true;
        // The reverse case: the text is "\\", a single escaped backslash, and ends at the next
        // quote. The brackets after it do count, and with the outer array they make limit + 1
        // levels, one too many.
        QTest::newRow("escaped backslash closes the text")
            << "[\"\\\\\"," + nested(limit, "[", "]") + "]" << false;
        // The parser reads a NUL outside a text as the end, so what follows it is not counted either.
        QTest::newRow("brackets after a NUL") << QByteArray("[1]\0", 4) + nested(limit + 1, "[", "]") << true;
    }
    void nestingLimit() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        // Refused before the document is built: building and then copying or printing one this deep
        // overflows the stack.
        const std::optional<Json> doc = parseJson(text);
        QCOMPARE(doc.has_value(), accepted);
        // The depth check may only decide whether a text is accepted. What comes out must equal
        // the document that Json::parse builds from the same bytes.
        if (doc)
            QVERIFY(*doc == Json::parse(text.constBegin(), text.constEnd()));
    }

    // "zeta" goes in first and must come out first; an object type that sorts its keys would put
    // "alpha" in front.
    void keyOrderIsKept() {
        Json j = Json::object();
        j["zeta"] = 1;
        j["alpha"] = 2;
        QCOMPARE(toJsonText(j), u"{\"zeta\":1,\"alpha\":2}"_s);
    }

    void userModel_data() {
        QTest::addColumn<std::string>("json");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("secretary");
        QTest::addColumn<QString>("clinic");
        QTest::newRow("doctor")
            << std::string(
                   R"({"id":"5","name":"د. علي","role":"doctor","doctor":{"id":9,"clinic_name":"عيادة"}})")
            << u"doctor"_s << false << u"عيادة"_s;
        QTest::newRow("secretary") << std::string(R"({"id":6,"role":"secretary"})") << u"secretary"_s << true
                                   << QString();
        // A missing role and a null role both fall back to "patient", so role is not empty for a
        // user sent without one.
        QTest::newRow("no role is a patient")
            << std::string(R"({"id":7})") << u"patient"_s << false << QString();
        QTest::newRow("null role is a patient")
            << std::string(R"({"id":7,"role":null})") << u"patient"_s << false << QString();
        // The role is kept as it was sent, and isSecretary() compares it exactly, so a capital
        // letter gives a user who is not a secretary.
        QTest::newRow("case matters")
            << std::string(R"({"role":"Secretary"})") << u"Secretary"_s << false << QString();
        // An array where the doctor block should be is dropped without an error, and the rest of
        // the user is still read.
        QTest::newRow("doctor block not an object")
            << std::string(R"({"role":"doctor","doctor":[1]})") << u"doctor"_s << false << QString();
    }
    void userModel() {
        QFETCH(std::string, json);
        QFETCH(QString, role);
        QFETCH(bool, secretary);
        QFETCH(QString, clinic);
        const UserModel u = UserModel::fromJson(Json::parse(json));
        QCOMPARE(u.role, role);
        QCOMPARE(u.isSecretary(), secretary);
        QCOMPARE(u.doctor ? u.doctor->clinicName : QString(), clinic);
    }

    // One object gathers the odd forms of a field: a null name becomes an empty string, a null
    // email stays absent, a numeric phone turns into text, and an avatar URL of blanks counts as
    // absent.
    void userModelFields() {
        const UserModel u = UserModel::fromJson(Json::parse(
            R"({"id":3,"name":null,"phone":7701,"email":null,"avatar_url":"  ","patient":{"governorate_id":null,"latitude":"33.3","gender":"male"}})"));
        QCOMPARE(u.id, 3);
        QCOMPARE(u.name, QString());
        QCOMPARE(u.phone, u"7701"_s);
        QVERIFY(!u.email);
        QVERIFY(!u.avatarUrl);
        QVERIFY(u.patient);
        QVERIFY(!u.patient->governorateId);
        // The latitude came as text. QCOMPARE allows doubles a small relative difference, so the
        // last bit need not match.
        QCOMPARE(*u.patient->latitude, 33.3);
        QCOMPARE(*u.patient->gender, u"male"_s);
        QVERIFY(!u.patient->bloodType);
        // Wrong types inside the object are tolerated, but an array in place of the user throws,
        // so it cannot pass for a user filled with defaults.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, UserModel::fromJson(Json::array()));
    }
};

QTEST_GUILESS_MAIN(TstJsonReaders)
#include "tst_json_readers.moc"
