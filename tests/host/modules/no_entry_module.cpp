// A loadable library without the module's entry point.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int velmora_something_else() {
    return 0;
}
