// Re-applies the title-bar theme when Windows reports a colour or theme change for the window.
#pragma once

#include <QAbstractNativeEventFilter>

namespace velmora::win32 {

class ThemeChangeFilter : public QAbstractNativeEventFilter {
  public:
    explicit ThemeChangeFilter(void *window) : m_window(window) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

  private:
    void *m_window; // HWND
};

} // namespace velmora::win32
