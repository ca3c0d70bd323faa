/*
 * Exports the connectivity factory under its unmangled name; creating the object loads no backend.
 */
#include "network_information_connectivity.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::ConnectivityPlatform *velmora_create_connectivity_platform() {
    return new velmora::NetworkInformationConnectivity;
}
