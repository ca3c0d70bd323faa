// Reading today's queue rows: the row id rule (numbers, texts, values beyond 64 bits), local pending
// rows, status text and the four counts.
#include "features/queue/queue_row.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Checks how a queue row in JSON is read: its numeric id, whether it is local pending, its
// displayed texts and the day's counts. For the id and pending checks a _data slot fills a table,
// and Qt Test runs the slot of the same name once per table row. The metatype declaration lets
// Json values travel through those tables to QFETCH. No screen or server takes part, so the suite
// runs without a GUI.
Q_DECLARE_METATYPE(velmora::Json)

class TstQueueRows : public QObject {
    Q_OBJECT
  private slots:
    void rowIdRule_data() {
        QTest::addColumn<Json>("row");
        QTest::addColumn<qint64>("id");
        QTest::newRow("integer") << Json{{"id", 42}} << qint64(42);
        QTest::newRow("text 17.0") << Json{{"id", "17.0"}} << qint64(17);
        // A text id is cut at its dot, not rounded: "17.9" gives 17, not 18.
        QTest::newRow("text 17.9 cut at the dot") << Json{{"id", "17.9"}} << qint64(17);
        QTest::newRow("fraction truncated") << Json{{"id", 12.9}} << qint64(12);
        QTest::newRow("negative fraction toward zero") << Json{{"id", -3.7}} << qint64(-3);
        QTest::newRow("text abc, no queue_id") << Json{{"id", "abc"}} << qint64(0);
        // An id that reads as 0 counts as no id, so queue_id 9 is used instead.
        QTest::newRow("0 falls to queue_id") << Json{{"id", 0}, {"queue_id", 9}} << qint64(9);
        QTest::newRow("null falls to queue_id text") << Json{{"id", nullptr}, {"queue_id", "9"}} << qint64(9);
        QTest::newRow("missing both") << Json{{"status", "waiting"}} << qint64(0);
        QTest::newRow("boolean") << Json{{"id", true}} << qint64(0);
        QTest::newRow("largest 64-bit")
            << Json{{"id", 9223372036854775807LL}} << qint64(9223372036854775807LL);
        // This is one above the signed 64-bit maximum. Wrapped around it would turn negative, and
        // a negative id marks a local pending row, so it has to read as 0.
        QTest::newRow("unsigned beyond 64-bit signed") << Json{{"id", 9223372036854775808ULL}} << qint64(0);
        QTest::newRow("text beyond 64 bits") << Json{{"id", "99999999999999999999"}} << qint64(0);
        QTest::newRow("number beyond 64 bits") << Json::parse(R"({"id": 1e30})") << qint64(0);
        // The largest qint64 has no exact double and rounds up to this very value, so a range
        // check on reals must exclude the bound itself.
        QTest::newRow("2^63 as a real") << Json{{"id", 9223372036854775808.0}} << qint64(0);
        QTest::newRow("huge integer literal")
            << Json::parse(R"({"id": 123456789012345678901234567890})") << qint64(0);
        QTest::newRow("not an object") << Json("17") << qint64(0);
        QTest::newRow("array") << Json::array({1, 2}) << qint64(0);
    }
    void rowIdRule() {
        QFETCH(Json, row);
        QFETCH(qint64, id);
        QCOMPARE(qint64(queueRowId(row)), id);
    }

    void localPending_data() {
        QTest::addColumn<Json>("row");
        QTest::addColumn<bool>("pending");
        QTest::newRow("negative id") << Json{{"id", -3}} << true;
        // An outbox id is enough to make a row pending, whatever the sign of its id.
        QTest::newRow("outbox id on a positive row")
            << Json{{"id", 4}, {"desktop_pending_outbox_id", "x"}} << true;
        QTest::newRow("null outbox id, positive id")
            << Json{{"id", 4}, {"desktop_pending_outbox_id", nullptr}} << false;
        QTest::newRow("server row") << Json{{"id", 4}} << false;
        QTest::newRow("id 0") << Json{{"id", 0}} << false;
    }
    void localPending() {
        QFETCH(Json, row);
        QFETCH(bool, pending);
        QCOMPARE(queueRowIsLocalPending(row), pending);
    }

    void displayedTexts() {
        const Json bare = Json::object();
        QCOMPARE(queueRowNumberText(bare), u"—"_s);
        QCOMPARE(queueRowPatientName(bare), u"مريض"_s);
        QCOMPARE(queueRowPatientPhone(bare), QString());
        // A null status reads as empty text, while a number is turned into its digits.
        QCOMPARE(queueRowStatus(Json{{"status", nullptr}}), QString());
        QCOMPARE(queueRowStatus(Json{{"status", 5}}), u"5"_s);
        const Json row{{"queue_number", 7}, {"patient", {{"name", "سعاد"}, {"phone", "0770"}}}};
        QCOMPARE(queueRowNumberText(row), u"7"_s);
        QCOMPARE(queueRowPatientName(row), u"سعاد"_s);
        QCOMPARE(queueRowPatientPhone(row), u"0770"_s);
        QCOMPARE(queueStatusLabel(u"in_exam"_s), std::optional<QString>(u"داخل الفحص"_s));
        QCOMPARE(queueStatusLabel(u"referred"_s), std::nullopt);
    }

    void counts() {
        QueueRows rows;
        for (const char *s : {"waiting", "called", "in_exam", "done", "left", "referred"})
            rows.push_back(Json{{"id", 1}, {"status", s}});
        rows.push_back(Json("not a row"));
        rows.push_back(Json{{"id", 2}, {"status", 5}}); // a number matches no status
        const QMap<QString, int> c = queueCounts(rows);
        QCOMPARE(c.size(), 4);
        // The six texts, the non-object and the numeric status make 8. The other three counts add
        // up to 4, so the remaining rows show up in the total alone.
        QCOMPARE(c.value(u"total"_s), 8);
        QCOMPARE(c.value(u"waiting"_s), 2);
        QCOMPARE(c.value(u"in_exam"_s), 1);
        QCOMPARE(c.value(u"done"_s), 1);
        QCOMPARE(queueCounts({}).value(u"total"_s), 0);
    }
};

QTEST_GUILESS_MAIN(TstQueueRows)
#include "tst_queue_rows.moc"
