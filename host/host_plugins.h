// The platform plug-ins the host provides to the module.
#pragma once

#include "platform_services.h"

#include "lazy_plugins.h"
#include "splash_screen_platform.h"

namespace velmora {

struct HostPlugins {
    // `pluginFolder` holds the plug-ins loaded on first use (all but the splash).
    explicit HostPlugins(const QString &pluginFolder)
        : audio(pluginFolder), connectivity(pluginFolder), fileDialogs(pluginFolder), speech(pluginFolder),
          printing(pluginFolder), links(pluginFolder), video(pluginFolder), installer(pluginFolder),
          charts(pluginFolder) {}

    LazyAudioPlatform audio;
    LazyConnectivityPlatform connectivity;
    LazyFileDialogPlatform fileDialogs;
    LazySpeechPlatform speech;
    SplashScreenPlatform splash;
    LazyPrintingPlatform printing;
    LazyLinkOpenerPlatform links;
    LazyVideoPlatform video;
    LazyInstallerPlatform installer;
    LazyChartsPlatform charts;
    PlatformServices services;
};

// Fills `plugins.services`, in the order the module expects: audio, connectivity, file dialogs,
// speech, splash, printing, link opening, video, installer, charts; then the executable's version and
// build number.
void registerPlugins(HostPlugins &plugins);

} // namespace velmora
