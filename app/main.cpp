// The module's entry point, called once by the host with its window, arguments and platform services.
#include "core/constants/desktop_theme.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/app/desktop_boot_views.h"
#include "features/doctor_desktop/app/doctor_desktop_app.h"
#include "features/doctor_desktop/app/module_tear_down.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QCoroTask>
#include <QDebug>
#include <QFontDatabase>
#include <QLayout>
#include <QVBoxLayout>

#include <future>
#include <memory>

using namespace velmora;

namespace {
// On another thread: registering the bundled fonts, then the font database's reading of the system's
// font list. The root waits for the registration only; its first text waits for the list, under the
// database's lock, if it gets there first.
std::future<void> &fontsRead() {
    static std::future<void> read;
    return read;
}
} // namespace

extern "C" Q_DECL_EXPORT int velmora_module_main(const ModuleStart *start) {
    if (!start || !start->window || !qApp)
        return 1;
    setPlatform(start->services);
    // Decoded while the theme and the services are set up; the root's boot splash shows it.
    DesktopBootSplash::startDecodingLogo();
    if (start->arguments) {
        QStringList args;
        for (const QByteArray &a : *start->arguments)
            args << QString::fromUtf8(a);
        qDebug().noquote() << "velmora module arguments:" << args.join(QStringLiteral(" | "));
    }

    // 1. binding to the platform: the host's QApplication; the module fixes the application identity.
    QApplication::setApplicationName(QStringLiteral("ZAN DOCTOR"));
    QApplication::setApplicationDisplayName(QStringLiteral("ZAN DOCTOR"));
    QApplication::setOrganizationName(QStringLiteral("ZanDoctor"));
    // Fonts, colours, right to left and the Arabic (Iraq) locale, before any widget exists. The fonts
    // are registered and the font list read on another thread while the look is applied and the
    // services are made (QFontDatabase is thread-safe); the root, which measures text, is made once
    // the fonts are registered.
    std::future<void> fontsRegistered;
    if (!fontsRead().valid()) {
        auto registered = std::make_shared<std::promise<void>>();
        fontsRegistered = registered->get_future();
        fontsRead() = std::async(std::launch::async, [registered] {
            DesktopTheme::registerFonts();
            registered->set_value();
            QFontDatabase::families();
        });
        qAddPostRoutine([] { fontsRead().wait(); });
    }
    // The SQLite driver is looked for (Qt reads its plug-in folder) on another thread meanwhile; nothing
    // else touches the SQL module before step 4 takes the answer.
    std::future<void> sqliteChecked = std::async(std::launch::async, &DesktopLocalDatabase::initSqliteAccess);
    DesktopTheme::applyLook(*qApp);
    // 2.
    setupServiceLocator();
    // 3. Nothing reads a setting before this.
    QCoro::waitFor(sl().get<StorageService>().init());
    // 4. SQLite access layer: checks the driver only; the file is opened on first use. Without it
    // the module does not start.
    try {
        sqliteChecked.get();
    } catch (const std::exception &e) {
        qWarning().noquote() << "velmora: SQLite access is not available:" << e.what();
        sl().reset();
        return 1;
    }

    if (fontsRegistered.valid())
        fontsRegistered.wait();
    else
        DesktopTheme::registerFonts();
    // 5.
    auto *root = new DoctorDesktopApp(start->window);
    if (!start->window->layout()) {
        auto *layout = new QVBoxLayout(start->window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    start->window->layout()->addWidget(root);
    root->show();

    // The services hold timers, network and database handles: they go after the root and every
    // screen that refers to them, while the application object still exists.
    bindModuleTearDown(start->window, root);
    return 0;
}
