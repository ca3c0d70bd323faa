#include "desktop_boot_views.h"

#include "core/constants/desktop_theme.h"
#include "core/utils/picture_files.h"
#include "core/widgets/progress_indicators.h"

#include <QEasingCurve>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMath>

#include <optional>
#include <utility>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {
// A palette colour rather than a style sheet of the label's own: each widget style sheet is parsed and
// gets a style object of its own, on the way to the first frame.
void setTextColor(QLabel *label, const QColor &color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

const QString kLogoPath = u":/assets/images/logo.png"_s;

// Set by DesktopBootSplash::startDecodingLogo(), taken by the next logo tile.
std::optional<QFuture<QImage>> &pendingLogo() {
    static std::optional<QFuture<QImage>> logo;
    return logo;
}

// The logo in its translucent rounded tile, drawn at a scale around its centre.
class BootLogoTile : public QWidget {
  public:
    explicit BootLogoTile(QWidget *parent) : QWidget(parent) {
        setObjectName(u"bootLogo"_s);
        setFixedSize(DesktopBootSplash::kLogoTile, DesktopBootSplash::kLogoTile);
        std::optional<QFuture<QImage>> pending = std::exchange(pendingLogo(), std::nullopt);
        if (!pending) {
            m_logo = readShippedPng(kLogoPath);
            return;
        }
        if (pending->isFinished()) {
            m_logo = QPixmap::fromImage(pending->result());
            return;
        }
        // Not waited for: the tile shows without it until the decoding thread is done (a frame or two
        // of its growing animation, a few milliseconds).
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            m_logo = QPixmap::fromImage(watcher->result());
            watcher->deleteLater();
            update();
        });
        watcher->setFuture(*pending);
    }
    qreal scale = 0.9;

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF c = QRectF(rect()).center();
        // Moving the centre to the origin, scaling and moving back keeps the middle fixed. At 0.9
        // the left edge of the 128-pixel tile lands at 64 - 0.9 * 64 = 6.4.
        p.translate(c);
        p.scale(scale, scale);
        p.translate(-c);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 28, 28);
        p.fillPath(tile, QColor(255, 255, 255, 26));
        // Without a picture the tile alone is shown.
        if (m_logo.isNull())
            return;
        const QRectF inner =
            QRectF(rect()).adjusted(DesktopBootSplash::kLogoMargin, DesktopBootSplash::kLogoMargin,
                                    -DesktopBootSplash::kLogoMargin, -DesktopBootSplash::kLogoMargin);
        // The margins leave a 92-pixel square. A 200 by 100 picture becomes 92 by 46 and is
        // centred, with its top at 64 - 23 = 41.
        QSizeF fitted = QSizeF(m_logo.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        p.drawPixmap(target, m_logo, QRectF(m_logo.rect()));
    }

  private:
    QPixmap m_logo;
};

} // namespace

DesktopBootSplash::DesktopBootSplash(QWidget *parent) : QWidget(parent) {
    setObjectName(u"_DesktopBootSplash"_s);
    // Navy everywhere (paintEvent): the root need not fill beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *column = new QWidget(this);
    column->setObjectName(u"bootColumn"_s);
    column->setFixedWidth(kColumnWidth);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    auto *c = new QVBoxLayout(column);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(14);
    auto *logo = new BootLogoTile(column);
    m_logo = logo;
    c->addWidget(logo, 0, Qt::AlignHCenter);
    c->addSpacing(8);
    auto *title = new QLabel(u"ZAN DOCTOR"_s, column);
    title->setObjectName(u"bootTitle"_s);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 16);
    title->setFont(tf);
    setTextColor(title, Qt::white);
    title->setAlignment(Qt::AlignCenter);
    c->addWidget(title);
    auto *subtitle = new QLabel(u"منصة الطبيب — نظام ويندوز"_s, column);
    subtitle->setObjectName(u"bootSubtitle"_s);
    QFont sf = subtitle->font();
    sf.setPointSizeF(sf.pointSizeF() + 3);
    subtitle->setFont(sf);
    setTextColor(subtitle, QColor(255, 255, 255, 190));
    subtitle->setAlignment(Qt::AlignCenter);
    c->addWidget(subtitle);
    c->addSpacing(18);
    auto *bar = new LinearProgressIndicator(8, column);
    bar->setObjectName(u"bootProgress"_s);
    bar->setColors(QColor(255, 255, 255, 36), theme().tone(66));
    c->addWidget(bar);

    m_logoAnimation = new QVariantAnimation(this);
    m_logoAnimation->setStartValue(0.9);
    m_logoAnimation->setEndValue(1.0);
    m_logoAnimation->setDuration(kLogoAnimationMs);
    m_logoAnimation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_logoAnimation, &QVariantAnimation::valueChanged, this, [logo](const QVariant &v) {
        logo->scale = v.toReal();
        logo->update();
    });
}

void DesktopBootSplash::startDecodingLogo() {
    if (pendingLogo())
        return;
    // About the size the tile draws it (a quarter more for the overshoot and some sharpness), not the
    // file's 512 pixels: the tile repaints it scaled on every frame of its animation. The build ships it
    // at 128 and 256 pixels (decoding and scaling the original took about 2 ms).
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    const int side = qCeil((kLogoTile - 2 * kLogoMargin) * dpr * 1.25);
    pendingLogo() = QtConcurrent::run([side] {
        QString path;
        for (const int shipped : {128, 256})
            if (side <= shipped) {
                path = u":/assets/images/logo-%1.png"_s.arg(shipped);
                break;
            }
        QImageReader reader(path.isEmpty() ? kLogoPath : path, QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        if (const QSize full = reader.size();
            path.isEmpty() && full.isValid() && std::max(full.width(), full.height()) > side)
            reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatio));
        // In the pixmap's own format, so that taking it on the UI thread does not convert it.
        return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
}

qreal DesktopBootSplash::logoScale() const {
    return static_cast<BootLogoTile *>(m_logo)->scale;
}

void DesktopBootSplash::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A finished animation is also stopped, but its time stands at the end. Testing for time 0
    // keeps a later show from replaying it.
    if (m_logoAnimation->state() == QAbstractAnimation::Stopped && m_logoAnimation->currentTime() == 0)
        m_logoAnimation->start();
}

void DesktopBootSplash::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), theme().navy);
    // Sent on every paint while the painter is still active, so a listener should defer real work,
    // as noteFramePainted does with a zero timer.
    emit painted();
}

DesktopAuthLoading::DesktopAuthLoading(QWidget *parent) : QWidget(parent) {
    setObjectName(u"_DesktopAuthLoading"_s);
    auto *layout = new QVBoxLayout(this);
    auto *spinner = new CircularProgressIndicator(44, 4, this);
    spinner->setObjectName(u"authLoadingIndicator"_s);
    // The alignment keeps the spinner at its own size in the middle instead of stretching it over
    // the view.
    layout->addWidget(spinner, 0, Qt::AlignCenter);
}

} // namespace velmora
