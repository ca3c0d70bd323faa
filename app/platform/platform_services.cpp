/*
 * Holds the process-wide services pointer, which falls back to an empty set on null so that
 * `platform()` can always return a reference.
 */
#include "platform_services.h"

#include <stdexcept>

namespace velmora {

namespace {
PlatformServices g_empty;
PlatformServices *g_platform = &g_empty;
} // namespace

PlatformServices &platform() {
    return *g_platform;
}
void setPlatform(PlatformServices *services) {
    g_platform = services ? services : &g_empty;
}

} // namespace velmora
