/*
 * Exports an unmangled factory; each call allocates a platform it does not keep.
 */
#include "qt_printing_platform.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::PrintingPlatform *velmora_create_printing_platform() {
    return new velmora::QtPrintingPlatform;
}
