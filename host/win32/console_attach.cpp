#include "console_attach.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace velmora::win32 {

namespace {
void reopenOnConsole(FILE *stream, int descriptor) {
    FILE *unused = nullptr;
    if (_wfreopen_s(&unused, L"CONOUT$", L"w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}
} // namespace

void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from a console: the C runtime's streams already reach it
    if (!IsDebuggerPresent() || !AllocConsole())
        return;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    std::ios::sync_with_stdio();
}

} // namespace velmora::win32
