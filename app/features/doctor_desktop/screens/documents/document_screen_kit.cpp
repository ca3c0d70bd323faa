/*
 * Builds the styled widgets that document screens are assembled from. Apart from cardLayout(),
 * each function creates a new widget under the parent it is given, styles it with a style sheet
 * and hands it back; nothing is kept between calls. text() makes the labels that banner(),
 * heading() and field() are composed of, cardLayout() gives access to the column inside a card(),
 * and field() wraps an editor made beforehand, for example by textArea().
 */
#include "document_screen_kit.h"

#include "core/constants/desktop_theme.h"
#include "core/widgets/progress_button.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::DocumentKit {

using namespace Qt::Literals::StringLiterals;

// The format is plain text, so a title or a name containing markup characters is shown literally.
// The colour is written with its alpha: the banner subtitle's white at 210 becomes #d2ffffff and
// stays slightly transparent.
QLabel *text(const QString &s, int px, bool bold, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color.name(QColor::HexArgb)));
    return l;
}

QWidget *banner(DocumentIcon icon, const QString &title, const QString &subtitle, const QStringList &chips,
                const QColor &from, const QColor &to, QWidget *parent, bool liveChip) {
    auto *w = new QWidget(parent);
    w->setObjectName(u"documentBanner"_s);
    w->setAttribute(Qt::WA_StyledBackground);
    // The gradient runs from `from` at the top right to `to` at the bottom left. The
    // #documentBanner selector keeps the background off the child labels, and name() drops any
    // alpha, so both colours are drawn opaque.
    w->setStyleSheet(
        u"#documentBanner { border-radius: 16px; background: qlineargradient(x1:1, y1:0, x2:0, y2:1,"
        " stop:0 %1, stop:1 %2); }"_s.arg(from.name(), to.name()));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(14);
    auto *box = new QLabel(w);
    box->setFixedSize(58, 58);
    box->setAlignment(Qt::AlignCenter);
    box->setPixmap(documentIconPixmap(icon, Qt::white, 28));
    box->setStyleSheet(u"background: rgba(255,255,255,40); border-radius: 14px;"_s);
    row->addWidget(box);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(text(title, 20, true, Qt::white, w));
    texts->addWidget(text(subtitle, 12, false, QColor(255, 255, 255, 210), w));
    row->addLayout(texts, 1);
    for (int i = 0; i < chips.size(); ++i) {
        // Only the first chip can carry the live dot; with liveChip set and chips A and B, the row
        // reads "● A", "B".
        const bool live = liveChip && i == 0;
        auto *chip = text((live ? u"● "_s : QString()) + chips.at(i), 11, true, Qt::white, w);
        // Undoes the wrapping that text() turns on, so a narrow window does not break the chip
        // over two lines.
        chip->setWordWrap(false);
        // This replaces the whole style sheet set by text(), which is why the white colour has to
        // be given again.
        chip->setStyleSheet(
            u"color: white; background: rgba(255,255,255,46); border-radius: 12px; padding: 4px 10px;"_s);
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    return w;
}

QWidget *card(QWidget *parent, const QString &objectName) {
    auto *w = new QWidget(parent);
    w->setObjectName(objectName.isEmpty() ? u"documentCard"_s : objectName);
    w->setAttribute(Qt::WA_StyledBackground);
    // The selector uses the object name as it is now, so the border stays off the children.
    // Renaming the card later would leave the rule without a match and the card unstyled.
    w->setStyleSheet(u"#%1 { background: white; border: 1px solid %2; border-radius: 16px; }"_s.arg(
        w->objectName(), theme().border.name()));
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    return w;
}

QVBoxLayout *cardLayout(QWidget *card) {
    // The cast is unchecked: it holds for a widget from card(), whose layout is a QVBoxLayout, and
    // must not be used on widgets with another layout.
    return static_cast<QVBoxLayout *>(card->layout());
}

QWidget *heading(const QString &title, const QString &subtitle, QWidget *parent) {
    auto *w = new QWidget(parent);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(text(title, 15, true, theme().textStrong, w));
    column->addWidget(text(subtitle, 12, false, theme().textMuted, w));
    return w;
}

QWidget *field(DocumentIcon icon, const QString &label, FieldMark mark, QWidget *editor, QWidget *parent,
               QWidget *trailing) {
    auto *w = new QWidget(parent);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *row = new QHBoxLayout();
    row->setSpacing(6);
    auto *i = new QLabel(w);
    i->setPixmap(documentIconPixmap(icon, theme().accent, 16));
    row->addWidget(i);
    row->addWidget(text(label, 13, true, theme().textStrong, w));
    // The mark is only drawn; nothing here checks that a required field is filled. FieldMark::none
    // adds no label.
    if (mark == FieldMark::required)
        row->addWidget(text(u"*"_s, 13, true, QColor(0xDC, 0x26, 0x26), w));
    else if (mark == FieldMark::optional)
        row->addWidget(text(u"(اختياري)"_s, 11, false, theme().textMuted, w));
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing);
    column->addLayout(row);
    // The editor moves under the new widget, which deletes it from then on. The caller can keep
    // its pointer for reading the text.
    editor->setParent(w);
    column->addWidget(editor);
    return w;
}

QPlainTextEdit *textArea(const QString &objectName, const QString &hint, int lines, QWidget *parent) {
    auto *e = new QPlainTextEdit(parent);
    e->setObjectName(objectName);
    e->setPlaceholderText(hint);
    // Tab moves to the next field instead of inserting a tab character.
    e->setTabChangesFocus(true);
    e->setLayoutDirection(Qt::RightToLeft);
    const int line = QFontMetrics(e->font()).lineSpacing();
    // The height is fixed from the font in use now, plus 22 pixels for frame and margins: 3 lines
    // at a spacing of 17 give 73. Longer text scrolls.
    e->setFixedHeight(lines * line + 22);
    return e;
}

ProgressButton *actionButton(const QString &label, const QColor &color, DocumentIcon icon, QWidget *parent,
                             const QString &objectName) {
    auto *b = new ProgressButton(label, parent);
    b->setObjectName(objectName);
    b->setIcon(QIcon(documentIconPixmap(icon, Qt::white, 18)));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(u"QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                     " font-weight: 700; padding: 10px 14px; }"
                     "QPushButton:disabled { background: #CBD5E1; color: #F1F5F9; }"_s.arg(color.name()));
    return b;
}

// Returned as a plain QWidget although it is a QPushButton, so a caller has to cast it before
// connecting to clicked().
QWidget *plainButton(const QString &label, QWidget *parent, const QString &objectName) {
    auto *b = new QPushButton(label, parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(u"QPushButton { background: white; color: #334155; border: 1px solid #CBD5E1;"
                     " border-radius: 12px; padding: 10px 14px; }"
                     "QPushButton:disabled { color: #94A3B8; border-color: #E2E8F0; }"_s);
    return b;
}

} // namespace velmora::DocumentKit
