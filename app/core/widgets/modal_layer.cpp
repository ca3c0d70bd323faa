#include "modal_layer.h"

#include <QApplication>
#include <QBackingStore>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace velmora {

namespace {
QColor barrierColour() {
    return QColor(15, 23, 42, 140);
}
} // namespace

ModalLayer::ModalLayer(QWidget *anyWidget, QWidget *card, Opening opening)
    : QWidget(anyWidget ? anyWidget->window() : nullptr), m_window(anyWidget ? anyWidget->window() : nullptr),
      m_card(card) {
    setObjectName(QStringLiteral("modalLayer"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setLayoutDirection(Qt::RightToLeft);
    card->setParent(this);
    card->setAttribute(Qt::WA_StyledBackground);
    if (m_window)
        m_window->installEventFilter(this);
    // Polished and sized here, in its final place: reparenting a polished card would repolish it and
    // lay its text out again.
    ensurePolished();
    place();
    if (opening == Opening::now)
        open();
    else
        hide(); // explicitly: a window shown meanwhile does not show it along with its other children
}

void ModalLayer::open() {
    if (m_opened || m_done)
        return;
    m_opened = true;
    m_previousFocus = QApplication::focusWidget();
    // What lies below is the window's frame as it is now, not as it was when the layer was built.
    keepWindowBelow();
    show();
    raise();
    m_card->show();
    setFocus();
}

ModalLayer::~ModalLayer() {
    if (m_window)
        m_window->removeEventFilter(this);
}

void ModalLayer::close(int result) {
    if (m_done)
        return;
    m_done = true;
    hide();
    if (m_previousFocus)
        m_previousFocus->setFocus();
    emit finished(result);
    deleteLater();
}

void ModalLayer::place() {
    if (m_window)
        setGeometry(m_window->rect());
    m_card->adjustSize();
    QSize size = m_card->sizeHint().expandedTo(m_card->minimumSize()).boundedTo(m_card->maximumSize());
    size = size.boundedTo(this->size() - QSize(24, 24)).expandedTo(QSize(1, 1));
    m_card->resize(size);
    m_card->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

// The window beneath a modal layer takes no input while the layer is up. Painting the barrier over it
// as a translucent widget makes every frame of the layer repaint the whole window first; a dimmed copy
// of the window's last frame, painted as an opaque picture, spares that. The frame is not copied
// before the layer shows: its first paint dims the frame where it lies, in the window's backing store
// (no copy, no extra rendering), and the copy is taken right after, from that dimmed frame with the
// part the card covers put back from a small copy taken here. It is dropped when the window changes
// size.
void ModalLayer::keepWindowBelow() {
    useTranslucentBarrier();
    const QImage *frame = windowFrame();
    if (!frame)
        return;
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    const QWindow *handle = m_window->windowHandle();
    if (m_window->testAttribute(Qt::WA_TranslucentBackground) || (handle && handle->format().hasAlpha())) {
        // A translucent window's store is cleared before each paint: nothing to dim in place there.
        m_below = paintableCopy(*frame);
        QPainter dim(&m_below);
        dim.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), barrierColour());
        return;
    }
    const qreal ratio = frame->devicePixelRatio();
    m_underCardRect = m_card->geometry();
    const QRect device(QPointF(m_underCardRect.topLeft() * ratio).toPoint(),
                       QSizeF(QSizeF(m_underCardRect.size()) * ratio).toSize());
    m_underCard = frame->copy(device);
    m_underCard.setDevicePixelRatio(ratio);
    m_dimInPlace = true;
}

void ModalLayer::keepDimmedFrame() {
    if (!m_keepPending)
        return;
    m_keepPending = false;
    const QImage *frame = windowFrame();
    if (!frame) {
        useTranslucentBarrier();
        update();
        return;
    }
    m_below = paintableCopy(*frame);
    QPainter put(&m_below);
    put.setCompositionMode(QPainter::CompositionMode_Source);
    put.drawImage(m_underCardRect.topLeft(), m_underCard);
    put.setCompositionMode(QPainter::CompositionMode_SourceOver);
    put.fillRect(m_underCardRect, barrierColour());
    m_underCard = QImage();
}

const QImage *ModalLayer::windowFrame() const {
    QBackingStore *store = m_window ? m_window->backingStore() : nullptr;
    const auto *frame = store ? dynamic_cast<const QImage *>(store->paintDevice()) : nullptr;
    if (!frame || frame->isNull() || frame->size() != (QSizeF(size()) * frame->devicePixelRatio()).toSize())
        return nullptr;
    return frame;
}

QImage ModalLayer::paintableCopy(const QImage &frame) {
    QImage copy = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    copy.setDevicePixelRatio(frame.devicePixelRatio());
    return copy;
}

void ModalLayer::useTranslucentBarrier() {
    m_below = QImage();
    m_underCard = QImage();
    m_dimInPlace = false;
    m_keepPending = false;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ModalLayer::paintEvent(QPaintEvent *event) {
    if (m_dimInPlace) {
        m_dimInPlace = false;
        // Qt leaves out of the region what an opaque card covers; that part the card paints itself.
        if ((QRegion(rect()) - m_card->geometry() - event->region()).isEmpty()) {
            QPainter p(this);
            p.fillRect(rect(), barrierColour()); // clipped to the region
            m_keepPending = true;
            QTimer::singleShot(0, this, &ModalLayer::keepDimmedFrame);
            return;
        }
        // Only part of the frame is painted: keep nothing rather than dim half of it.
        useTranslucentBarrier();
        update();
        return;
    }
    keepDimmedFrame();
    QPainter p(this);
    if (!m_below.isNull()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(event->rect(), m_below,
                    QRectF(QPointF(event->rect().topLeft()) * m_below.devicePixelRatio(),
                           QSizeF(event->rect().size()) * m_below.devicePixelRatio()));
        return;
    }
    p.fillRect(rect(), barrierColour());
}

void ModalLayer::mousePressEvent(QMouseEvent *event) {
    if (!m_card->geometry().contains(event->position().toPoint()))
        clickOutside();
}

void ModalLayer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close(kOutside);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        place();
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            // The kept frame no longer fits: back to the translucent barrier.
            useTranslucentBarrier();
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
