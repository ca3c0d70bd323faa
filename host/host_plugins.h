// The platform plug-ins the host provides to the module.
#pragma once

#include "platform_services.h"

#include "desktop_link_opener.h"
#include "multimedia_audio_platform.h"
#include "network_information_connectivity.h"
#include "qt_file_dialogs.h"
#include "qt_printing_platform.h"
#include "splash_screen_platform.h"
#include "text_to_speech_platform.h"

namespace velmora {

struct HostPlugins {
    MultimediaAudioPlatform audio;
    NetworkInformationConnectivity connectivity;
    QtFileDialogs fileDialogs;
    TextToSpeechPlatform speech;
    SplashScreenPlatform splash;
    QtPrintingPlatform printing;
    DesktopLinkOpener links;
    PlatformServices services;
};

// Fills `plugins.services`, in the order the module expects: audio, connectivity, file dialogs,
// speech, splash, printing, link opening; then the executable's version and build number.
void registerPlugins(HostPlugins &plugins);

} // namespace velmora
