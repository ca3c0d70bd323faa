// A little Xlib for tests that drive the real host under Xvfb: find a process's top-level windows,
// read their title and geometry, and ask them to close as a window manager would.
#pragma once

#include <QRect>
#include <QString>

#include <vector>

struct _XDisplay;

namespace velmora::test {

class X11Windows {
  public:
    X11Windows(); // connects to $DISPLAY
    ~X11Windows();
    X11Windows(const X11Windows &) = delete;
    X11Windows &operator=(const X11Windows &) = delete;

    bool isConnected() const { return m_display != nullptr; }

    // Mapped top-level windows of `pid` whose _NET_WM_WINDOW_TYPE is NORMAL (not the splash).
    std::vector<unsigned long> normalWindowsOf(qint64 pid);
    QString title(unsigned long window);
    QRect geometry(unsigned long window); // relative to the root window
    // WM_DELETE_WINDOW through WM_PROTOCOLS, what a window manager sends when the user closes.
    bool requestClose(unsigned long window);

  private:
    unsigned long atom(const char *name);
    ::_XDisplay *m_display = nullptr;
};

} // namespace velmora::test
