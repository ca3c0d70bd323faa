// Starts a verified installer as a detached process, so it keeps running once the program closes.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

namespace velmora {

class VELMORA_PLUGIN_EXPORT DetachedInstallerLauncher final : public InstallerPlatform {
  public:
    bool startInstaller(const QString &path) override;
};

} // namespace velmora
