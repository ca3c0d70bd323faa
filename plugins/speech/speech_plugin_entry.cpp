/*
 * Exports an unmangled factory; the speech object is created without a parent.
 */
#include "text_to_speech_platform.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::SpeechPlatform *velmora_create_speech_platform() {
    return new velmora::TextToSpeechPlatform;
}
