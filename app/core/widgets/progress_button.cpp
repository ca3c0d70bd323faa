/*
 * Puts a hidden spinner and text label inside a push button and swaps them with the button's own
 * text. The label is kept in m_label, because setBusy blanks the real button text and later
 * restores it from there.
 */
#include "progress_button.h"

#include "core/widgets/progress_indicators.h"

#include <QHBoxLayout>
#include <QLabel>

namespace velmora {

ProgressButton::ProgressButton(const QString &label, QWidget *parent)
    : QPushButton(label, parent), m_label(label) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_spinner = new CircularProgressIndicator(18, 2.4, this);
    m_spinner->setColor(Qt::white);
    m_busyText = new QLabel(this);
    m_busyText->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    // Clicks on the text reach the button underneath.
    m_busyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addStretch(1);
    row->addWidget(m_spinner);
    row->addWidget(m_busyText);
    row->addStretch(1);
    m_spinner->hide();
    m_busyText->hide();
}

QString ProgressButton::busyText() const {
    return m_busyText->text();
}

void ProgressButton::setBusy(bool busy, const QString &busyText) {
    m_busy = busy;
    setText(busy ? QString() : m_label);
    m_busyText->setText(busy ? busyText : QString());
    m_spinner->setVisible(busy);
    // Hiding an empty text also removes its spacing from the row, which leaves the spinner exactly
    // centred.
    m_busyText->setVisible(busy && !busyText.isEmpty());
}

} // namespace velmora
