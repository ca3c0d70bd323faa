/*
 * Splits the process's UTF-16 command line by the shell's quoting rules and converts each argument
 * separately, so a failed conversion leaves an empty entry and later arguments keep their
 * positions.
 */
#include "command_line_args.h"

#include <windows.h>

#include <shellapi.h>

namespace velmora::win32 {

std::string utf8FromWide(const wchar_t *text) {
    if (!text || !*text)
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating NUL: "abc" gives 4, and 0 means invalid UTF-16.
    if (size <= 1)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), size, nullptr, nullptr) ==
        0)
        return {};
    utf8.resize(static_cast<size_t>(size) - 1); // the terminating NUL
    return utf8;
}

std::vector<std::string> commandLineArgumentsUtf8() {
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromWide(argv[i]));
    // The pointer array and its strings are one allocation, released by a single call.
    LocalFree(argv);
    return arguments;
}

} // namespace velmora::win32
