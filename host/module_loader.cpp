/*
 * Turns a library path into a callable entry point by file check, load and symbol lookup, stopping
 * at the first failure.
 */
#include "module_loader.h"

#include <QFileInfo>
#include <QLibrary>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

VelmoraModuleMainFn loadModuleEntry(const QString &path, QString *error) {
    if (!QFileInfo(path).isFile()) {
        *error = u"no module at "_s + path;
        return nullptr;
    }
    // Destroying a QLibrary does not unload it, so the returned pointer outlives this local.
    QLibrary library(path);
    if (!library.load()) {
        *error = library.errorString();
        return nullptr;
    }
    auto entry = reinterpret_cast<VelmoraModuleMainFn>(library.resolve("velmora_module_main"));
    if (!entry)
        *error = library.errorString();
    return entry;
}

} // namespace velmora
