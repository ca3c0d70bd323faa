/*
 * Exports an unmangled factory whose result creates the looping video widgets.
 */
#include "multimedia_video_platform.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::VideoPlatform *velmora_create_video_platform() {
    return new velmora::MultimediaVideoPlatform;
}
