// The native start-up splash: a frameless window with the logo, shown before the module loads.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>

class QSplashScreen;

namespace velmora {

class VELMORA_PLUGIN_EXPORT SplashScreenPlatform final : public QObject, public SplashPlatform {
    Q_OBJECT
  public:
    explicit SplashScreenPlatform(QObject *parent = nullptr);
    ~SplashScreenPlatform() override;

    void show() override;
    // Fades out and closes; does nothing when the splash is not shown.
    void closeWithFade() override;
    // Closes at once, without the fade (the host at exit).
    void closeNow();
    bool isShown() const;

    static QPixmap logo();

  private:
    QPointer<QSplashScreen> m_window;
    bool m_closing = false;
};

} // namespace velmora
