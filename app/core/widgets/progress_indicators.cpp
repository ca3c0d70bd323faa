/*
 * Paints two endless progress animations from a phase that runs from 0 to 1. A looping
 * QVariantAnimation stores the phase and asks for a repaint, and paintEvent derives the whole
 * picture from that phase. Show and hide events start and stop the animation, so a hidden
 * indicator causes no timer work.
 */
#include "progress_indicators.h"

#include "core/constants/desktop_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace velmora {

namespace {
// The animation comes back stopped. `parent` owns it and is also the context of the connection, so
// `onValue` cannot run after the widget it captures is gone.
QVariantAnimation *loopingAnimation(QObject *parent, int ms, std::function<void(qreal)> onValue) {
    auto *a = new QVariantAnimation(parent);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    // A loop count of -1 repeats until stop() is called.
    a->setLoopCount(-1);
    QObject::connect(a, &QVariantAnimation::valueChanged, parent,
                     [onValue = std::move(onValue)](const QVariant &v) { onValue(v.toReal()); });
    return a;
}
} // namespace

CircularProgressIndicator::CircularProgressIndicator(int diameter, qreal strokeWidth, QWidget *parent)
    : QWidget(parent), m_color(theme().primary), m_stroke(strokeWidth) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation = loopingAnimation(this, 1400, [this](qreal v) {
        m_phase = v;
        update();
    });
}

void CircularProgressIndicator::setColor(const QColor &color) {
    m_color = color;
    update();
}

bool CircularProgressIndicator::isAnimating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void CircularProgressIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_animation->start();
}

void CircularProgressIndicator::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_animation->stop();
}

void CircularProgressIndicator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the stroke falls outside the arc's path, and one more pixel leaves room for smoothed
    // edges. A diameter of 18 with a stroke of 2.4 gives an inset of 2.2 and an arc box 13.6 wide.
    const qreal inset = m_stroke / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // The arc grows and shrinks while the whole turns, like the usual material spinner.
    const qreal sweep = 30 + 240 * (0.5 - 0.5 * std::cos(m_phase * 2 * M_PI));
    // 720 degrees are two whole turns, so the jump of the phase from 1 back to 0 cannot be seen.
    const qreal start = -m_phase * 720;
    // drawArc counts in sixteenths of a degree and counter-clockwise, hence the factor and the
    // negative values. At phase 0.5 the sweep is at its longest, 270 degrees.
    p.drawArc(r, int(start * 16), int(-sweep * 16));
}

LinearProgressIndicator::LinearProgressIndicator(int height, QWidget *parent)
    : QWidget(parent), m_track(255, 255, 255, 40), m_bar(theme().tone(62)) {
    setFixedHeight(height);
    setMinimumWidth(40);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation = loopingAnimation(this, 1600, [this](qreal v) {
        m_phase = v;
        update();
    });
}

void LinearProgressIndicator::setColors(const QColor &track, const QColor &bar) {
    m_track = track;
    m_bar = bar;
    update();
}

void LinearProgressIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_animation->start();
}

void LinearProgressIndicator::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_animation->stop();
}

void LinearProgressIndicator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = r.height() / 2; // semicircular ends
    QPainterPath track;
    track.addRoundedRect(r, radius, radius);
    p.fillPath(track, m_track);
    // Cuts the segment at the rounded ends while it enters and leaves.
    p.setClipPath(track);
    // A segment a third of the width slides across, entering from the reading side.
    const qreal segment = r.width() / 3;
    // At width 300 the segment is 100 wide and x runs from -100 to 300, with 100 at phase 0.5. It
    // is out of sight at both ends, so the restart does not show.
    qreal x = -segment + m_phase * (r.width() + segment);
    if (layoutDirection() == Qt::RightToLeft)
        x = r.width() - x - segment;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x, 0, segment, r.height()), radius, radius);
    p.fillPath(bar, m_bar);
}

} // namespace velmora
