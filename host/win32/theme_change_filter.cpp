#include "theme_change_filter.h"

#include "title_bar_theme.h"

#include <qt_windows.h>

namespace velmora::win32 {

bool ThemeChangeFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->hwnd != static_cast<HWND>(m_window))
        return false;
    // Light/dark switches arrive as WM_SETTINGCHANGE "ImmersiveColorSet" on current Windows versions.
    const bool themeSetting = msg->message == WM_SETTINGCHANGE && msg->lParam &&
                              lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0;
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED || themeSetting)
        applyTitleBarTheme(m_window);
    return false; // Qt still handles the message
}

} // namespace velmora::win32
