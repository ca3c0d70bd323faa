// The process's command line as UTF-8 arguments.
#pragma once

#include <string>
#include <vector>

namespace velmora::win32 {

// Every argument after the program path, in order, converted from UTF-16 to UTF-8. An argument that
// cannot be converted becomes an empty string; an unreadable command line gives no arguments.
std::vector<std::string> commandLineArgumentsUtf8();

// One UTF-16 string as UTF-8; empty when the conversion fails.
std::string utf8FromWide(const wchar_t *text);

} // namespace velmora::win32
