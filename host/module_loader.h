// Finds the application module's entry point.
#pragma once

#include "platform_services.h"

#include <QString>

namespace velmora {

// Loads the library at `path` and resolves `velmora_module_main`. Null, with `error` set, when the
// file is missing, is not a loadable library or lacks the entry point. The library is never
// unloaded: its widgets and services live until the process ends.
VelmoraModuleMainFn loadModuleEntry(const QString &path, QString *error);

} // namespace velmora
