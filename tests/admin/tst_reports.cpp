// The reports page's computation without widgets: the period counts and the completion rate, the
// status distribution, the top patients, the summary text and the initials.
#include "features/doctor_desktop/repository/desktop_reports_loader.h"

#include <QTest>

#include <limits>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// A fixed clock makes the limits known: the month starts on 2026-12-01 at 00:00 and the week on
// 2026-12-07 at 10:00, both local time.
const QDateTime kNow(QDate(2026, 12, 14), QTime(10, 0), Qt::LocalTime);

// "status|date;status|date"
QList<AppointmentModel> appointments(const QString &spec) {
    QList<AppointmentModel> out;
    // Splitting an empty string yields one empty entry, which would become an appointment with an
    // empty status instead of no appointment.
    if (spec.isEmpty())
        return out;
    for (const QString &entry : spec.split(u';')) {
        AppointmentModel a;
        a.status = entry.section(u'|', 0, 0);
        // Takes everything after the first bar. Neither part is trimmed, so rows can pass spaces
        // through to the code under test.
        a.appointmentDate = entry.section(u'|', 1);
        out << a;
    }
    return out;
}

// Writes the distribution as "key:count" in stored order, so one comparison covers the keys, the
// counts and their order.
QString keys(const ReportsData &r) {
    QStringList out;
    for (const auto &[key, count] : r.statusCounts)
        out << key + u':' + QString::number(count);
    return out.join(u',');
}

DoctorPatientSummary patient(std::int64_t id, std::int64_t appointments, std::int64_t visits) {
    DoctorPatientSummary p;
    p.id = id;
    p.name = u"مريض "_s + QString::number(id);
    p.appointmentsCount = appointments;
    p.visitsCount = visits;
    return p;
}

} // namespace

// The tests build ReportsSources by hand and pass it with the fixed clock to compute(); the row,
// total and text helpers then work on the ReportsData it returns. No server or environment is
// involved.
class TestReports : public QObject {
    Q_OBJECT
  private slots:
    void compute_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("monthCount");
        QTest::addColumn<int>("week");
        QTest::addColumn<int>("completed");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("statusKeys");
        // An invalid date stands for no chosen month, which makes compute() use the month of kNow.
        const QDate current;
        // The key is trimmed but keeps its case, while completion ignores case: " Done " is listed
        // as "Done" and counts as completed.
        QTest::newRow("Done in spaces") << u" Done |2026-12-10"_s << current << 1 << 1 << 1 << u"100.0"_s
                                        << u"أداء ممتاز"_s << u"Done:1"_s;
        // A blank status is listed as "unknown". A date that can't be parsed falls in no period,
        // yet the appointment stays in the distribution.
        QTest::newRow("empty status, unparsable date")
            << u"  |garbage"_s << current << 0 << 0 << 0 << u"0.0"_s << u"يحتاج تحسين"_s << u"unknown:1"_s;
        // Neither the current month nor the week has an upper limit, so an appointment after kNow
        // counts in both.
        QTest::newRow("next month counts in both") << u"pending|2027-01-05"_s << current << 1 << 1 << 0
                                                   << u"0.0"_s << u"يحتاج تحسين"_s << u"pending:1"_s;
        QTest::newRow("no appointments")
            << QString() << current << 0 << 0 << 0 << u"0.0"_s << u"يحتاج تحسين"_s << QString();
        // The rate is completed over month count: 3 / 4 = 75.0. "done", "completed" and "DONE" all
        // complete, but stay separate keys. The dates precede 7 December, so the week is 0.
        QTest::newRow("3 of 4")
            << u"done|2026-12-02;completed|2026-12-03;DONE|2026-12-04;pending|2026-12-05"_s << current << 4
            << 0 << 3 << u"75.0"_s << u"أداء جيد"_s << u"done:1,completed:1,DONE:1,pending:1"_s;
        // The best verdict includes 80.0 itself. The status "x" isn't recognised as completed but
        // still counts in the divisor: 4 / 5.
        QTest::newRow("4 of 5")
            << u"done|2026-12-02;done|2026-12-03;done|2026-12-04;done|2026-12-05;x|2026-12-06"_s << current
            << 5 << 0 << 4 << u"80.0"_s << u"أداء ممتاز"_s << u"done:4,x:1"_s;
        QTest::newRow("month start is local midnight")
            << u"done|2026-12-01;done|2026-11-30T23:59:59"_s << current << 1 << 0 << 1 << u"100.0"_s
            << u"أداء ممتاز"_s << u"done:2"_s;
        // The limit itself is inside: 10:00:00 counts and 09:59:59 doesn't. The second date also
        // shows that a space may stand in place of the T.
        QTest::newRow("week start is now minus seven days")
            << u"a|2026-12-07T10:00:00;a|2026-12-07 09:59:59"_s << current << 2 << 1 << 0 << u"0.0"_s
            << u"يحتاج تحسين"_s << u"a:2"_s;
        // Milliseconds must survive parsing: .250 after the week start is inside, and .999 before
        // midnight is still November.
        QTest::newRow("fractions of a second")
            << u"a|2026-12-07T10:00:00.250;a|2026-11-30T23:59:59.999"_s << current << 1 << 1 << 0 << u"0.0"_s
            << u"يحتاج تحسين"_s << u"a:2"_s;
        // 23:30 at -01:00 is 00:30 UTC on 1 December and counts; 00:30 at +01:00 is 23:30 UTC on
        // 30 November and doesn't. Going by the written dates would pick the wrong one.
        QTest::newRow("an offset is converted to local time (UTC here)")
            << u"a|2026-11-30T23:30:00-01:00;a|2026-12-01T00:30:00+01:00"_s << current << 1 << 0 << 0
            << u"0.0"_s << u"يحتاج تحسين"_s << u"a:2"_s;
        // With no appointment in the month the divisor is 1 instead of 0, so the rate is 0 / 1 =
        // 0.0 and not an undefined number.
        QTest::newRow("nothing this month, rate over 1")
            << u"done|2026-10-01"_s << current << 0 << 0 << 0 << u"0.0"_s << u"يحتاج تحسين"_s << u"done:1"_s;
        // Any day selects its month. An earlier month ends where the next begins, so 2 December
        // and 31 October are both left out and the rate is 1 / 1. The distribution still covers
        // all three.
        QTest::newRow("chosen earlier month is bounded")
            << u"done|2026-11-15;pending|2026-12-02;pending|2026-10-31"_s << QDate(2026, 11, 20) << 1 << 0
            << 1 << u"100.0"_s << u"أداء ممتاز"_s << u"done:1,pending:2"_s;
        // Choosing the month of kNow gives the same result as choosing none: February 2027 still
        // counts.
        QTest::newRow("chosen current month is unbounded")
            << u"pending|2027-02-01"_s << QDate(2026, 12, 1) << 1 << 1 << 0 << u"0.0"_s << u"يحتاج تحسين"_s
            << u"pending:1"_s;
    }
    void compute() {
        QFETCH(QString, list);
        QFETCH(QDate, month);
        QFETCH(int, monthCount);
        QFETCH(int, week);
        QFETCH(int, completed);
        QFETCH(QString, rate);
        QFETCH(QString, verdict);
        QFETCH(QString, statusKeys);
        // The check looks for this text in the row's name, so renaming that row would turn the
        // skip off. The other rows use local times and run in any zone.
        if (QByteArray(QTest::currentDataTag()).contains("UTC here") && kNow.offsetFromUtc() != 0)
            QSKIP("the expectation is written for a machine on UTC");
        ReportsSources sources;
        sources.appointments = appointments(list);
        const ReportsData r = DesktopReportsLoader::compute(sources, kNow, month);
        // QCOMPARE needs the same type on both sides, hence the casts of the int columns.
        QCOMPARE(r.monthAppointments, std::int64_t(monthCount));
        QCOMPARE(r.weekAppointments, std::int64_t(week));
        QCOMPARE(r.monthCompleted, std::int64_t(completed));
        QCOMPARE(QString::number(r.completionRate, 'f', 1), rate);
        QCOMPARE(DesktopReportsLoader::completionVerdict(r.completionRate), verdict);
        QCOMPARE(keys(r), statusKeys);
    }

    void distributionHighestFirst() {
        ReportsSources sources;
        // The date "x" is unparsable on purpose: the distribution doesn't depend on dates. First
        // seen are b, a, c, d; sorting by count moves a and c to the front.
        sources.appointments = appointments(u"b|x;a|x;c|x;a|x;c|x;d|x"_s);
        const ReportsData r = DesktopReportsLoader::compute(sources, kNow);
        QStringList rows;
        for (const auto &[key, count] : DesktopReportsLoader::statusRows(r))
            rows << key + QString::number(count);
        // Equal counts keep first-seen order.
        QCOMPARE(rows, (QStringList{u"a2"_s, u"c2"_s, u"b1"_s, u"d1"_s}));
        QCOMPARE(DesktopReportsLoader::statusTotal(r), std::int64_t(6));
    }

    void summaryText() {
        ReportsSources sources;
        // There is no entry for confirmed upcoming appointments, so that line of the text must
        // print 0.
        sources.dashboard = {{u"today_scheduled"_s, 7}, {u"pending_approval"_s, 2}, {u"finished_today"_s, 3}};
        sources.appointments = appointments(u"done|2026-12-10;pending|2026-12-12;done|2026-11-02"_s);
        sources.patients = {patient(1, 0, 0), patient(2, 1, 1)};
        const ReportsData r = DesktopReportsLoader::compute(sources, kNow);
        // The literals join into one string, to which the suffix on the last applies. December
        // holds two appointments, one of them done, hence 50.0%; both also fall in the week.
        QCOMPARE(DesktopReportsLoader::summaryText(r), u"تقرير العيادة\n"
                                                       u"--------------------\n"
                                                       u"مواعيد اليوم: 7\n"
                                                       u"بانتظار الموافقة: 2\n"
                                                       u"قادم ومؤكد: 0\n"
                                                       u"منجز اليوم: 3\n"
                                                       u"مواعيد هذا الأسبوع: 2\n"
                                                       u"مواعيد هذا الشهر: 2\n"
                                                       u"الزيارات المكتملة هذا الشهر: 1\n"
                                                       u"نسبة الإنجاز الشهرية: 50.0%\n"
                                                       u"عدد المرضى: 2\n"_s);
        // Another month is named in its lines.
        const ReportsData november = DesktopReportsLoader::compute(sources, kNow, QDate(2026, 11, 1));
        const QStringList lines = DesktopReportsLoader::summaryText(november).split(u'\n');
        QCOMPARE(lines.size(), 12); // eleven lines, each ending with a line feed
        // The indexes count from the title line at 0. November holds one appointment, and it is
        // done: 1 / 1 = 100.0%.
        QCOMPARE(lines[7], u"مواعيد شهر 2026/11: 1"_s);
        QCOMPARE(lines[8], u"الزيارات المكتملة في شهر 2026/11: 1"_s);
        QCOMPARE(lines[9], u"نسبة الإنجاز لشهر 2026/11: 100.0%"_s);
        // The week is tied to kNow, so choosing another month leaves it at 2.
        QCOMPARE(lines[6], u"مواعيد هذا الأسبوع: 2"_s);
    }

    void topPatients() {
        ReportsSources sources;
        // Sums: 3, 9, 5, 9, 0, 12, 5, 1, 7, 5 — ties stay in server order.
        const QList<std::pair<int, int>> counts{{1, 2}, {4, 5}, {5, 0}, {9, 0}, {0, 0},
                                                {6, 6}, {2, 3}, {1, 0}, {3, 4}, {0, 5}};
        // Ids run from 1 in server order, so the ids in the result show both the ranking and how
        // ties were settled.
        for (int i = 0; i < counts.size(); ++i)
            sources.patients << patient(i + 1, counts[i].first, counts[i].second);
        const ReportsData r = DesktopReportsLoader::compute(sources, kNow);
        QList<std::int64_t> ids;
        for (const DoctorPatientSummary &p : r.topPatients)
            ids << p.id;
        // The list stops at eight: ids 8 and 5, with sums 1 and 0, drop out, while totalPatients
        // still counts all ten.
        QCOMPARE(ids, (QList<std::int64_t>{6, 2, 4, 9, 3, 7, 10, 1}));
        QCOMPARE(r.totalPatients, std::int64_t(10));
    }

    // Counts as large as the server can write: their sum does not fit, yet the ranking holds.
    void topPatientsWithHugeCounts() {
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
        ReportsSources sources;
        // Plain addition would overflow for ids 2, 3 and 4. Wrapped sums would put id 3 first, as
        // the lowest value minus one becomes the highest.
        sources.patients << patient(1, 5, 0) << patient(2, kMax, 1) << patient(3, kMin, -1)
                         << patient(4, kMax, kMax) << patient(5, 0, 0);
        const ReportsData r = DesktopReportsLoader::compute(sources, kNow);
        QList<std::int64_t> ids;
        for (const DoctorPatientSummary &p : r.topPatients)
            ids << p.id;
        // The order fits sums held at the type's limits: ids 2 and 4 both reach the maximum and
        // tie, so 2 stays ahead although its true sum is smaller. Id 3 stays at the minimum, below
        // the zero of id 5.
        QCOMPARE(ids, (QList<std::int64_t>{2, 4, 1, 5, 3}));
    }

    // Rows of the first list come first, followed by those of the second whose id is new. Id 2 is
    // in both and keeps its place and its counts from the first.
    void joinById() {
        const QList<DoctorPatientSummary> joined = DesktopReportsLoader::joinById(
            {patient(4, 1, 0), patient(2, 0, 0)}, {patient(2, 9, 9), patient(7, 0, 0)});
        QList<std::int64_t> ids;
        for (const DoctorPatientSummary &p : joined)
            ids << p.id;
        QCOMPARE(ids, (QList<std::int64_t>{4, 2, 7}));
        QCOMPARE(joined[1].appointmentsCount, std::int64_t(0)); // the first seen row is kept
    }

    // Unlike the profile page's userInitials, this one has a single name and no fallback account,
    // so a name with nothing visible gives the question mark directly.
    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two parts") << u"أحمد علي"_s << u"أع"_s;
        QTest::newRow("three parts") << u"حسين علي المياحي"_s << u"حع"_s;
        QTest::newRow("one part") << u"زينب"_s << u"ز"_s;
        // The no-break space must split words like a plain one, otherwise this name would count as
        // one part and give just ز.
        QTest::newRow("no-break space separates") << u"زينب\u00A0حسن"_s << u"زح"_s;
        // Invisible characters are dropped before the first letters are taken; left in, they would
        // become initials that show nothing.
        QTest::newRow("invisible removed") << u"\u200B\u2060أحمد \uFEFFعلي\u200D"_s << u"أع"_s;
        QTest::newRow("only zero-width") << u"\u200B\u200C\u200D\uFEFF\u2060"_s << u"؟"_s;
        // With the zero-width characters removed a lone space remains, which holds no word and
        // ends like an empty name.
        QTest::newRow("zero-width around spaces") << u"\u200B \u200C"_s << u"؟"_s;
        QTest::newRow("empty") << QString() << u"؟"_s;
        // The emoji and the script capital take two QChars apiece, and both halves must be kept.
        QTest::newRow("surrogate pair kept") << u"😀sad 𝒜bc"_s << u"😀𝒜"_s;
        QTest::newRow("runs of spaces") << u"  a \t\n  b  "_s << u"ab"_s;
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DesktopReportsLoader::initials(name), expected);
    }
};

// The computation needs no widgets or display, so the GUI-less main is enough.
QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
