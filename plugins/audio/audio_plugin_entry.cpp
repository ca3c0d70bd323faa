/*
 * Exports the audio factory unmangled, so it can be resolved by name.
 */
#include "multimedia_audio_platform.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::AudioPlatform *velmora_create_audio_platform() {
    return new velmora::MultimediaAudioPlatform;
}
