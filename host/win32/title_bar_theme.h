// Dark or light title bar, following the user's app theme setting.
#pragma once

namespace velmora::win32 {

// Reads AppsUseLightTheme under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize and
// sets the window's immersive dark mode to match. Nothing happens when the value cannot be read.
// `window` is an HWND.
void applyTitleBarTheme(void *window);

} // namespace velmora::win32
