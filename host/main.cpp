// velmora: shows the splash, creates the top-level window, registers the platform plug-ins and starts
// the application module from data/ beside the executable.
#include "host_plugins.h"
#include "main_window.h"
#include "module_loader.h"
#include "project.h"
#include "startup_preload.h"

#include <QApplication>
#include <QDebug>

#ifdef Q_OS_WIN
#include "win32/com_apartment.h"
#include "win32/console_attach.h"
#include "win32/theme_change_filter.h"
#include "win32/title_bar_theme.h"
#endif

using namespace velmora;

int main(int argc, char *argv[]) {
#ifdef Q_OS_WIN
    win32::attachConsole();
    win32::ComApartment com;
#endif
    // Taken first: QApplication removes the options it recognises from argv.
    std::vector<QByteArray> arguments = commandLineArguments(argc, argv);
    QApplication application(argc, argv);
    const Project project =
        Project::fromExecutableFolder(QCoreApplication::applicationDirPath(), std::move(arguments));
    // Both on other threads while the splash and the window are made; the module is still started
    // after them. Not before the application object: reading the font configuration while it is
    // made slows both down.
    FontConfigPreload fontConfig;
    ModulePreload modulePreload(project.modulePath);
    // The main window alone ends the program (the splash or a dialog left open must not keep it).
    QApplication::setQuitOnLastWindowClosed(false);

    // The plug-ins outlive everything of the module, including its process-wide services, which are
    // torn down after main returns; so they are deliberately never destroyed.
    auto *plugins = new HostPlugins(QCoreApplication::applicationDirPath());
    plugins->splash.show();

    MainWindow window;
#ifdef Q_OS_WIN
    void *hwnd = reinterpret_cast<void *>(window.winId());
    win32::applyTitleBarTheme(hwnd);
    win32::ThemeChangeFilter themeFilter(hwnd);
    application.installNativeEventFilter(&themeFilter);
#endif

    registerPlugins(*plugins);
    // While the module loads.
    window.prepareFirstFrame();

    modulePreload.wait();
    QString error;
    const VelmoraModuleMainFn moduleMain = loadModuleEntry(project.modulePath, &error);
    if (!moduleMain) {
        qWarning().noquote() << "velmora: cannot load the application module:" << error;
        plugins->splash.closeNow();
        return 1;
    }
    ModuleStart start;
    start.window = &window;
    start.arguments = &project.arguments;
    start.services = &plugins->services;
    fontConfig.wait();
    if (const int status = moduleMain(&start); status != 0) {
        qWarning().noquote() << "velmora: the application module failed to start, status" << status;
        plugins->splash.closeNow();
        return 1;
    }

    window.setQuitOnClose(true);
    window.start();
    const int exitCode = QApplication::exec();
    plugins->splash.closeNow();
    return exitCode;
}
