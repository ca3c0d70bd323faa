/*
 * Points the service table at the plug-in objects held beside it in the same HostPlugins, so that
 * object must stay alive, and at one address, while the table is used.
 */
#include "host_plugins.h"

namespace velmora {

void registerPlugins(HostPlugins &plugins) {
    PlatformServices &s = plugins.services;
    s.audio = &plugins.audio;
    s.connectivity = &plugins.connectivity;
    s.fileDialogs = &plugins.fileDialogs;
    s.speech = &plugins.speech;
    s.splash = &plugins.splash;
    s.printing = &plugins.printing;
    s.links = &plugins.links;
    s.video = &plugins.video;
    s.installer = &plugins.installer;
    s.charts = &plugins.charts;
    s.appVersion = QStringLiteral(VELMORA_APP_VERSION);
    s.appBuildNumber = QStringLiteral(VELMORA_BUILD_NUMBER);
}

} // namespace velmora
