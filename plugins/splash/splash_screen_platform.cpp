#include "splash_screen_platform.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSplashScreen>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {
constexpr int kSide = 360; // logical units
constexpr int kLogoSide = 220;
constexpr int kFadeMs = 250;

QPixmap splashPicture(qreal dpr) {
    QPixmap picture(QSize(kSide, kSide) * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target((kSide - kLogoSide) / 2, (kSide - kLogoSide) / 2, kLogoSide, kLogoSide);
    painter.drawPixmap(target, SplashScreenPlatform::logo());
    return picture;
}
} // namespace

SplashScreenPlatform::SplashScreenPlatform(QObject *parent) : QObject(parent) {}

SplashScreenPlatform::~SplashScreenPlatform() {
    closeNow();
}

QPixmap SplashScreenPlatform::logo() {
    return QPixmap(u":/velmora_splash/logo.png"_s);
}

void SplashScreenPlatform::show() {
    if (m_window)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    m_window = new QSplashScreen(splashPicture(dpr), Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program even while the splash is up.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_closing = false;
    m_window->show();
}

bool SplashScreenPlatform::isShown() const {
    return m_window && m_window->isVisible();
}

void SplashScreenPlatform::closeWithFade() {
    if (!m_window || m_closing)
        return;
    m_closing = true;
    auto *fade = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, m_window, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashScreenPlatform::closeNow() {
    if (m_window) {
        QSplashScreen *window = m_window.data();
        m_window = nullptr;
        delete window;
    }
    m_closing = false;
}

} // namespace velmora
