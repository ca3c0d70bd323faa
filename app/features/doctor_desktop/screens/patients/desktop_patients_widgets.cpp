#include "desktop_patients_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::patients_ui {

using namespace Qt::Literals::StringLiterals;

QLabel *label(const QString &text, QWidget *parent, bool bold, qreal pointDelta, const QColor &color) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    if (bold || pointDelta != 0) {
        QFont f = l->font();
        f.setBold(bold);
        if (pointDelta != 0)
            f.setPointSizeF(f.pointSizeF() + pointDelta);
        l->setFont(f);
    }
    if (color.isValid())
        l->setStyleSheet(u"color: %1;"_s.arg(color.name()));
    return l;
}

QWidget *messageBlock(const QString &title, const QString &text, const QString &buttonLabel,
                      std::function<void()> onButton, QWidget *parent) {
    auto *block = new QWidget(parent);
    block->setObjectName(u"messageBlock"_s);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    auto *t = label(title, block, true, 2);
    t->setObjectName(u"messageBlockTitle"_s);
    t->setAlignment(Qt::AlignCenter);
    column->addWidget(t);
    auto *body = label(text, block, false, 0, QColor(0x6B, 0x72, 0x80));
    body->setObjectName(u"messageBlockText"_s);
    body->setAlignment(Qt::AlignCenter);
    column->addWidget(body);
    if (!buttonLabel.isEmpty()) {
        auto *button = new QPushButton(buttonLabel, block);
        button->setObjectName(u"messageBlockButton"_s);
        button->setCursor(Qt::PointingHandCursor);
        if (onButton)
            QObject::connect(button, &QPushButton::clicked, block, [onButton] { onButton(); });
        column->addSpacing(4);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return block;
}

QLabel *notice(const QString &text, const QColor &color, QWidget *parent) {
    auto *l = label(text, parent);
    QColor fill = color;
    fill.setAlpha(24);
    l->setStyleSheet(
        u"QLabel { color: %1; background: rgba(%2, %3, %4, %5); border: 1px solid rgba(%2, %3, %4, 70);"
        " border-radius: 10px; padding: 8px 10px; }"_s.arg(color.darker(130).name())
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha()));
    return l;
}

QLabel *pill(const QString &text, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(
        u"QLabel { color: %1; background: rgba(%2, %3, %4, 30); border-radius: 11px; padding: 3px 10px; }"_s
            .arg(color.darker(120).name())
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue()));
    return l;
}

QWidget *card(const QString &title, QWidget *parent) {
    auto *c = new QWidget(parent);
    c->setAttribute(Qt::WA_StyledBackground);
    c->setObjectName(u"patientCard"_s);
    c->setStyleSheet(
        u"#patientCard { background: white; border: 1px solid #E5E7EB; border-radius: 14px; }"_s);
    auto *column = new QVBoxLayout(c);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    if (!title.isEmpty()) {
        auto *t = label(title, c, true, 1);
        t->setObjectName(u"patientCardTitle"_s);
        column->addWidget(t);
    }
    return c;
}

} // namespace velmora::patients_ui
