/*
 * Shows a bold heading above a muted notice in a plain column; the constructor builds both labels
 * once, and the text comes from the caller's heading and the shared static notice().
 */
#include "desktop_placeholder_screen.h"

#include "core/constants/desktop_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QString DesktopPlaceholderScreen::notice() {
    return u"هذه الصفحة قيد الإنشاء"_s;
}

DesktopPlaceholderScreen::DesktopPlaceholderScreen(const QString &heading, QWidget *parent)
    : QWidget(parent), m_heading(heading) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(10);
    auto *title = new QLabel(heading, this);
    title->setObjectName(u"placeholderHeading"_s);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 8);
    title->setFont(f);
    auto *text = new QLabel(notice(), this);
    text->setObjectName(u"placeholderNotice"_s);
    text->setStyleSheet(u"color: %1;"_s.arg(theme().onSurfaceMuted.name()));
    column->addWidget(title);
    column->addWidget(text);
    // The stretch takes the spare height, which keeps both labels at the top.
    column->addStretch(1);
}

} // namespace velmora
