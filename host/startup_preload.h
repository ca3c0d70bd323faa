// Start-up work that needs neither the UI thread nor anything the UI thread is building, begun on
// other threads as early as possible. The UI thread waits for each where it first needs the result;
// the destructors wait too, so no thread outlives main().
#pragma once

#include <QString>

#include <future>

namespace velmora {

// Reads the system's font configuration (fontconfig's files and caches, a few milliseconds) so that
// the first font lookup finds it loaded. Where Qt does not use fontconfig it does nothing.
class FontConfigPreload {
  public:
    FontConfigPreload();
    // Before the first font lookup on the UI thread: reading the configuration there while this
    // thread still reads it would read it twice.
    void wait();

  private:
    std::future<void> m_done;
};

// Maps the module at `path` and the libraries it links, and runs their static initialisers, so that
// loadModuleEntry() finds them loaded. A module that cannot be loaded is left to loadModuleEntry() to
// report.
//
// While a library is being loaded, no other thread can start a thread (both take the loader's lock),
// and the UI thread starts one as soon as it shows its first window: Qt's accessibility bridge then
// connects to the session bus, whose connection has a thread of its own. So on Linux this thread
// connects that bus first, and the bridge finds it connected.
class ModulePreload {
  public:
    explicit ModulePreload(const QString &path);
    void wait();

  private:
    std::future<void> m_done;
};

} // namespace velmora
