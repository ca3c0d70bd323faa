// The reports page on a clinic of 5,000 patients and 20,000 appointments: from `_refresh` to the
// report painted (the top-patients table's paint after the page rendered the new report), against
// the same GETs sent together through a plain QNetworkAccessManager with each body parsed by
// Json::parse. Rounds alternate; each side's value is the median of its rounds.
#include "bench_support.h"
#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/reports/desktop_reports_screen.h"
#include "platform/platform_services.h"
#include "qt_charts_platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRounds = 7;

using velmora::bench::median;

// The same reads as the page, sent together; each body parsed when it arrives.
double plainReads(QNetworkAccessManager &nam, const QString &apiBase, const QByteArray &token, bool &ok) {
    const QStringList paths{u"doctor/dashboard"_s, u"doctor/appointments"_s,
                            u"doctor/patients?scope=active"_s, u"doctor/patients?scope=archive"_s};
    QElapsedTimer timer;
    timer.start();
    int pending = int(paths.size());
    QEventLoop loop;
    for (const QString &path : paths) {
        QNetworkRequest request(QUrl(apiBase + path));
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply *reply = nam.get(request);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            const QByteArray bytes = reply->readAll();
            const Json parsed =
                Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            ok = ok && !parsed.is_discarded() && reply->error() == QNetworkReply::NoError;
            reply->deleteLater();
            if (--pending == 0)
                loop.quit();
        });
    }
    loop.exec();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    DesktopTheme::apply(app);
    // The page draws its ring, as in the program.
    QtChartsPlatform charts;
    PlatformServices services;
    services.charts = &charts;
    setPlatform(&services);
    bench::Simulator server;
    if (!server.start(QStringLiteral(VELMORA_DEVSERVER_BIN),
                      {u"--seed-patients"_s, u"5000"_s, u"--seed-appointments"_s, u"20000"_s})) {
        std::printf("reports_load: could not measure (%s)\n", qPrintable(server.errorText()));
        return 1;
    }
    const QString apiBase = server.apiBase();
    const QByteArray token = server.signIn("07700000001", "doctor123");
    QNetworkAccessManager nam;

    // The module's registrations (the page takes its repositories from them), with the settings in a
    // temporary folder and the API on the simulator.
    QTemporaryDir dir;
    setupServiceLocator();
    bench::registerStorage(dir.path(), token);
    sl().registerInstance(std::make_unique<ApiClient>(sl().get<StorageService>(), apiBase));

    auto screen = std::make_unique<DesktopReportsScreen>();
    screen->resize(1280, 900);
    screen->show();
    const auto waitLoaded = [&] {
        bench::waitUntil([&] { return !screen->isLoading(); }, 60000);
        return !screen->isLoading() && screen->report();
    };
    if (!waitLoaded()) {
        std::printf("reports_load: could not measure (the report did not load)\n");
        return 1;
    }
    std::fprintf(stderr, "%lld patients, %lld appointments in the month\n",
                 static_cast<long long>(screen->report()->totalPatients),
                 static_cast<long long>(screen->report()->monthAppointments));

    bench::PaintWatch watch(screen->topPatientsTable()->viewport());
    std::vector<double> page;
    std::vector<double> plain;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        watch.reset();
        screen->_refresh();
        const bool loaded = waitLoaded();
        if (loaded)
            bench::waitUntil([&] { return watch.painted(); }, 60000);
        page.push_back(timer.nsecsElapsed() / 1e6);
        ok = loaded && watch.painted();
        plain.push_back(plainReads(nam, apiBase, token, ok));
        std::fprintf(stderr, "round %d: page %.1f ms, plain %.1f ms\n", round + 1, page.back(), plain.back());
    }
    if (!ok) {
        std::printf("reports_load: could not measure (a read failed)\n");
        return 1;
    }
    const double value = median(page);
    const double baseline = median(plain);
    std::printf("reports_load: %.1f ms (ratio %.2f vs plain concurrent GETs + Json::parse, target <= 1.5)\n",
                value, value / baseline);
    screen.reset();
    sl().reset();
    return 0;
}
