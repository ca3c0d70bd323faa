// The dashboard's rules without widgets: the number reading rules, the figures composed from the
// four answers, the rating row, the time texts, the tip of the day, the support links and the
// dashboard read of the doctor repository.
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/repository/desktop_dashboard_loader.h"
#include "features/doctors/doctor_repository.h"

#include <QTest>

#include <limits>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// For literals known to be valid JSON: the parse result is dereferenced without a check.
Json json(const char *text) {
    return *parseJson(QByteArray(text));
}

} // namespace

class TestDashboard : public QObject {
    Q_OBJECT
  private slots:
    // The keys are tried in the order patients_count, total_patients, patients.
    void pickInteger_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("first key") << QByteArray(R"({"patients_count":7,"total_patients":40})") << qint64(7);
        // A key that is present decides even when it holds null, so this gives 0 and not 40. Only
        // an absent key lets the search go on, as in the next row.
        QTest::newRow("null first key decides")
            << QByteArray(R"({"patients_count":null,"total_patients":40})") << qint64(0);
        QTest::newRow("later key when earlier absent") << QByteArray(R"({"patients":12})") << qint64(12);
        // Numbers sent as text count too, with the blanks around them removed.
        QTest::newRow("text form") << QByteArray(R"({"total_patients":" 31 "})") << qint64(31);
        // The fraction is cut off, not rounded: 9.9 gives 9.
        QTest::newRow("real truncated") << QByteArray(R"({"patients_count":9.9})") << qint64(9);
        QTest::newRow("unparsable text") << QByteArray(R"({"patients_count":"x"})") << qint64(0);
        QTest::newRow("no key") << QByteArray(R"({"other":5})") << qint64(0);
        // A value that is no object reads as 0 instead of raising an error.
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << qint64(0);
    }
    void pickInteger() {
        QFETCH(QByteArray, object);
        QFETCH(qint64, expected);
        // The cast gives both sides one type for QCOMPARE, as std::int64_t and qint64 are
        // different types on some platforms.
        QCOMPARE(qint64(DesktopDashboardLoader::pickInteger(
                     *parseJson(object), {"patients_count", "total_patients", "patients"})),
                 expected);
    }

    // Across several sources the rule is stricter: a source wins only with a number above 0,
    // otherwise the next one is asked, and 0 is the result when none qualifies.
    void pickIntegerInSources_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("first source above 0")
            << QByteArray(R"({"a":3})") << QByteArray(R"({"a":9})") << qint64(3);
        QTest::newRow("zero falls through")
            << QByteArray(R"({"a":0})") << QByteArray(R"({"b":9})") << qint64(9);
        // Inside the first source the null under "a" decides, so its "b":4 is never reached. That
        // source counts as 0 and the second one gives 9.
        QTest::newRow("null falls through")
            << QByteArray(R"({"a":null,"b":4})") << QByteArray(R"({"b":9})") << qint64(9);
        // The -2 is passed over and the second source is empty, so the result is 0 and the
        // negative number does not come through.
        QTest::newRow("negative falls through")
            << QByteArray(R"({"a":-2})") << QByteArray(R"({})") << qint64(0);
        QTest::newRow("none") << QByteArray(R"({})") << QByteArray(R"({})") << qint64(0);
    }
    void pickIntegerInSources() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(qint64, expected);
        const Json a = *parseJson(first);
        const Json b = *parseJson(second);
        // The sources are passed as pointers, so both values have to stay alive during the call.
        QCOMPARE(qint64(DesktopDashboardLoader::pickIntegerInSources({&a, &b}, {"a", "b"})), expected);
    }

    // The rating as read, shown with one decimal, the filled stars and the verdict.
    void rating_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stars");
        QTest::addColumn<QString>("verdict");
        // No rating reads as 0, which has its own text, stars and verdict and is no error.
        QTest::newRow("absent") << QByteArray(R"({})") << u"0.0"_s << 0 << u"ابدأ الآن"_s;
        // The text and the stars round the same number separately: 4.45 is written as 4.5, but as
        // a whole number it is 4. The verdict follows the number as read, so it stays below the
        // top one.
        QTest::newRow("4.45") << QByteArray(R"({"rating":4.45})") << u"4.5"_s << 4 << u"جيد جداً"_s;
        QTest::newRow("4.5 half away from zero")
            << QByteArray(R"({"rating":4.5})") << u"4.5"_s << 5 << u"ممتاز ✨"_s;
        // Rounding half to even would give 2 stars here. The verdict is not taken from the stars:
        // 2.5 and 3.0 both fill three, but 2.5 gets the lowest verdict and 3.0 the next one up.
        QTest::newRow("2.5 half away from zero")
            << QByteArray(R"({"rating":2.5})") << u"2.5"_s << 3 << u"ابدأ الآن"_s;
        QTest::newRow("3.0") << QByteArray(R"({"rating":3})") << u"3.0"_s << 3 << u"جيد"_s;
        // The second key is used because the first is absent, and its text form is read as a
        // number.
        QTest::newRow("second key, text")
            << QByteArray(R"({"average_rating":"4.2"})") << u"4.2"_s << 4 << u"جيد جداً"_s;
        // As with the counts, a null under the first key ends the search, so the 5 is not used.
        QTest::newRow("first key decides, null")
            << QByteArray(R"({"rating":null,"average_rating":5})") << u"0.0"_s << 0 << u"ابدأ الآن"_s;
        // These words convert to real non-finite doubles, so a successful conversion alone is not
        // enough; they have to be turned into 0 afterwards.
        QTest::newRow("NaN text") << QByteArray(R"({"rating":"NaN"})") << u"0.0"_s << 0 << u"ابدأ الآن"_s;
        QTest::newRow("inf text") << QByteArray(R"({"rating":"inf"})") << u"0.0"_s << 0 << u"ابدأ الآن"_s;
        // Only the stars are clamped, to 5. The text shows the number in full, about 300 digits,
        // so the expected text is built with the same formatting.
        QTest::newRow("huge finite clamps")
            << QByteArray(R"({"rating":1e300})") << QString::number(1e300, 'f', 1) << 5 << u"ممتاز ✨"_s;
        // Stars stop at 0, while the text keeps the sign and the value.
        QTest::newRow("negative clamps")
            << QByteArray(R"({"rating":-3})") << u"-3.0"_s << 0 << u"ابدأ الآن"_s;
    }
    void rating() {
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        QFETCH(int, stars);
        QFETCH(QString, verdict);
        const std::optional<Json> parsed = parseJson(data);
        QVERIFY(parsed);
        // The rating is read once, and the text, the stars and the verdict are each derived from
        // that same number.
        const double r = DesktopDashboardLoader::pickReal(*parsed);
        QCOMPARE(DesktopDashboardLoader::ratingText(r), text);
        QCOMPARE(DesktopDashboardLoader::filledStars(r), stars);
        QCOMPARE(DesktopDashboardLoader::ratingVerdict(r), verdict);
    }

    // Non-finite numbers, which a JSON text cannot carry (1e999 does not parse) but a value can.
    void nonFiniteRating() {
        for (const double r :
             {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::quiet_NaN()}) {
            Json data = Json::object();
            // The value is put straight into the object, going round the parser, which would
            // refuse it.
            data["rating"] = r;
            const double read = DesktopDashboardLoader::pickReal(data);
            QCOMPARE(DesktopDashboardLoader::ratingText(read), u"0.0"_s);
            // Turning infinity or NaN into a whole number has no defined result in C++, so the
            // value must already be 0 when the stars are counted.
            QCOMPARE(DesktopDashboardLoader::filledStars(read), 0);
            QCOMPARE(DesktopDashboardLoader::ratingVerdict(read), u"ابدأ الآن"_s);
        }
        QVERIFY(!parseJson(QByteArray(R"({"rating":1e999})")));
    }

    // The greeting changes at 5, 12, 17 and 22 o'clock. The rows sit on both sides of these hours,
    // and their dates cover the seven days of the week.
    void greetingAndWeekday_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("greeting");
        QTest::addColumn<QString>("weekday");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("date");
        const auto at = [](int y, int m, int d, int h, int min, int s) {
            return QDateTime(QDate(y, m, d), QTime(h, min, s));
        };
        // The last second before 5 still belongs to the night, the same greeting as from 22:00 on.
        QTest::newRow("Mon 04:59") << at(2026, 12, 14, 4, 59, 59) << u"ليلة سعيدة"_s << u"الإثنين"_s
                                   << u"04:59:59"_s << u"2026/12/14"_s;
        QTest::newRow("Tue 05:00") << at(2026, 12, 15, 5, 0, 0) << u"صباح الخير"_s << u"الثلاثاء"_s
                                   << u"05:00:00"_s << u"2026/12/15"_s;
        QTest::newRow("Wed 11:59") << at(2026, 12, 16, 11, 59, 0) << u"صباح الخير"_s << u"الأربعاء"_s
                                   << u"11:59:00"_s << u"2026/12/16"_s;
        QTest::newRow("Thu 12:00") << at(2026, 12, 17, 12, 0, 0) << u"مساء الخير"_s << u"الخميس"_s
                                   << u"12:00:00"_s << u"2026/12/17"_s;
        QTest::newRow("Fri 16:59") << at(2026, 12, 18, 16, 59, 0) << u"مساء الخير"_s << u"الجمعة"_s
                                   << u"16:59:00"_s << u"2026/12/18"_s;
        QTest::newRow("Sat 17:00") << at(2026, 12, 19, 17, 0, 0) << u"مساء النور"_s << u"السبت"_s
                                   << u"17:00:00"_s << u"2026/12/19"_s;
        QTest::newRow("Sun 21:59") << at(2026, 12, 20, 21, 59, 0) << u"مساء النور"_s << u"الأحد"_s
                                   << u"21:59:00"_s << u"2026/12/20"_s;
        // One-digit month, day and second show the padding in the date and the clock.
        QTest::newRow("Sun 22:00") << at(2027, 1, 3, 22, 0, 7) << u"ليلة سعيدة"_s << u"الأحد"_s
                                   << u"22:00:07"_s << u"2027/01/03"_s;
    }
    void greetingAndWeekday() {
        QFETCH(QDateTime, at);
        QFETCH(QString, greeting);
        QFETCH(QString, weekday);
        QFETCH(QString, clock);
        QFETCH(QString, date);
        // The greeting takes only the hour, so 04:59:59 and 04:00 are the same to it.
        QCOMPARE(DesktopDashboardLoader::greeting(at.time().hour()), greeting);
        QCOMPARE(DesktopDashboardLoader::weekdayName(at.date()), weekday);
        QCOMPARE(DesktopDashboardLoader::clockText(at.time()), clock);
        QCOMPARE(DesktopDashboardLoader::dateText(at.date()), date);
    }

    // The generator seeded with the day: the first value is 48271 × day, so the tip cycles by day.
    void tipByDay_data() {
        // 48271 leaves 1 when divided by 3, so 48271 × day leaves the same remainder as the day
        // itself. The expected titles follow that: days 1 and 31 leave 1, days 2 and 14 leave 2,
        // days 3 and 30 leave 0.
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("title");
        QTest::newRow("1") << 1 << u"هل تعلم؟"_s;
        QTest::newRow("2") << 2 << u"استفد أكثر"_s;
        QTest::newRow("3") << 3 << u"نصيحة اليوم"_s;
        QTest::newRow("14") << 14 << u"استفد أكثر"_s;
        QTest::newRow("30") << 30 << u"نصيحة اليوم"_s;
        QTest::newRow("31") << 31 << u"هل تعلم؟"_s;
    }
    void tipByDay() {
        QFETCH(int, day);
        QFETCH(QString, title);
        // The tip depends on the day of the month alone. The title is checked for January 2026,
        // and the text is then compared with the same day in another month and year.
        const DesktopDashboardTip morning = DesktopDashboardLoader::tipOfDay(QDate(2026, 1, day));
        QCOMPARE(morning.title, title);
        // The same all day and in any month.
        QCOMPARE(DesktopDashboardLoader::tipOfDay(QDate(2027, 3, day)).text, morning.text);
    }

    void internationalNumber_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("expected");
        // Only the digits are kept, 07701234567, and the leading 0 is then replaced by 964.
        QTest::newRow("local") << u"0770 123 4567"_s << u"9647701234567"_s;
        // The plus sign and the blanks drop out, and as the digits do not start with 0 nothing is
        // put in front; the country code is not doubled.
        QTest::newRow("already international") << u"+964 770 123 4567"_s << u"9647701234567"_s;
        // 077012345 becomes 96477012345. The length of the number is not checked.
        QTest::newRow("punctuation") << u"(0770)-123.45"_s << u"96477012345"_s;
        // A single 0 is left alone, as nothing would follow the country code.
        QTest::newRow("lone zero") << u"0"_s << u"0"_s;
        // Without a leading 0 the number is taken as it is; no country code is guessed.
        QTest::newRow("no leading zero") << u"7701234567"_s << u"7701234567"_s;
        QTest::newRow("no digits") << u"abc"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void internationalNumber() {
        QFETCH(QString, phone);
        QFETCH(QString, expected);
        QCOMPARE(DesktopDashboardLoader::internationalNumber(phone), expected);
    }

    void supportLinks() {
        using C = DashboardSupportCard;
        // Turns a missing link into the word "none", so that both outcomes can be compared as
        // text.
        const auto link = [](C card, const QString &phone, const QString &handle) {
            const std::optional<QUrl> url = DesktopDashboardLoader::supportLink(card, phone, handle);
            return url ? url->toString() : u"none"_s;
        };
        // The phone link keeps the local form and only loses its blanks, while the WhatsApp link
        // below needs the international number.
        QCOMPARE(link(C::technical, u"0770 123 4567"_s, {}), u"tel:07701234567"_s);
        // The handle's leading @ is not part of the address and is removed, as are blanks around
        // the handle in the next check.
        QCOMPARE(link(C::inquiry, {}, u"@zan_support"_s), u"https://t.me/zan_support"_s);
        QCOMPARE(link(C::inquiry, {}, u" zan "_s), u"https://t.me/zan"_s);
        QCOMPARE(link(C::whatsApp, u"0770 123 4567"_s, {}), u"https://wa.me/9647701234567"_s);
        // Empty settings: nothing to open.
        QCOMPARE(link(C::technical, u"  "_s, {}), u"none"_s);
        // A lone @ leaves an empty handle, which counts as not set.
        QCOMPARE(link(C::inquiry, {}, u"@"_s), u"none"_s);
        QCOMPARE(link(C::whatsApp, {}, {}), u"none"_s);
        // This card has no link even when both settings are filled in.
        QCOMPARE(link(C::none, u"0770"_s, u"x"_s), u"none"_s);
    }

    // The figures from the four answers; an absent answer is a failed read.
    void compose() {
        // A fixed day is passed in, so the count of today's appointments does not depend on when
        // the test runs.
        const QDate today(2026, 12, 14);
        // The dashboard answer has figures on two levels: some inside data, and the system totals
        // beside it. Its own count for today is 0, which is not enough to settle the figure.
        const Json dashboard = json(R"({"data":{"today_appointments":0,"patients_count":null,
            "total_patients":40,"rating":4.45},"total_system_patients":1200,"total_doctors":"31"})");
        // Both names could stand for the waiting patients; "waiting" is expected to win, so the
        // figure is 3 and not 6.
        const Json stats = json(R"({"data":{"queue":6,"waiting":3}})");
        const Json unread = json(R"({"data":{"count":"2"}})");
        // Three entries fall on the 14th: a plain date, one with a time, and one with a T and
        // blanks around it. The day before, the day after, the unreadable date, the empty object
        // and the text are skipped without an error.
        const Json appointments = json(R"({"data":[{"appointment_date":"2026-12-14"},
            {"appointment_date":"2026-12-14 09:30:00"},{"appointment_date":" 2026-12-14T18:00:00 "},
            {"appointment_date":"2026-12-13"},{"appointment_date":"2026-12-15T00:00:00"},
            {"appointment_date":"garbage"},{},"not an object"]})");
        // A count of 0 makes the list necessary, and compose then takes the figure from it.
        QVERIFY(DesktopDashboardLoader::needsAppointmentsList(dashboard));
        const DesktopDashboardData d =
            DesktopDashboardLoader::compose(dashboard, stats, unread, appointments, today);
        QCOMPARE(d.todayAppointments, std::int64_t(3)); // only those dated today
        QCOMPARE(d.patients, std::int64_t(0));          // the null first key decides
        QCOMPARE(d.waiting, std::int64_t(3));
        QCOMPARE(d.unreadNotifications, std::int64_t(2));
        QCOMPARE(d.rating, 4.45);
        QCOMPARE(d.systemPatients, std::int64_t(1200)); // from the top level
        QCOMPARE(d.subscribedDoctors, std::int64_t(31));

        // The dashboard's own count wins and the list is not needed.
        const Json counted = json(R"({"data":{"appointments_today":5}})");
        // A count above 0 settles the question, so the list need not be fetched.
        QVERIFY(!DesktopDashboardLoader::needsAppointmentsList(counted));
        // The list is handed over all the same and holds three entries for today; 5 shows that the
        // dashboard's count goes first. The empty braces stand for reads that failed.
        QCOMPARE(DesktopDashboardLoader::compose(counted, {}, {}, appointments, today).todayAppointments,
                 std::int64_t(5));

        // Every read failed; odd shapes read as empty.
        QCOMPARE(DesktopDashboardLoader::compose({}, {}, {}, {}, today), DesktopDashboardData{});
        // The two odd shapes are an object whose data is a list and an answer that is just text.
        // Each figure falls back to its default, and compose raises no error.
        const Json list = json(R"({"data":[1,2]})");
        const Json text = Json("<html>502</html>");
        QCOMPARE(DesktopDashboardLoader::compose(text, list, text, list, today), DesktopDashboardData{});
        // A failed dashboard read also calls for the list, so today's appointments can still be
        // counted.
        QVERIFY(DesktopDashboardLoader::needsAppointmentsList(std::nullopt));
    }

    void readDashboard() {
        // The result has four fixed keys whatever the answer holds: the missing approved_upcoming
        // is filled with 0 and "extra" is left out. Text is read as a number and 2.7 is cut to 2.
        const DoctorDashboardCounts full = DoctorRepository::readDashboard(
            json(R"({"data":{"finished_today":"4","today_scheduled":9,"pending_approval":2.7,"extra":1}})"));
        // The keys come out in alphabetical order, not in the order of the answer.
        QCOMPARE(full.keys(), (QStringList{u"approved_upcoming"_s, u"finished_today"_s, u"pending_approval"_s,
                                           u"today_scheduled"_s}));
        QCOMPARE(full.value(u"today_scheduled"_s), std::int64_t(9));
        QCOMPARE(full.value(u"pending_approval"_s), std::int64_t(2));
        QCOMPARE(full.value(u"approved_upcoming"_s), std::int64_t(0));
        QCOMPARE(full.value(u"finished_today"_s), std::int64_t(4));
        // The outer object is there but data is missing or of the wrong kind. That counts as an
        // empty dashboard: four zeros and no exception.
        for (const char *body : {R"({"data":[]})", R"({"data":null})", R"({})", R"({"data":"x"})"}) {
            const DoctorDashboardCounts zeros = DoctorRepository::readDashboard(json(body));
            QCOMPARE(zeros.size(), 4);
            for (const std::int64_t v : zeros)
                QCOMPARE(v, std::int64_t(0));
        }
        // Here the answer itself is not an object, and this is treated as a failed read: it
        // throws, so the caller can tell it from a dashboard full of zeros.
        for (const Json &bad : {json("[]"), Json("text"), Json(nullptr), Json(3)})
            QVERIFY_THROWS_EXCEPTION(AppException, DoctorRepository::readDashboard(bad));
    }
};

QTEST_GUILESS_MAIN(TestDashboard)
#include "tst_dashboard.moc"
