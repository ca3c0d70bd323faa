#include "splash_screen_platform.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSplashScreen>

#include <future>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {
constexpr int kSide = 360; // logical units
constexpr int kLogoSide = 220;
constexpr int kFadeMs = 250;

// The logo is decoded and scaled on another thread while the window is created and the module
// starts; the splash paints it when it is first exposed.
class LogoSplash final : public QSplashScreen {
  public:
    LogoSplash(const QPixmap &background, std::shared_future<QImage> logo)
        : QSplashScreen(background, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_logo(std::move(logo)) {}

  protected:
    void drawContents(QPainter *painter) override {
        const QImage &logo = m_logo.get();
        if (!logo.isNull()) {
            const QRect target((kSide - kLogoSide) / 2, (kSide - kLogoSide) / 2, kLogoSide, kLogoSide);
            painter->drawImage(target, logo);
        }
        QSplashScreen::drawContents(painter);
    }

  private:
    std::shared_future<QImage> m_logo;
};

// Qt's built-in PNG decoder, named: left to guess the format, QImageReader first loads every
// image-format plug-in on the system (about ten libraries) to ask each whether it reads the file.
// `side` 0: the logo's own size.
QImage readLogo(int side) {
    QImageReader reader(u":/velmora_splash/logo.png"_s, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    if (side > 0)
        reader.setScaledSize(QSize(side, side));
    return reader.read();
}
} // namespace

SplashScreenPlatform::SplashScreenPlatform(QObject *parent) : QObject(parent) {}

SplashScreenPlatform::~SplashScreenPlatform() {
    closeNow();
}

QPixmap SplashScreenPlatform::logo() {
    return QPixmap::fromImage(readLogo(0));
}

void SplashScreenPlatform::show() {
    if (m_window)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    std::shared_future<QImage> logo =
        std::async(std::launch::async, readLogo, qRound(kLogoSide * dpr)).share();
    QPixmap background(QSize(kSide, kSide) * dpr);
    background.setDevicePixelRatio(dpr);
    background.fill(Qt::white);
    m_window = new LogoSplash(background, std::move(logo));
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
