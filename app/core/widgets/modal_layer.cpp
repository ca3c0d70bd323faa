#include "modal_layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velmora {

ModalLayer::ModalLayer(QWidget *anyWidget, QWidget *card)
    : QWidget(anyWidget ? anyWidget->window() : nullptr), m_window(anyWidget ? anyWidget->window() : nullptr),
      m_card(card) {
    setObjectName(QStringLiteral("modalLayer"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setLayoutDirection(Qt::RightToLeft);
    m_previousFocus = QApplication::focusWidget();
    card->setParent(this);
    card->setAttribute(Qt::WA_StyledBackground);
    if (m_window)
        m_window->installEventFilter(this);
    place();
    show();
    raise();
    card->show();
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

void ModalLayer::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor(15, 23, 42, 140));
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
    if (watched == m_window && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
