/*
 * Creates file dialogs through a C-linkage factory whose name must match
 * VELMORA_FILE_DIALOG_PLATFORM_FACTORY.
 */
#include "qt_file_dialogs.h"
#include "velmora_plugin_entry.h"

extern "C" VELMORA_PLUGIN_EXPORT velmora::FileDialogPlatform *velmora_create_file_dialog_platform() {
    return new velmora::QtFileDialogs;
}
