/*
 * Builds the link opener; renaming this function breaks lookup by
 * VELMORA_LINK_OPENER_PLATFORM_FACTORY.
 */
#include "desktop_link_opener.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::LinkOpenerPlatform *velmora_create_link_opener_platform() {
    return new velmora::DesktopLinkOpener;
}
