// The reports page against the simulator: the report from the three reads (both patient scopes),
// the completion ring, the summary on the clipboard, eight ranked rows out of ten patients, a failing
// read with its retry, the latest of two refreshes, and a chosen month.
#include "admin_test_env.h"
#include "core/constants/desktop_theme.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/screens/reports/desktop_reports_screen.h"
#include "qt_charts_platform.h"

#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Holds what one test needs: the chart platform, a simulator with its environment, the screen, and
// a token for the test's own requests. The order of members matters, since they are destroyed from
// last to first: the screen goes before the environment, and `services`, which points to `charts`,
// goes before `charts`.
struct Run {
    // The ring comes from the charts plug-in, as in the program.
    QtChartsPlatform charts;
    PlatformServices services;
    test::AdminEnv env;
    test::DevServer &server = env.server;
    std::unique_ptr<DesktopReportsScreen> screen;
    QByteArray token;

    // The platform is set here, before open() builds the screen, so the screen finds the charts
    // when it draws. Clearing the last message keeps one left by an earlier test from being read
    // as this test's. The token serves get() and the direct POST in latestOfTwoRefreshesIsShown().
    Run() {
        services.charts = &charts;
        setPlatform(&services);
        MessageBar::clearLastShown();
        token = server
                    .loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                QString::fromLatin1(test::DevServer::doctorPassword))
                    .toUtf8();
    }
    // The platform pointer refers to `services` in this object and would dangle for the next user
    // if it were left set.
    ~Run() { setPlatform(nullptr); }
    // The first load starts from here with no further call, so faults and a cleared log must be in
    // place before it.
    void open() {
        screen = std::make_unique<DesktopReportsScreen>();
        screen->resize(1280, 900);
        screen->show();
    }
    // True means that loading has ended, not that it went well: a failed load settles too, so the
    // tests check shownPage() next.
    bool settle() {
        return test::settled([&] { return screen && !screen->isLoading(); }, 15000);
    }
    // Asks the server directly, past the screen, for values to compare with. The answer must be
    // JSON, as the parse result is used unchecked.
    Json get(const QString &path) {
        return *parseJson(server.request("GET", u"/api/v1/"_s + path, {}, token).second);
    }
    // Lists the logged requests as "METHOD path?query". The question mark is added even without a
    // query, so a plain read ends in "?". Sorting makes the comparison independent of the order in
    // which parallel reads arrive.
    QStringList calls() {
        QStringList out;
        for (const Json &entry : server.log())
            out << jsonText(entry, "method") + u' ' + jsonText(entry, "path") + u'?' +
                       jsonText(entry, "query");
        out.sort();
        return out;
    }
};

// Builds a patients answer with ids from 101 up. The counts repeat with i % 4 and i % 3, which
// gives equal sums for several patients and so tests the order of ties. Patient 7 has 3
// appointments and 1 visit, sum 4, the same as patient 2 with 2 and 2.
Json patientsBody(int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        Json p = Json::object();
        p["id"] = 100 + i;
        p["name"] = toStd(u"مريض رقم "_s + QString::number(i));
        p["phone"] = toStd(u"0770000%1"_s.arg(100 + i));
        p["appointments_count"] = i % 4;
        p["visits_count"] = i % 3;
        p["prescriptions_count"] = 1;
        list.push_back(p);
    }
    Json body = Json::object();
    body["success"] = true;
    body["data"] = list;
    return body;
}

} // namespace

class TestReportsScreen : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this once before the first test, so every screen is built with the theme in
    // place.
    void initTestCase() { DesktopTheme::apply(*qApp); }

    // The expected totals are read from the same server just before the screen opens, so the test
    // holds for whatever the simulator has seeded.
    void reportFromTheSimulator() {
        Run run;
        const Json all = run.get(u"doctor/patients?scope=all"_s);
        const Json dashboard = run.get(u"doctor/dashboard"_s);
        // Drops the two reads above, leaving the screen's own requests for the comparison with
        // calls().
        run.server.clearLog();
        run.open();
        QVERIFY(run.settle());
        QCOMPARE(run.screen->shownPage(), int(DesktopReportsScreen::reportPage));
        // Both scopes: "active" alone is only today's queue.
        QCOMPARE(run.calls(),
                 (QStringList{u"GET /api/v1/doctor/appointments?"_s, u"GET /api/v1/doctor/dashboard?"_s,
                              u"GET /api/v1/doctor/patients?scope=active"_s,
                              u"GET /api/v1/doctor/patients?scope=archive"_s}));
        const ReportsData &r = *run.screen->report();
        // The active and archived lists, read separately and joined, must come to as many patients
        // as one read with scope=all.
        QCOMPARE(r.totalPatients, std::int64_t(jsonAt(all, "data").size()));
        QCOMPARE(r.todayScheduled, _jsonInt(jsonAt(jsonAt(dashboard, "data"), "today_scheduled")));
        QVERIFY(r.monthAppointments > 0);
        // Without this check the comparison of distribution rows below could pass as 0 equals 0.
        QVERIFY(!r.statusCounts.isEmpty());
        // The table stops at eight rows, and fewer patients give fewer rows: 5 patients fill 5, 30
        // fill 8.
        QCOMPARE(run.screen->topPatientsTable()->rowCount(), int(std::min<std::int64_t>(8, r.totalPatients)));
        QCOMPARE(run.screen->distributionRows().size(), r.statusCounts.size());

        // The ring: a two-slice donut filled to the rate, no legend, no animation.
        auto *ring = qobject_cast<CompletionRingChart *>(run.screen->completionRing());
        // The cast gives null for a missing ring or another kind of widget; the test stops here
        // before the ring is used.
        QVERIFY(ring);
        QPieSeries *series = ring->series();
        QCOMPARE(series->count(), 2);
        QVERIFY(series->holeSize() > 0);
        // The first slice is the rate held within 0 to 100 and the second is the rest: a rate of
        // 62.5 gives slices of 62.5 and 37.5.
        QCOMPARE(series->slices().at(0)->value(), std::clamp(r.completionRate, 0.0, 100.0));
        QCOMPARE(series->slices().at(0)->value() + series->slices().at(1)->value(), 100.0);
        QVERIFY(!ring->chart()->legend()->isVisible());
        QCOMPARE(ring->chart()->animationOptions(), QChart::NoAnimation);
        // One decimal, rounded: a rate of 66.67 reads "66.7%".
        QCOMPARE(run.screen->completionText()->text(), QString::number(r.completionRate, 'f', 1) + u'%');

        // The summary on the clipboard.
        QVERIFY(run.screen->copyButton()->isEnabled());
        // The copy is done within the click, so the clipboard and the message are read straight
        // after it without waiting.
        QTest::mouseClick(run.screen->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), DesktopReportsLoader::summaryText(r));
        // The expected text above is computed, so this line pins the heading itself and would
        // catch a change in summaryText() that the comparison alone would let through.
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(u"تقرير العيادة\n"_s));
        QCOMPARE(MessageBar::lastShown()->text, u"تم نسخ ملخص التقرير إلى الحافظة"_s);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::success);
    }

    // The fault hook also serves as a source of made-up answers: with status 200 it replaces the
    // next two GETs of the patients path, one for each scope.
    void tenPatientsGiveEightRankedRows() {
        Run run;
        // Both scopes answer the same ten patients; joined by id they stay ten.
        run.server.failNext(u"doctor/patients"_s, 2, 200, patientsBody(10), u"GET"_s);
        run.open();
        QVERIFY(run.settle());
        QCOMPARE(run.screen->report()->totalPatients, std::int64_t(10));
        QTableWidget *table = run.screen->topPatientsTable();
        QCOMPARE(table->rowCount(), 8);
        // Sums (i % 4 + i % 3): 2 and 7 → 4; 3, 5, 10 → 3; 1, 6, 8 → 2; 4, 9 → 1. Highest first, ties in
        // server order.
        QStringList names;
        // The name cell holds the initials, two spaces, then the name. Splitting at two spaces
        // keeps the single spaces inside the name, so "مر  مريض رقم 2" gives "مريض رقم 2".
        for (int row = 0; row < table->rowCount(); ++row)
            names << table->item(row, 1)->text().section(u"  "_s, 1);
        // These four cover the whole first tie (2 before 7) and the start of the second (3 before
        // 5).
        QCOMPARE(names.mid(0, 4),
                 (QStringList{u"مريض رقم 2"_s, u"مريض رقم 7"_s, u"مريض رقم 3"_s, u"مريض رقم 5"_s}));
        QCOMPARE(table->item(0, 1)->text(), u"مر  مريض رقم 2"_s);
        // Places 6 to 8 go to patients 1, 6 and 8 with sum 2, so 8 comes last and patients 4 and 9
        // with sum 1 are cut off.
        QCOMPARE(names.last(), u"مريض رقم 8"_s);
        // The rank column counts from 1, so row index 3 shows 4.
        QCOMPARE(table->item(3, 0)->text(), u"4"_s);
        QCOMPARE(table->item(0, 5)->text(), u"—"_s);
        // This is the prescriptions count. Patient 2 has 2 appointments and 2 visits, so a mix-up
        // of columns would show 2 here.
        QCOMPARE(table->item(0, 4)->text(), u"1"_s);
    }

    void noChartLibraryLeavesTheRateAsText() {
        Run run;
        // The platform was given a pointer to `services`, so this change still takes effect,
        // provided it comes before open().
        run.services.charts = nullptr;
        run.open();
        QVERIFY(run.settle());
        QCOMPARE(run.screen->completionRing(), nullptr);
        QCOMPARE(run.screen->completionText()->text(),
                 QString::number(run.screen->report()->completionRate, 'f', 1) + u'%');
        // The verdict beside the rate must not depend on the ring being there.
        QVERIFY(!run.screen->completionVerdict()->text().isEmpty());
    }

    // Any failing read gives the panel; "إعادة المحاولة" starts over.
    void failingReadAndRetry_data() {
        // Qt Test calls this function first and then runs failingReadAndRetry() once for each row,
        // with a new Run each time.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("appointments 500")
            << u"doctor/appointments"_s << 500
            << QByteArray(R"({"success":false,"message":"عطل مؤقت في الخادم"})");
        QTest::newRow("dashboard HTML 502")
            << u"doctor/dashboard"_s << 502 << QByteArray("<html>Bad Gateway</html>");
        // A success status is not enough: a body that is not JSON counts as a failed read.
        QTest::newRow("dashboard non-JSON 200") << u"doctor/dashboard"_s << 200 << QByteArray("not json");
        // Valid JSON of the wrong shape fails as well, since the appointments must come as a list.
        QTest::newRow("appointments data as object")
            << u"doctor/appointments"_s << 200 << QByteArray(R"({"data":{"a":1}})");
        QTest::newRow("patients 401")
            << u"doctor/patients"_s << 401 << QByteArray(R"({"message":"Unauthenticated."})");
    }
    void failingReadAndRetry() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Run run;
        // The type follows the first character of the body: "{" is sent as JSON, while the page
        // and the plain "not json" both go out as text/html.
        const QString type = body.startsWith('{') ? u"application/json"_s : u"text/html"_s;
        // Three failures are more than one load uses up on a path, even for patients, which is
        // read once per scope.
        run.server.failNextRaw(path, 3, status, body, type);
        run.open();
        QVERIFY(run.settle());
        QCOMPARE(run.screen->shownPage(), int(DesktopReportsScreen::errorPage));
        QVERIFY(!run.screen->report());
        QVERIFY(!run.screen->errorText()->text().isEmpty());
        // The 500 row checks the server's own message; for the other rows any non-empty text will
        // do.
        if (status == 500)
            QVERIFY(run.screen->errorText()->text().contains(u"عطل مؤقت في الخادم"_s));
        QCOMPARE(run.screen->retryButton()->text(), u"إعادة المحاولة"_s);
        QVERIFY(!run.screen->copyButton()->isEnabled());

        // A load may leave some of the three failures unused, and the retry would run into them.
        run.server.clearFaults();
        // The 401 row had its session refused, so the test signs in again before the retry; the
        // other rows do the same for simplicity of the sequence.
        run.env.signIn(test::DevServer::doctorPhone, test::DevServer::doctorPassword);
        QTest::mouseClick(run.screen->retryButton(), Qt::LeftButton);
        QVERIFY(run.settle());
        QCOMPARE(run.screen->shownPage(), int(DesktopReportsScreen::reportPage));
        QVERIFY(run.screen->report());
        QVERIFY(run.screen->copyButton()->isEnabled());
    }

    // A refresh keeps the report on screen; of two overlapping computations the second is shown and
    // the first one's late answer dropped.
    void latestOfTwoRefreshesIsShown() {
        Run run;
        run.open();
        QVERIFY(run.settle());
        const std::int64_t before = run.screen->report()->totalPatients;
        int renders = 0;
        // Connected after the first load has settled, so the first report is not counted.
        connect(run.screen.get(), &DesktopReportsScreen::rendered, run.screen.get(), [&] { ++renders; });

        // Only the dashboard is slow. The first computation therefore gets its lists at once,
        // without the new patient, and stays unfinished for 1.5 seconds.
        run.server.setLatency(1500, u"doctor/dashboard"_s);
        run.server.clearLog();
        // Called directly because the refresh button is disabled during loading, which would rule
        // out a second, overlapping refresh by click.
        run.screen->_refresh();
        QVERIFY(run.screen->isLoading());
        QCOMPARE(run.screen->shownPage(), int(DesktopReportsScreen::reportPage)); // previous report kept
        QVERIFY(!run.screen->refreshButton()->isEnabled());
        // All four reads of the first refresh must have reached the server before the delay is
        // lifted and the patient added; otherwise a late one could be answered from the new state.
        QVERIFY(test::waitUntil([&] { return run.calls().size() == 4; }, 5000));

        // The clinic changes: a new patient, seen only by the second computation.
        run.server.setLatency(0);
        const auto created =
            run.server.request("POST", u"/api/v1/doctor/patients"_s,
                               QByteArray(R"({"name":"مريضة جديدة","phone":"07801112233"})"), run.token);
        QCOMPARE(created.first, 201);
        run.screen->_refresh();
        // Loading ends with the latest computation, even though the first may still be waiting for
        // its dashboard answer.
        QVERIFY(test::waitUntil([&] { return !run.screen->isLoading(); }, 5000));
        QCOMPARE(run.screen->report()->totalPatients, before + 1);
        const int rendersAfterSecond = renders;

        // The first answer arrives late and changes nothing.
        QTest::qWait(1800);
        // The wait of 1800 ms is longer than the 1500 ms delay, which began before the second
        // refresh, so the first dashboard answer is due by now.
        QCOMPARE(run.screen->report()->totalPatients, before + 1);
        // The signal count also catches a redraw that happens to show the same total.
        QCOMPARE(renders, rendersAfterSecond);
        QVERIFY(run.screen->refreshButton()->isEnabled());
    }

    // Another month from the same lists: no new read, the month named.
    void chosenMonth() {
        Run run;
        run.open();
        QVERIFY(run.settle());
        QComboBox *picker = run.screen->monthPicker();
        const QDate today = QDate::currentDate();
        // The picker stores each month as the date of its first day.
        QCOMPARE(picker->currentData().toDate(), QDate(today.year(), today.month(), 1));
        QVERIFY(run.screen->report()->currentMonth);
        run.server.clearLog();
        // Index 1 is the month before the current one. The report is recomputed within this call,
        // so it is read on the next line without waiting.
        picker->setCurrentIndex(1);
        const ReportsData &r = *run.screen->report();
        QVERIFY(!r.currentMonth);
        // addMonths() also crosses the year: the first of January becomes the first of December of
        // the year before.
        QCOMPARE(r.month, QDate(today.year(), today.month(), 1).addMonths(-1));
        QVERIFY(r.monthAppointments > 0); // the simulator seeds last month too
        QCOMPARE(run.server.log().size(), std::size_t(0));
        const QString summary = DesktopReportsLoader::summaryText(r);
        QVERIFY(summary.contains(u"مواعيد شهر "_s + DesktopReportsLoader::monthName(r.month) + u": "_s));
    }
};

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestReportsScreen)
#include "tst_reports_screen_e2e.moc"
