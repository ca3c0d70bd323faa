#include "splash_screen_platform.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSplashScreen>

#include <future>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {
constexpr int kSide = 360; // logical units
constexpr int kLogoSide = 220;
constexpr int kFadeMs = 250;

// The logo is decoded on another thread, from before the application object exists; the splash
// scales it to its size when it first paints, which happens within show().
class LogoSplash final : public QSplashScreen {
  public:
    LogoSplash(const QPixmap &background, std::shared_future<QImage> logo, int logoSide)
        : QSplashScreen(background, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_logo(std::move(logo)), m_logoSide(logoSide) {}

  protected:
    void drawContents(QPainter *painter) override {
        if (m_scaledLogo.isNull() && m_logo.valid()) {
            const QImage logo = m_logo.get();
            m_logo = {};
            if (!logo.isNull())
                m_scaledLogo =
                    logo.scaled(m_logoSide, m_logoSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (!m_scaledLogo.isNull()) {
            const QRect target((kSide - kLogoSide) / 2, (kSide - kLogoSide) / 2, kLogoSide, kLogoSide);
            painter->drawImage(target, m_scaledLogo);
        }
        QSplashScreen::drawContents(painter);
    }

  private:
    std::shared_future<QImage> m_logo;
    int m_logoSide;
    QImage m_scaledLogo;
};

// Qt's built-in PNG decoder, named: left to guess the format, QImageReader first loads every
// image-format plug-in on the system (about ten libraries) to ask each whether it reads the file.
// The logo at its own size.
QImage readLogo() {
    QImageReader reader(u":/velmora_splash/logo.png"_s, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Set by startDecodingLogo(), taken by the next show().
std::shared_future<QImage> &pendingLogo() {
    static std::shared_future<QImage> logo;
    return logo;
}
} // namespace

SplashScreenPlatform::SplashScreenPlatform(QObject *parent) : QObject(parent) {}

SplashScreenPlatform::~SplashScreenPlatform() {
    closeNow();
}

QPixmap SplashScreenPlatform::logo() {
    return QPixmap::fromImage(readLogo());
}

void SplashScreenPlatform::startDecodingLogo() {
    if (!pendingLogo().valid())
        pendingLogo() = std::async(std::launch::async, readLogo).share();
}

void SplashScreenPlatform::show() {
    if (m_window)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    startDecodingLogo();
    std::shared_future<QImage> logo = std::exchange(pendingLogo(), {});
    QPixmap background(QSize(kSide, kSide) * dpr);
    background.setDevicePixelRatio(dpr);
    background.fill(Qt::white);
    m_window = new LogoSplash(background, std::move(logo), qRound(kLogoSide * dpr));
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
