#include "startup_preload.h"

#include <QLibrary>

#ifdef VELMORA_HAS_SESSION_BUS
#include <QDBusConnection>
#endif

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <fontconfig/fontconfig.h>
#define VELMORA_HAS_FONTCONFIG 1
#endif

namespace velmora {

FontConfigPreload::FontConfigPreload() {
#ifdef VELMORA_HAS_FONTCONFIG
    // The default configuration, the one Qt's font database reads on first use.
    m_done = std::async(std::launch::async, [] { FcInit(); });
#endif
}

void FontConfigPreload::wait() {
    if (m_done.valid())
        m_done.wait();
}

ModulePreload::ModulePreload(const QString &path) {
    m_done = std::async(std::launch::async, [path] {
#ifdef VELMORA_HAS_SESSION_BUS
        QDBusConnection::sessionBus();
#endif
        // Never unloaded (the entry point is resolved from it later), so it stays mapped.
        QLibrary library(path);
        library.load();
    });
}

void ModulePreload::wait() {
    m_done.wait();
}

} // namespace velmora
