/*
 * Builds a fixed column of labels once in the constructor and afterwards only rewrites, shows or
 * hides them. The board's changed signal leads to _render, which asks the board afresh for the
 * current call and the earlier ones, so the labels are the sole copy of call data kept here. The
 * board is held by reference and has to outlive the window.
 */
#include "desktop_waiting_room_display.h"

#include "features/queue/waiting_room_board.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Plain text format makes a name holding markup characters appear literally instead of being read
// as rich text.
QLabel *line(QWidget *parent, const QString &name, qreal pointSize, bool bold, const char *colour) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(QLatin1String(colour)));
    return label;
}

} // namespace

DesktopWaitingRoomDisplay::DesktopWaitingRoomDisplay(const WaitingRoomBoard &board, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_board(board) {
    setObjectName(u"waitingRoomDisplay"_s);
    setWindowTitle(u"شاشة الانتظار"_s);
    setLayoutDirection(Qt::RightToLeft);
    // A QWidget subclass does not paint a style sheet background without this attribute; the id
    // selector below then limits the colour to the window itself.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#waitingRoomDisplay { background-color: #0F172A; }"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(48, 40, 48, 32);
    column->setSpacing(12);
    column->addStretch(1);
    QLabel *heading = line(this, u"waitingRoomHeading"_s, 28, false, "#94A3B8");
    heading->setText(u"المريض الحالي"_s);
    column->addWidget(heading);
    m_number = line(this, u"waitingRoomNumber"_s, 120, true, "#FFFFFF");
    m_name = line(this, u"waitingRoomName"_s, 48, true, "#E2E8F0");
    column->addWidget(m_number);
    column->addWidget(m_name);
    column->addStretch(1);
    m_recentHeading = line(this, u"waitingRoomRecentHeading"_s, 22, true, "#94A3B8");
    m_recentHeading->setText(u"النداءات السابقة"_s);
    column->addWidget(m_recentHeading);
    // All rows are made up front, so a change of the board adds or deletes no widgets; _render
    // hides the rows it has no call for.
    for (int i = 0; i < WaitingRoomBoard::kRecent; ++i) {
        QLabel *row = line(this, u"waitingRoomRecent"_s, 24, false, "#CBD5E1");
        m_recent << row;
        column->addWidget(row);
    }
    column->addStretch(1);
    QLabel *hint = line(this, u"waitingRoomHint"_s, 11, false, "#475569");
    hint->setText(u"اضغط Esc لإغلاق شاشة الانتظار"_s); // begins in Arabic, so it reads right to left
    column->addWidget(hint);

    connect(&board, &WaitingRoomBoard::changed, this, &DesktopWaitingRoomDisplay::_render);
    // The signal reports later changes only, so the board's present state is drawn once here.
    _render();
}

void DesktopWaitingRoomDisplay::showOn(QScreen *screen) {
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // Screen and geometry are set before going full screen, so that the window fills the
        // chosen screen and not the one it was created on.
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    showFullScreen();
    raise();
}

QStringList DesktopWaitingRoomDisplay::recentTexts() const {
    QStringList out;
    // isHidden looks at the row's own state, so the result is right even before the window is
    // shown; isVisible would be false for every row then.
    for (const QLabel *row : m_recent)
        if (!row->isHidden())
            out << row->text();
    return out;
}

void DesktopWaitingRoomDisplay::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DesktopWaitingRoomDisplay::_render() {
    const std::optional<WaitingRoomBoard::Call> current = m_board.current();
    m_number->setText(current ? current->numberText : u"—"_s);
    m_name->setText(current ? current->name : u"بانتظار النداء"_s);
    const QList<WaitingRoomBoard::Call> recent = m_board.recent();
    m_recentHeading->setVisible(!recent.isEmpty());
    // With two earlier calls, rows 0 and 1 get text and the others are hidden. A hidden row keeps
    // its old text, which is why recentTexts skips hidden ones.
    for (int i = 0; i < m_recent.size(); ++i) {
        QLabel *row = m_recent.at(i);
        if (i < recent.size())
            row->setText(recent.at(i).numberText + u" — "_s + recent.at(i).name);
        row->setVisible(i < recent.size());
    }
}

} // namespace velmora
