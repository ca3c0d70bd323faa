// A module whose entry point reports that it could not start.
#include <QtGlobal>

namespace velmora {
struct ModuleStart;
}

extern "C" Q_DECL_EXPORT int velmora_module_main(const velmora::ModuleStart *) {
    return 3;
}
