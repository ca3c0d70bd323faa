/*
 * Looks at the windows of an X11 display over one connection, which the constructor opens and the
 * destructor closes. The usual path is to check isConnected(), get window ids from
 * normalWindowsOf(), and pass one of them to title(), geometry() or requestClose(), which all use
 * that same connection. Atoms are looked up by name whenever they are needed. A window that
 * disappears between two calls gives an empty result, because Xlib's errors are swallowed by the
 * handler installed in the constructor.
 */
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velmora::test {

namespace {
// Windows come and go while the tests look at them; an error about a vanished window is expected.
int ignoreErrors(Display *, XErrorEvent *) {
    // Xlib ignores the returned value. What matters is that the handler returns, as the default
    // one prints the error and ends the process.
    return 0;
}

// Returns an empty list when the property is missing, has another type, or is not made of 32-bit
// items.
std::vector<unsigned long> cardinals(Display *display, Window window, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actualType, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        // For format 32 Xlib hands back an array of C longs, eight bytes each on 64-bit Linux, so
        // the data must be read as unsigned long and not as a 32-bit type.
        if (format == 32) {
            auto *longs = reinterpret_cast<unsigned long *>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}
} // namespace

X11Windows::X11Windows() {
    // The handler is set for the whole process, not for this connection.
    XSetErrorHandler(ignoreErrors);
    m_display = XOpenDisplay(nullptr);
}

X11Windows::~X11Windows() {
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long X11Windows::atom(const char *name) {
    return XInternAtom(m_display, name, False);
}

std::vector<unsigned long> X11Windows::normalWindowsOf(qint64 pid) {
    std::vector<unsigned long> found;
    if (!m_display)
        return found;
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return found;
    const Atom pidAtom = atom("_NET_WM_PID");
    const Atom typeAtom = atom("_NET_WM_WINDOW_TYPE");
    const Atom normalAtom = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    // Only direct children of the root are examined, which is where application windows sit when
    // no window manager reparents them.
    for (unsigned int i = 0; i < count; ++i) {
        const Window w = children[i];
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, w, &attributes) || attributes.map_state != IsViewable)
            continue;
        const auto pids = cardinals(m_display, w, pidAtom, XA_CARDINAL);
        if (pids.empty() || qint64(pids.front()) != pid)
            continue;
        const auto types = cardinals(m_display, w, typeAtom, XA_ATOM);
        // The property lists types in order of preference, so only the first one decides.
        if (!types.empty() && types.front() == normalAtom)
            found.push_back(w);
    }
    if (children)
        XFree(children);
    return found;
}

QString X11Windows::title(unsigned long window) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    QString text;
    if (XGetWindowProperty(m_display, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                           &actualType, &format, &count, &remaining, &data) == Success &&
        data) {
        // UTF8_STRING data has 8-bit items, so count is a number of bytes. The request length of
        // 1024 is in 4-byte units and caps the title at 4096 bytes.
        text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(count));
        XFree(data);
    }
    return text;
}

QRect X11Windows::geometry(unsigned long window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    // The position in attributes is relative to the parent window, so the window's own origin (0,
    // 0) is translated to root coordinates instead.
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

bool X11Windows::requestClose(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. A true result
    // means the event was sent, not that the window has closed.
    const bool sent = XSendEvent(m_display, window, False, NoEventMask, &event) != 0;
    // Nothing else may be requested on this connection afterwards, so the buffered event is pushed
    // out now.
    XFlush(m_display);
    return sent;
}

} // namespace velmora::test
