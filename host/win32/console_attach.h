// Console output for a GUI-subsystem executable.
#pragma once

namespace velmora::win32 {

// Attaches to the parent process's console; when there is none and a debugger is present, opens a
// new console. Standard output and error then write to it. Call before anything logs.
void attachConsole();

} // namespace velmora::win32
