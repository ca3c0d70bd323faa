// Cost of one clock tick on a loaded dashboard at 1280 × 720: from the tick to the frame painted (the
// clock label's paint event), against setting the same text on a lone QLabel in a window of that size
// and waiting for its paint. Rounds alternate; each side's value is the median of its rounds.
#include "bench_support.h"
#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "core/utils/clock.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/dashboard/desktop_dashboard_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRounds = 101;

class SteppingClock : public Clock {
  public:
    QDateTime now() const override { return m_now; }
    void step() { m_now = m_now.addSecs(1); }

  private:
    QDateTime m_now = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0));
};

// Notes the paint of one widget.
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

using velmora::bench::median;

// Runs `change`, then the event loop until `watch` saw its paint; milliseconds.
template <class F> double untilPainted(PaintWatch &watch, F change) {
    QCoreApplication::processEvents();
    watch.painted = false;
    QElapsedTimer timer;
    timer.start();
    change();
    while (!watch.painted && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    DesktopTheme::apply(app);
    SteppingClock clock;
    Clock::setInstance(&clock);

    // Nothing listens on the API address: the figures load (as zeros) at once and stay put.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString apiBase = u"http://127.0.0.1:%1/api/v1/"_s.arg(probe.serverPort());
    probe.close();
    QTemporaryDir dir;
    sl().registerInstance(std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(),
                                                           dir.filePath(u"settings.ini"_s)));
    sl().registerInstance(std::make_unique<ApiClient>(sl().get<StorageService>(), apiBase));

    DesktopDashboardScreen dashboard(UserModel{}, {});
    dashboard.resize(1280, 720);
    dashboard.show();
    dashboard.clockTimer()->stop(); // the rounds tick by hand
    QElapsedTimer settle;
    settle.start();
    while ((dashboard.isLoading() || settle.elapsed() < 1500) && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (dashboard.isLoading()) {
        std::printf("dashboard_tick: could not measure (the dashboard did not load)\n");
        return 1;
    }

    QWidget bare;
    bare.resize(1280, 720);
    auto *layout = new QVBoxLayout(&bare);
    auto *label = new QLabel(&bare);
    layout->addWidget(label);
    bare.show();
    QCoreApplication::processEvents();

    PaintWatch dashboardWatch(dashboard.clockText());
    PaintWatch labelWatch(label);
    std::vector<double> ticks;
    std::vector<double> plain;
    for (int round = 0; round < kRounds; ++round) {
        ticks.push_back(untilPainted(dashboardWatch, [&] {
            clock.step();
            dashboard.tick();
        }));
        const QString text = dashboard.clockText()->text();
        plain.push_back(untilPainted(labelWatch, [&] { label->setText(text + QString::number(round)); }));
        if (!dashboardWatch.painted || !labelWatch.painted) {
            std::printf("dashboard_tick: could not measure (no paint after a change)\n");
            return 1;
        }
    }
    const double value = median(ticks);
    const double baseline = median(plain);
    std::fprintf(stderr, "tick median %.3f ms, lone label median %.3f ms over %d rounds\n", value, baseline,
                 kRounds);
    std::printf("dashboard_tick: %.3f ms (ratio %.2f vs lone QLabel text change, target <= 4)\n", value,
                value / baseline);
    Clock::setInstance(nullptr);
    sl().reset();
    return 0;
}
