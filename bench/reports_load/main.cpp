// The reports page on a clinic of 5,000 patients and 20,000 appointments: from `_refresh` to the
// report painted (the top-patients table's paint after the page rendered the new report), against
// the same GETs sent together through a plain QNetworkAccessManager with each body parsed by
// Json::parse. Rounds alternate; each side's value is the median of its rounds.
#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/reports/desktop_reports_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRounds = 7;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget *target) { target->installEventFilter(this); }
    bool painted = false;

  protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

QByteArray post(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &body) {
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = nam.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return bytes;
}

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
    QProcess server;
    server.start(QStringLiteral(VELMORA_DEVSERVER_BIN),
                 {u"--port"_s, u"0"_s, u"--quiet"_s, u"--seed-patients"_s, u"5000"_s,
                  u"--seed-appointments"_s, u"20000"_s});
    if (!server.waitForStarted() || !server.waitForReadyRead(30000)) {
        std::printf("reports_load: could not measure (the simulator did not start)\n");
        return 1;
    }
    const QByteArray line = server.readLine().trimmed();
    if (!line.startsWith("LISTENING ")) {
        std::printf("reports_load: could not measure (unexpected simulator output)\n");
        return 1;
    }
    const QString apiBase = u"http://127.0.0.1:"_s + QString::fromLatin1(line.mid(10)) + u"/api/v1/"_s;

    QNetworkAccessManager nam;
    const QByteArray login =
        post(nam, QUrl(apiBase + u"auth/login"_s), R"({"phone":"07700000001","password":"doctor123"})");
    const QByteArray token = QByteArray::fromStdString(
        jsonText(jsonAt(parseJson(login).value_or(Json()), "data"), "token").toStdString());

    QTemporaryDir dir;
    auto storage = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(),
                                                    dir.filePath(u"settings.ini"_s));
    QCoro::waitFor(storage->init());
    QCoro::waitFor(storage->saveToken(QString::fromLatin1(token)));
    sl().registerInstance(std::move(storage));
    sl().registerInstance(std::make_unique<ApiClient>(sl().get<StorageService>(), apiBase));

    auto screen = std::make_unique<DesktopReportsScreen>();
    screen->resize(1280, 900);
    screen->show();
    const auto waitLoaded = [&] {
        QElapsedTimer limit;
        limit.start();
        while (screen->isLoading() && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !screen->isLoading() && screen->report();
    };
    if (!waitLoaded()) {
        std::printf("reports_load: could not measure (the report did not load)\n");
        return 1;
    }
    std::fprintf(stderr, "%lld patients, %lld appointments in the month\n",
                 static_cast<long long>(screen->report()->totalPatients),
                 static_cast<long long>(screen->report()->monthAppointments));

    PaintWatch watch(screen->topPatientsTable()->viewport());
    std::vector<double> page;
    std::vector<double> plain;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        watch.painted = false;
        screen->_refresh();
        const bool loaded = waitLoaded();
        while (loaded && !watch.painted && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        page.push_back(timer.nsecsElapsed() / 1e6);
        ok = loaded && watch.painted;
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
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
