// The shell's start-up prompts for a doctor: from the shell's first frame to the update offer shown
// (three empty announcement placements, a newer version in the manifest), against the same four GETs
// sent one after another through a plain QNetworkAccessManager. Rounds alternate; each side's value
// is the median of its rounds.
#include "bench_support.h"
#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "core/widgets/modal_layer.h"
#include "di/service_locator.h"
#include "features/auth/auth_controller.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRounds = 9;

// The moments the window's first frame and the first frame with a modal layer were done.
class FrameWatch : public QObject {
  public:
    QElapsedTimer clock;
    QWidget *window = nullptr;
    double firstFrameMs = -1;
    double offerMs = -1;
    bool framePainting = false;
    bool offerPainting = false;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint || !window || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() != window)
            return false;
        // The first frame is done once its painting has returned to the event loop, the moment the
        // shell itself starts its prompts.
        if (!framePainting && firstFrameMs < 0) {
            framePainting = true;
            QTimer::singleShot(0, this, [this] { firstFrameMs = clock.nsecsElapsed() / 1e6; });
        }
        // Likewise the offer is shown once the frame that paints its layer is done.
        if (!offerPainting) {
            for (QWidget *w = widget; w; w = w->parentWidget())
                if (qobject_cast<ModalLayer *>(w)) {
                    offerPainting = true;
                    QTimer::singleShot(0, this, [this] { offerMs = clock.nsecsElapsed() / 1e6; });
                    break;
                }
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    DesktopTheme::apply(app);
    auto fail = [](const QString &why) {
        std::printf("startup_prompts: could not measure (%s)\n", qPrintable(why));
        return 1;
    };

    bench::Simulator server;
    if (!server.start(QStringLiteral(VELMORA_DEVSERVER_BIN)))
        return fail(server.errorText());
    const QByteArray token = server.signIn("07700000001", "doctor123");
    if (token.isEmpty() || !server.control(u"manifest"_s, Json{{"manifest", {{"latest_version", "9.0.0"}}}}))
        return fail(u"the simulator could not be prepared"_s);

    PlatformServices services;
    services.appVersion = u"1.0.0"_s;
    setPlatform(&services);

    // The module's registrations, with settings, secrets and the local database in a temporary folder.
    QTemporaryDir dir;
    setupServiceLocator();
    bench::registerStorage(dir.path(), token);
    const QString apiBase = server.apiBase();
    sl().registerLazySingleton<ApiClient>(
        [apiBase] { return std::make_unique<ApiClient>(sl().get<StorageService>(), apiBase); });
    const QString dataFolder = dir.filePath(u"appdata"_s);
    const QString documents = dir.filePath(u"Documents"_s);
    sl().registerLazySingleton<DesktopLocalDatabase>([dataFolder, documents] {
        return std::make_unique<DesktopLocalDatabase>(&sl().get<StorageService>().secureStore(), dataFolder,
                                                      documents);
    });

    UserModel doctor;
    doctor.id = 1;
    doctor.name = u"د. أحمد الكعبي"_s;
    doctor.phone = u"07700000001"_s;
    doctor.role = u"doctor"_s;

    FrameWatch watch;
    app.installEventFilter(&watch);
    QNetworkAccessManager nam;
    const QStringList reads{u"announcements?placement=doctor_desktop_popup"_s,
                            u"announcements?placement=doctor_mobile_popup"_s,
                            u"announcements?placement=all_screens"_s, u"desktop-app/manifest"_s};
    std::vector<double> prompts;
    std::vector<double> plain;
    for (int round = 0; round < kRounds; ++round) {
        {
            std::unique_ptr<AuthController> auth = sl().create<AuthController>();
            watch.firstFrameMs = watch.offerMs = -1;
            watch.framePainting = watch.offerPainting = false;
            watch.clock.start();
            auto shell = std::make_unique<DesktopShell>(doctor, *auth);
            watch.window = shell.get();
            shell->resize(1280, 720);
            shell->show();
            bench::waitUntil([&] { return watch.offerMs >= 0; });
            watch.window = nullptr;
            if (watch.offerMs < 0 || watch.firstFrameMs < 0)
                return fail(u"no update offer was shown"_s);
            prompts.push_back(watch.offerMs - watch.firstFrameMs);
            shell.reset();
            QCoreApplication::processEvents();
        }
        {
            QElapsedTimer clock;
            clock.start();
            for (const QString &path : reads) {
                const std::optional<Json> parsed =
                    parseJson(bench::send(nam, "GET", QUrl(apiBase + path), {}, token));
                if (!parsed)
                    return fail(u"a plain read failed"_s);
            }
            plain.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::fprintf(stderr, "round %d: first frame to offer %.2f ms, four plain GETs %.2f ms\n", round + 1,
                     prompts.back(), plain.back());
    }
    app.removeEventFilter(&watch);
    sl().reset();
    setPlatform(nullptr);
    const double value = bench::median(prompts);
    const double baseline = bench::median(plain);
    std::printf("startup_prompts: %.2f ms (ratio %.2f vs %.2f ms four plain GETs, target <= 1.3)\n", value,
                value / baseline, baseline);
    return 0;
}
