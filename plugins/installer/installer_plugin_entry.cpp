/*
 * Hands out a new launcher per call; nothing starts before startInstaller().
 */
#include "detached_installer_launcher.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::InstallerPlatform *velmora_create_installer_platform() {
    return new velmora::DetachedInstallerLauncher;
}
