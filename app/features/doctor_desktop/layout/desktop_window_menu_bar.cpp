/*
 * Builds a row of three flat buttons and turns every choice into a signal, carrying out none of
 * the actions itself. The first button opens a popup menu whose four actions are each wired to a
 * signal; the other two forward their clicks directly. The role passed to the constructor changes
 * one menu text and nothing else.
 */
#include "desktop_window_menu_bar.h"

#include "core/constants/desktop_theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {
QToolButton *menuButton(const QString &text, const QString &name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Leaves 32 of the bar's 40, exactly what the row's margins of 4 above and below allow.
    b->setFixedHeight(DesktopWindowMenuBar::kHeight - 8);
    // The theme colours are written into the sheet once, when the button is made. The open state
    // keeps the button highlighted while its menu is up, and the menu-indicator rule hides the
    // arrow Qt would add.
    b->setStyleSheet(u"QToolButton { padding: 0 12px; border: none; border-radius: 6px; color: %1; }"
                     u"QToolButton:hover, QToolButton:pressed, QToolButton:open { background-color: %2; }"
                     u"QToolButton::menu-indicator { image: none; width: 0; }"_s.arg(
                         theme().onSurface.name(), theme().primaryContainer.name()));
    return b;
}
} // namespace

DesktopWindowMenuBar::DesktopWindowMenuBar(bool isSecretary, QWidget *parent) : QWidget(parent) {
    setObjectName(u"DesktopWindowMenuBar"_s);
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(2);

    m_file = menuButton(u"ملف"_s, u"menuFile"_s, this);
    m_file->setToolTip(u"ملف"_s);
    // InstantPopup opens the menu on press, so this button needs no clicked connection.
    m_file->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership; the button as parent is what frees the menu.
    m_fileMenu = new QMenu(m_file);
    m_fileMenu->setObjectName(u"menuFilePopup"_s);
    m_backup = m_fileMenu->addAction(u"نسخ احتياطي لقاعدة البيانات الخاصة بالطبيب (محلّي)"_s);
    m_profile = m_fileMenu->addAction(isSecretary ? u"الملف الشخصي"_s : u"ملف الطبيب الشخصي"_s);
    m_waitingRoom = m_fileMenu->addAction(u"شاشة الانتظار"_s);
    m_signOut = m_fileMenu->addAction(u"تسجيل الخروج"_s);
    m_file->setMenu(m_fileMenu);
    connect(m_backup, &QAction::triggered, this, &DesktopWindowMenuBar::backupRequested);
    connect(m_profile, &QAction::triggered, this, &DesktopWindowMenuBar::profileRequested);
    connect(m_signOut, &QAction::triggered, this, &DesktopWindowMenuBar::signOutRequested);
    connect(m_waitingRoom, &QAction::triggered, this, &DesktopWindowMenuBar::waitingRoomRequested);

    m_support = menuButton(u"الدعم الفني"_s, u"menuSupport"_s, this);
    m_about = menuButton(u"حول البرنامج"_s, u"menuAbout"_s, this);
    connect(m_support, &QToolButton::clicked, this, &DesktopWindowMenuBar::supportRequested);
    connect(m_about, &QToolButton::clicked, this, &DesktopWindowMenuBar::aboutRequested);

    row->addWidget(m_file);
    row->addWidget(m_support);
    row->addWidget(m_about);
    // The stretch takes the spare width, keeping the buttons together at the leading edge.
    row->addStretch(1);
}

void DesktopWindowMenuBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), theme().surface);
    p.setPen(theme().outline);
    p.drawLine(rect().bottomLeft(), rect().bottomRight());
}

} // namespace velmora
