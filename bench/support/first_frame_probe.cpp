// first_frame_probe [--keep] [--timeout-ms N] -- PROGRAM [ARGS...]
//
// Starts PROGRAM and waits for the first frame of its main window: the first X Damage report on a
// mapped top-level window of type NORMAL whose _NET_WM_PID is the child (a splash is not the main
// window). Prints "<milliseconds from spawn to first frame> <pid> <window id>" on stdout.
// Without --keep the window is then asked to close (WM_DELETE_WINDOW) and the program awaited;
// with --keep it is left running for the caller. Exit status 1 when no frame came.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char **environ;

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

int ignoreErrors(Display *, XErrorEvent *) {
    return 0;
}

long cardinal(Display *display, Window window, const char *property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1, False, type,
                           &actualType, &format, &count, &remaining, &data) == Success &&
        data) {
        if (format == 32 && count > 0)
            value = long(*reinterpret_cast<unsigned long *>(data));
        XFree(data);
    }
    return value;
}

bool isMainWindowOf(Display *display, Window window, pid_t pid) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    if (cardinal(display, window, "_NET_WM_PID", XA_CARDINAL) != long(pid))
        return false;
    return cardinal(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM) ==
           long(XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False));
}

bool exited(pid_t pid, int *status) {
    return waitpid(pid, status, WNOHANG) == pid;
}

void closeAndWait(Display *display, Window window, pid_t pid, int timeoutMs) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    const double deadline = nowMs() + timeoutMs;
    int status = 0;
    while (nowMs() < deadline) {
        if (exited(pid, &status))
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char **argv) {
    bool keep = false;
    int timeoutMs = 60000;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else if (std::strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: %s [--keep] [--timeout-ms N] -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }

    XSetErrorHandler(ignoreErrors);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_frame_probe: cannot open the X display\n");
        return 1;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "first_frame_probe: the X server has no Damage extension\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // Watching before the spawn: no window of the child can be created unseen.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    pid_t pid = 0;
    const double start = nowMs();
    // The child writes to our stderr: our stdout carries only the result, and a caller reading it
    // to the end must not wait for a child left running (--keep).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    const int spawned = posix_spawnp(&pid, argv[i], &actions, nullptr, argv + i, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "first_frame_probe: cannot start %s\n", argv[i]);
        return 1;
    }

    std::set<Window> watched;
    Window frameWindow = 0;
    double frameAt = 0;
    int status = 0;
    const double deadline = start + timeoutMs;
    while (!frameWindow && nowMs() < deadline) {
        while (!frameWindow && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                // Every new top-level window is watched; which one is the child's main window is only
                // known once its properties are set.
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
                watched.insert(event.xcreatewindow.window);
            } else if (event.type == damageEvent + XDamageNotify) {
                const auto *damage = reinterpret_cast<XDamageNotifyEvent *>(&event);
                const double at = nowMs();
                XDamageSubtract(display, damage->damage, None, None);
                if (isMainWindowOf(display, damage->drawable, pid)) {
                    frameWindow = damage->drawable;
                    frameAt = at;
                }
            }
        }
        if (frameWindow)
            break;
        if (exited(pid, &status)) {
            std::fprintf(stderr, "first_frame_probe: %s ended before its first frame (status %d)\n", argv[i],
                         status);
            return 1;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 5);
    }
    if (!frameWindow) {
        std::fprintf(stderr, "first_frame_probe: no frame from %s within %d ms\n", argv[i], timeoutMs);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return 1;
    }
    std::printf("%.1f %d %lu\n", frameAt - start, int(pid), frameWindow);
    std::fflush(stdout);
    if (!keep)
        closeAndWait(display, frameWindow, pid, timeoutMs);
    XCloseDisplay(display);
    return 0;
}
