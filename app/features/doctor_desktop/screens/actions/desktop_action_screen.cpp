/*
 * Builds a scrollable form from a list of field descriptions and answers a press of its button
 * with one message chosen at construction. The constructor lays out the banner and the card,
 * creates an input per field and connects the button to submit(), which hands the stored message
 * to MessageBar. newAppointment() supplies the texts for one such form. Inputs are kept in field
 * order, so an index into fields() also works for input().
 */
#include "desktop_action_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {
// growBy is in points and is added to the label's default size, so headings follow the application
// font: 10 pt with growBy 8 becomes 18 pt.
QLabel *boldLabel(const QString &text, qreal growBy, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + growBy);
    l->setFont(f);
    return l;
}
} // namespace

// With a null parent the caller owns the returned screen. Dropping the last argument would fall
// back to MessageKind::success and present this failure text as a success.
DesktopActionScreen *DesktopActionScreen::newAppointment(QWidget *parent) {
    return new DesktopActionScreen(
        u"موعد جديد"_s, u"إنشاء موعد جديد للمراجع"_s,
        {{u"اسم المريض"_s, 1}, {u"تاريخ الموعد"_s, 1}, {u"وقت الموعد"_s, 1}, {u"ملاحظات"_s, 3}},
        u"حفظ الموعد"_s, u"لم يُحفظ الموعد: إنشاء المواعيد غير مدعوم من الخادم بعد."_s, parent,
        MessageKind::error);
}

// The stored arguments are moved from, so the body has to read m_title, m_subtitle and m_fields
// instead of the parameters. submitLabel is not kept; it only names the button.
DesktopActionScreen::DesktopActionScreen(QString title, QString subtitle, QList<ActionField> fields,
                                         QString submitLabel, QString successMessage, QWidget *parent,
                                         MessageKind resultKind)
    : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)),
      m_fields(std::move(fields)), m_successMessage(std::move(successMessage)), m_resultKind(resultKind) {
    const DesktopTheme &t = theme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *page = new QWidget(scroll);
    page->setObjectName(u"actionPage"_s);
    // The #actionPage selector limits the background to this widget; a bare rule would cascade
    // into the labels and inputs inside it.
    page->setStyleSheet(u"#actionPage { background-color: %1; }"_s.arg(t.windowBackground.name()));
    scroll->setWidget(page);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(18);

    auto *banner = new QFrame(page);
    banner->setObjectName(u"actionBanner"_s);
    banner->setStyleSheet(
        u"#actionBanner { border-radius: 16px; background: qlineargradient(x1:0, y1:0, x2:1, "
        u"y2:1, stop:0 %1, stop:1 %2); } #actionBanner QLabel { color: white; }"_s.arg(t.primary.name(),
                                                                                       t.primaryDark.name()));
    auto *bannerColumn = new QVBoxLayout(banner);
    bannerColumn->setContentsMargins(24, 20, 24, 20);
    bannerColumn->setSpacing(4);
    auto *titleLabel = boldLabel(m_title, 8, banner);
    titleLabel->setObjectName(u"actionTitle"_s);
    auto *subtitleLabel = new QLabel(m_subtitle, banner);
    subtitleLabel->setObjectName(u"actionSubtitle"_s);
    bannerColumn->addWidget(titleLabel);
    bannerColumn->addWidget(subtitleLabel);
    column->addWidget(banner);

    auto *card = new QFrame(page);
    card->setObjectName(u"actionCard"_s);
    card->setStyleSheet(
        u"#actionCard { background-color: white; border-radius: 16px; border: 1px solid %1; }"_s.arg(
            t.outline.name()));
    card->setMaximumWidth(760);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 20, 24, 24);
    cardColumn->setSpacing(10);
    cardColumn->addWidget(boldLabel(u"بيانات الإجراء"_s, 3, card));
    auto *hint = new QLabel(u"يرجى إكمال جميع الحقول المطلوبة"_s, card);
    hint->setStyleSheet(u"color: %1;"_s.arg(t.onSurfaceMuted.name()));
    cardColumn->addWidget(hint);
    cardColumn->addSpacing(6);

    QWidget *previous = nullptr;
    for (const ActionField &field : m_fields) {
        auto *label = new QLabel(field.label, card);
        cardColumn->addWidget(label);
        QWidget *input = nullptr;
        // A line count of zero or below also gives a single-line input.
        if (field.lines <= 1) {
            auto *line = new QLineEdit(card);
            line->setInputMethodHints(Qt::ImhNone);
            input = line;
        } else {
            auto *text = new QPlainTextEdit(card);
            // Tab moves to the next field instead of being typed into the text, so the tab order
            // set below works from here too.
            text->setTabChangesFocus(true);
            const int lineHeight = text->fontMetrics().lineSpacing();
            // Height for the requested lines plus 24 pixels: three lines at a spacing of 16 give 3
            // * 16 + 24 = 72.
            text->setFixedHeight(lineHeight * field.lines + 24);
            input = text;
        }
        input->setAccessibleName(field.label);
        label->setBuddy(input);
        cardColumn->addWidget(input);
        m_inputs.append(input);
        if (previous)
            setTabOrder(previous, input);
        previous = input;
    }
    cardColumn->addSpacing(8);
    m_submit = new ProgressButton(submitLabel, card);
    m_submit->setObjectName(u"actionSubmit"_s);
    m_submit->setMinimumHeight(46);
    m_submit->setCursor(Qt::PointingHandCursor);
    cardColumn->addWidget(m_submit);
    // previous now holds the last input, or null when the field list was empty and there is
    // nothing to link the button to.
    if (previous)
        setTabOrder(previous, m_submit);
    connect(m_submit, &QPushButton::clicked, this, &DesktopActionScreen::submit);

    column->addWidget(card);
    column->addStretch(1);
}

void DesktopActionScreen::submit() {
    if (m_busy)
        return;
    // Set before the message is shown and cleared after the try block, so a caught exception also
    // leaves the button usable again.
    m_busy = true;
    m_submit->setBusy(true, u"جارٍ الحفظ..."_s);
    try {
        MessageBar::hideCurrent();
        MessageBar::show(m_successMessage, m_resultKind);
    } catch (const std::exception &e) {
        MessageBar::showError(u"حدث خطأ: "_s + QString::fromUtf8(e.what()));
    }
    m_busy = false;
    m_submit->setBusy(false);
}

} // namespace velmora
