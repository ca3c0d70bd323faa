/*
 * Paints a rounded message strip near the bottom of a host widget and sends a new message to one
 * strip, hiding the others that show. A strip adds itself to a process-wide list when built and
 * leaves it when destroyed. The static entry points clip the text, record it as the last message,
 * pick a strip from that list and hand it over; the strip fills its labels, places itself and,
 * unless sticky, starts a one-shot timer that hides it. List and last message are unlocked
 * globals, so calls belong on the GUI thread.
 */
#include "floating_message_bar.h"

#include "core/constants/desktop_theme.h"
#include "core/network/server_error_messages.h"
#include "core/widgets/desktop_icons.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace velmora {

namespace {

// Every bar alive, oldest first: the root's, then those of dialogs laid over it.
QList<QPointer<FloatingMessageBar>> g_bars;
// Set by both MessageBar::show overloads before a bar is looked up, so it is filled even when
// there is none; calling showMessage on a bar directly leaves it alone.
std::optional<ShownMessage> g_last;

constexpr int kMargin = 24;

// The bar for a new message; it replaces the shown one, on whichever bar that was.
FloatingMessageBar *barForNewMessage() {
    FloatingMessageBar *target = MessageBar::bar();
    for (const QPointer<FloatingMessageBar> &other : std::as_const(g_bars)) {
        if (other && other != target && other->isShowing())
            other->hideMessage();
    }
    return target;
}

// Lines that begin in a left-to-right script (paths, addresses) keep their own order inside the
// right-to-left bar: a left-to-right mark in front of such a line settles its leading punctuation.
QString forDisplay(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // The first strong character decides: in "/tmp/a" the slash is neutral and "t" is
        // left-to-right, so the line gets the mark, while digits before an Arabic word are passed
        // over. The loop must end right after the prepend, which can reallocate the string being
        // iterated.
        for (const QChar c : line) {
            const QChar::Direction d = c.direction();
            if (d == QChar::DirR || d == QChar::DirAL)
                break;
            if (d == QChar::DirL) {
                line.prepend(QChar(0x200E));
                break;
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}
constexpr int kMaxWidth = 640;

QColor background(MessageKind kind) {
    switch (kind) {
    case MessageKind::success:
        return theme().success;
    case MessageKind::error:
        return theme().error;
    case MessageKind::neutral:
        return QColor(0x64, 0x74, 0x8B);
    case MessageKind::info:
        break;
    }
    return theme().info;
}

DesktopIcon iconOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::success:
        return DesktopIcon::check;
    case MessageKind::error:
        return DesktopIcon::error;
    case MessageKind::info:
    case MessageKind::neutral:
        break;
    }
    return DesktopIcon::info;
}

} // namespace

FloatingMessageBar::FloatingMessageBar(QWidget *host) : QWidget(host), m_host(host) {
    setObjectName(QStringLiteral("floatingMessageBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(22, 22);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    // Keeps markup in a message literal; the label's default would guess and might render it as
    // rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_action = new QPushButton(this);
    m_action->setProperty("variant", QStringLiteral("text"));
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->hide();
    m_close = new QPushButton(QStringLiteral("×"), this);
    m_close->setObjectName(QStringLiteral("messageBarClose"));
    m_close->setProperty("variant", QStringLiteral("text"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->hide();
    connect(m_close, &QPushButton::clicked, this, &FloatingMessageBar::hideMessage);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // Copied first because hideMessage clears m_onAction. The action runs after hiding, so a
        // message it shows itself is not hidden again at once.
        auto action = m_onAction;
        hideMessage();
        if (action)
            action();
    });

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &FloatingMessageBar::hideMessage);

    if (host)
        host->installEventFilter(this);
    // An explicit hide keeps the bar from appearing along with its host's other children when the
    // host is first shown.
    hide();
    MessageBar::attach(this);
}

FloatingMessageBar::~FloatingMessageBar() {
    MessageBar::detach(this);
}

QString FloatingMessageBar::text() const {
    return m_message;
}

void FloatingMessageBar::showMessage(const QString &text, MessageKind kind, int durationMs,
                                     const QString &actionLabel, std::function<void()> action) {
    showMessage(text, kind, durationMs, MessageOptions{actionLabel, std::move(action), false, std::nullopt});
}

QColor FloatingMessageBar::background() const {
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    return m_background.value_or(velmora::background(m_kind));
}

void FloatingMessageBar::showMessage(const QString &text, MessageKind kind, int durationMs,
                                     MessageOptions options) {
    const QString actionLabel = options.actionLabel;
    std::function<void()> action = std::move(options.action);
    m_kind = kind;
    m_sticky = options.sticky;
    m_background = options.background;
    // The label lays out the whole text it gets: a server message of megabytes would hold the
    // window for seconds.
    m_message = clipServerText(text);
    // Only the label gets the direction marks; m_message, and so text(), stays without them.
    m_text->setText(forDisplay(m_message));
    m_icon->setPixmap(desktopIconPixmap(iconOf(kind), Qt::white, 22, devicePixelRatioF()));
    // An action without a label is dropped, since its button stays hidden.
    m_onAction = actionLabel.isEmpty() ? std::function<void()>() : std::move(action);
    m_action->setText(actionLabel);
    m_action->setVisible(!actionLabel.isEmpty());
    m_close->setVisible(m_sticky);
    // Comes after the texts and button visibility are set, because the height depends on them, and
    // before show, so the bar appears in its final place.
    reposition();
    show();
    raise();
    // A sticky message must stop the timer a previous one may have left running. Otherwise start
    // restarts it, giving the new message its full time, with zero or negative durations raised to
    // 1 ms.
    if (m_sticky)
        m_timer->stop();
    else
        m_timer->start(qMax(1, durationMs));
    update();
}

void FloatingMessageBar::hideMessage() {
    m_timer->stop();
    // Also releases whatever the action captured; m_message is kept, so text() still returns the
    // hidden message.
    m_onAction = {};
    hide();
}

void FloatingMessageBar::reposition() {
    if (!m_host)
        return;
    // A host 1000 wide gives 952 available, a bar of 640 and x = 180; a host 500 wide gives 452
    // and x = 24. Below 168 the bar stays 120 wide and the side margins shrink.
    const int available = qMax(120, m_host->width() - 2 * kMargin);
    const int w = qMin(kMaxWidth, available);
    // Applies pending label and button changes, so the height below is measured for the new
    // content.
    layout()->activate();
    const int h = qMax(48, heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height());
    setGeometry((m_host->width() - w) / 2, m_host->height() - h - kMargin, w, h);
}

bool FloatingMessageBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_host && event->type() == QEvent::Resize && isVisible())
        reposition();
    // Content added to the host later must not cover the bar.
    if (watched == m_host && event->type() == QEvent::ChildAdded && isVisible())
        QTimer::singleShot(0, this, [this] { raise(); });
    return false;
}

void FloatingMessageBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, background());
}

void MessageBar::attach(FloatingMessageBar *bar) {
    g_bars.removeAll(nullptr);
    g_bars.append(bar);
}

void MessageBar::detach(FloatingMessageBar *bar) {
    g_bars.removeAll(bar);
    g_bars.removeAll(nullptr);
}

// The newest bar whose window is on screen: a dialog laid over the window (the document dialog
// covers all but its margins) shows its messages itself, or they would be hidden beneath it.
FloatingMessageBar *MessageBar::bar() {
    for (qsizetype i = g_bars.size() - 1; i >= 0; --i) {
        FloatingMessageBar *candidate = g_bars.at(i);
        if (candidate && candidate->parentWidget() && candidate->parentWidget()->window()->isVisible())
            return candidate;
    }
    // With no window on screen the newest living bar still takes the message, and its timer runs
    // meanwhile.
    for (qsizetype i = g_bars.size() - 1; i >= 0; --i) {
        if (g_bars.at(i))
            return g_bars.at(i);
    }
    return nullptr;
}

void MessageBar::show(const QString &text, MessageKind kind, int durationMs, const QString &actionLabel,
                      std::function<void()> action) {
    const QString shown = clipServerText(text);
    g_last = ShownMessage{shown, kind, durationMs, actionLabel, false, std::nullopt};
    if (FloatingMessageBar *target = barForNewMessage())
        target->showMessage(shown, kind, durationMs, actionLabel, std::move(action));
    else
        qDebug().noquote() << "MessageBar (no window):" << shown;
}

void MessageBar::show(const QString &text, MessageKind kind, int durationMs, MessageOptions options) {
    const QString shown = clipServerText(text);
    // Recorded before options is moved into the bar below.
    g_last = ShownMessage{shown, kind, durationMs, options.actionLabel, options.sticky, options.background};
    if (FloatingMessageBar *target = barForNewMessage())
        target->showMessage(shown, kind, durationMs, std::move(options));
    else
        qDebug().noquote() << "MessageBar (no window):" << shown;
}

void MessageBar::showSuccess(const QString &text, int durationMs) {
    // Three arguments can only match the overload with a default action label, as the
    // MessageOptions one has no defaults.
    show(text, MessageKind::success, durationMs);
}
void MessageBar::showError(const QString &text, int durationMs) {
    show(text, MessageKind::error, durationMs);
}
void MessageBar::showInfo(const QString &text, int durationMs) {
    show(text, MessageKind::info, durationMs);
}

void MessageBar::hideCurrent() {
    // Sticky messages go too, and their actions are dropped without running; the recorded last
    // message stays.
    for (const QPointer<FloatingMessageBar> &shown : std::as_const(g_bars)) {
        if (shown)
            shown->hideMessage();
    }
}

std::optional<ShownMessage> MessageBar::lastShown() {
    return g_last;
}
void MessageBar::clearLastShown() {
    g_last.reset();
}

} // namespace velmora
