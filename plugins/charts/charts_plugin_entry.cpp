/*
 * Exports the charts factory unmangled, so it can be resolved by name.
 */
#include "qt_charts_platform.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::ChartsPlatform *velmora_create_charts_platform() {
    return new velmora::QtChartsPlatform;
}
