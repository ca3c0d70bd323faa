// The waiting-room board: calls made here, calls seen between two loads, repeats, the limit of five
// earlier calls, and what a first load or a clear does.
#include "features/queue/waiting_room_board.h"

#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The status is copied into the Json, so the pointer need only last for the call. Number and id
// are separate arguments so that a test can tell which of them the board shows; the name follows
// the id, so id 9 gives "P9".
Json row(std::int64_t id, const char *status, int number) {
    return Json{{"id", id},
                {"status", status},
                {"queue_number", number},
                {"patient", {{"name", "P" + std::to_string(id)}}}};
}

// "7" for a call of the row with id 7 (numbers and names follow the id in these rows).
QString ids(const std::optional<WaitingRoomBoard::Call> &current,
            const QList<WaitingRoomBoard::Call> &recent) {
    QStringList out{current ? QString::number(current->id) : u"-"_s};
    for (const auto &c : recent)
        out << QString::number(c.id);
    return out.join(u' ');
}

WaitingRoomBoard::Call callOf(std::int64_t id) {
    return {id, QString::number(id), u"P"_s + QString::number(id)};
}

} // namespace

class TstWaitingRoomBoard : public QObject {
    Q_OBJECT
  private slots:
    // Each step: "c<id>" a call made here, "l<id>:<status>,…" a load, "x" clear. Expected: the
    // current id then the earlier ones, newest first.
    void sequences_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing yet") << QStringList{} << u"-"_s;
        QTest::newRow("one call here") << QStringList{u"c1"_s} << u"1"_s;
        QTest::newRow("first load only learns") << QStringList{u"l1:called,2:waiting"_s} << u"-"_s;
        QTest::newRow("another desk calls between loads")
            << QStringList{u"l1:waiting,2:waiting"_s, u"l1:waiting,2:called"_s} << u"2"_s;
        QTest::newRow("a row still called is not called again")
            << QStringList{u"l2:waiting"_s, u"l2:called"_s, u"l2:called"_s} << u"2"_s;
        QTest::newRow("called here, the next load does not repeat it")
            << QStringList{u"l1:waiting,2:waiting"_s, u"c1"_s, u"l1:called,2:waiting"_s, u"c2"_s} << u"2 1"_s;
        // Both rows turn called in the same load and are taken in list order: 3 goes up first,
        // then 4 pushes it down, which reads "4 3".
        QTest::newRow("two turned called in one load, list order")
            << QStringList{u"l3:waiting,4:waiting"_s, u"l3:called,4:called"_s} << u"4 3"_s;
        // After the third step the board reads "3 2 1"; calling 1 again lifts it out of the
        // earlier calls, giving "1 3 2" and not "1 3 2 1".
        QTest::newRow("a repeated call moves to the top once")
            << QStringList{u"c1"_s, u"c2"_s, u"c3"_s, u"c1"_s} << u"1 3 2"_s;
        // Seven calls leave 7 as the current one and 6 down to 2 as the five earlier ones; call 1
        // falls off the end.
        QTest::newRow("at most five earlier calls")
            << QStringList{u"c1"_s, u"c2"_s, u"c3"_s, u"c4"_s, u"c5"_s, u"c6"_s, u"c7"_s} << u"7 6 5 4 3 2"_s;
        QTest::newRow("called again after being seen in exam")
            << QStringList{u"l5:waiting"_s, u"l5:called"_s, u"l5:in_exam"_s, u"l5:called"_s} << u"5"_s;
        QTest::newRow("clear forgets calls and statuses")
            << QStringList{u"c1"_s, u"x"_s, u"l2:called"_s} << u"-"_s;
    }
    void sequences() {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        WaitingRoomBoard board;
        for (const QString &step : steps) {
            if (step.startsWith(u'c')) {
                board.recordCall(callOf(step.mid(1).toLongLong()));
            } else if (step.startsWith(u'l')) {
                QueueRows rows;
                // "l1:waiting,2:called" loses its letter and splits into "1:waiting" and
                // "2:called". The rows of a step go to the board together, since it compares one
                // load with the one before.
                for (const QString &part : step.mid(1).split(u',')) {
                    const QStringList idStatus = part.split(u':');
                    rows.push_back(row(idStatus[0].toLongLong(), idStatus[1].toStdString().c_str(),
                                       idStatus[0].toInt()));
                }
                board.followLoad(rows);
            } else {
                board.clear();
            }
        }
        QCOMPARE(ids(board.current(), board.recent()), shown);
    }

    void whatACallShows() {
        WaitingRoomBoard board;
        board.followLoad({row(9, "waiting", 14)});
        // The waiting load before this one is needed, because a first load shows no call. The text
        // entry and the object without an id must neither stop the load nor take the place of call
        // 9.
        board.followLoad({row(9, "called", 14), Json("not a row"), Json{{"status", "called"}}});
        QCOMPARE(board.current()->numberText, u"14"_s);
        QCOMPARE(board.current()->name, u"P9"_s);
    }

    void changedOnlyWhenTheBoardChanges() {
        WaitingRoomBoard board;
        QSignalSpy changed(&board, &WaitingRoomBoard::changed);
        board.followLoad({row(1, "waiting", 1)});
        board.followLoad({row(1, "waiting", 1)});
        QCOMPARE(changed.count(), 0);
        board.recordCall(callOf(1));
        board.recordCall(callOf(1)); // the same call again: already shown
        // Row 1 goes from waiting to called here, but it is already the current call, so the count
        // stays at the 1 that the first recordCall() made.
        board.followLoad({row(1, "called", 1)});
        QCOMPARE(changed.count(), 1);
        board.recordCall(WaitingRoomBoard::Call{0, u"—"_s, u"مريض"_s}); // no id: nothing to show
        QCOMPARE(changed.count(), 1);
        board.clear();
        QCOMPARE(changed.count(), 2);
    }
};

// The board needs no window, so a core application is enough to run the tests. The moc include
// below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstWaitingRoomBoard)
#include "tst_waiting_room_board.moc"
