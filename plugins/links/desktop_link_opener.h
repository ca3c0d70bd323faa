// Opens addresses with the system's default handler (QDesktopServices).
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

namespace velmora {

class VELMORA_PLUGIN_EXPORT DesktopLinkOpener final : public LinkOpenerPlatform {
  public:
    // Only web, mail and telephone addresses are opened: the addresses come from the server
    // (announcements, update manifest), and a file or custom-scheme address could start a program.
    bool openUrl(const QUrl &url) override;
    static bool isAllowed(const QUrl &url);
};

} // namespace velmora
