// The platform plug-ins the host provides to the module.
#pragma once

#include "platform_services.h"

#include "desktop_link_opener.h"
#include "detached_installer_launcher.h"
#include "lazy_plugins.h"
#include "qt_file_dialogs.h"
#include "splash_screen_platform.h"

namespace velmora {

struct HostPlugins {
    // `pluginFolder` holds the plug-ins loaded on first use (audio, connectivity, speech, printing,
    // video, charts).
    explicit HostPlugins(const QString &pluginFolder)
        : audio(pluginFolder), connectivity(pluginFolder), speech(pluginFolder), printing(pluginFolder),
          video(pluginFolder), charts(pluginFolder) {}

    LazyAudioPlatform audio;
    LazyConnectivityPlatform connectivity;
    QtFileDialogs fileDialogs;
    LazySpeechPlatform speech;
    SplashScreenPlatform splash;
    LazyPrintingPlatform printing;
    DesktopLinkOpener links;
    LazyVideoPlatform video;
    DetachedInstallerLauncher installer;
    LazyChartsPlatform charts;
    PlatformServices services;
};

// Fills `plugins.services`, in the order the module expects: audio, connectivity, file dialogs,
// speech, splash, printing, link opening, video, installer, charts; then the executable's version and
// build number.
void registerPlugins(HostPlugins &plugins);

} // namespace velmora
