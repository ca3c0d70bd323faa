// Symbol visibility of the plug-in libraries: exported while a plug-in is built, imported by the host.
#pragma once

#include <QtGlobal>

#if defined(VELMORA_PLUGIN_BUILD)
#define VELMORA_PLUGIN_EXPORT Q_DECL_EXPORT
#else
#define VELMORA_PLUGIN_EXPORT Q_DECL_IMPORT
#endif
