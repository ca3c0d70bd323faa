#include "splash_screen_platform.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSplashScreen>
#include <QThreadPool>

#include <chrono>
#include <future>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {
constexpr int kSide = 360; // logical units
constexpr int kLogoSide = 220;
constexpr int kFadeMs = 250;

// The splash's face (white, the logo in the middle) is drawn on one of Qt's pool threads while the
// window is created and the module starts, in an opaque format the window takes as a plain copy.
// A paint finds it when it is ready (usually the first); until then the splash shows white, and is
// painted again when the face arrives. Neither decoding the logo nor converting its format (which
// starts Qt's image threads, and a new thread waits while the module is being loaded) holds up the UI
// thread.
class LogoSplash final : public QSplashScreen {
  public:
    LogoSplash(const QPixmap &background, std::shared_future<QImage> face)
        : QSplashScreen(background, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_pendingFace(std::move(face)) {}

    // The face is ready: painted again unless a paint has already taken it.
    void faceReady() {
        if (m_face.isNull())
            update();
    }

  protected:
    void drawContents(QPainter *painter) override {
        if (m_face.isNull() && m_pendingFace.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            m_face = m_pendingFace.get();
        if (!m_face.isNull())
            painter->drawImage(QPointF(0, 0), m_face);
        QSplashScreen::drawContents(painter);
    }

  private:
    std::shared_future<QImage> m_pendingFace;
    QImage m_face;
};

// Qt's built-in PNG decoder, named: left to guess the format, QImageReader first loads every
// image-format plug-in on the system (about ten libraries) to ask each whether it reads the file.
// `side` 0: the logo's own size. The build ships it at the sides the splash draws it at one and two
// device pixels per unit: decoding the 512-pixel original and scaling it took about 2 ms.
QImage readLogo(int side) {
    QString path = u":/velmora_splash/logo.png"_s;
    if (side > 0)
        for (const int shipped : {220, 440})
            if (side <= shipped) {
                path = u":/velmora_splash/logo-%1.png"_s.arg(shipped);
                break;
            }
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    if (side > 0 && reader.size() != QSize(side, side))
        reader.setScaledSize(QSize(side, side));
    return reader.read();
}

QImage drawFace(qreal dpr) {
    QImage face(QSize(kSide, kSide) * dpr, QImage::Format_RGB32);
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::white);
    const QImage logo = readLogo(qRound(kLogoSide * dpr));
    if (!logo.isNull()) {
        QPainter painter(&face);
        painter.drawImage(QRectF((kSide - kLogoSide) / 2, (kSide - kLogoSide) / 2, kLogoSide, kLogoSide),
                          logo);
    }
    return face;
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
    QPixmap background(QSize(kSide, kSide) * dpr);
    background.setDevicePixelRatio(dpr);
    background.fill(Qt::white);
    auto drawn = std::make_shared<std::promise<QImage>>();
    auto *window = new LogoSplash(background, drawn->get_future().share());
    m_window = window;
    // The pointer is checked on the UI thread only; the application object outlives the pool's work.
    QThreadPool::globalInstance()->start([drawn, target = QPointer<LogoSplash>(window), dpr] {
        drawn->set_value(drawFace(dpr));
        QMetaObject::invokeMethod(
            qApp,
            [target] {
                if (target)
                    target->faceReady();
            },
            Qt::QueuedConnection);
    });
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
