// Transient feedback at the bottom of the window. One overlay per root window; screens reach it
// through the process-wide MessageBar entry point. A new message replaces the one shown.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace velmora {

// `neutral` is the grey of a step that did not happen (a cancelled print).
enum class MessageKind { success, error, info, neutral };

// The less common parts of a message.
struct MessageOptions {
    QString actionLabel;
    std::function<void()> action;
    // Stays until its action is pressed, it is closed with its close button or another message
    // replaces it; the duration is then ignored.
    bool sticky = false;
    // Instead of the kind's colour.
    std::optional<QColor> background;
};

struct ShownMessage {
    QString text;
    MessageKind kind = MessageKind::info;
    int durationMs = 0;
    QString actionLabel;
    bool sticky = false;
    std::optional<QColor> background;
    bool operator==(const ShownMessage &) const = default;
};

class FloatingMessageBar : public QWidget {
    Q_OBJECT
  public:
    // Overlays `host` (usually the root view) and becomes the process-wide bar until destroyed.
    explicit FloatingMessageBar(QWidget *host);
    ~FloatingMessageBar() override;

    void showMessage(const QString &text, MessageKind kind, int durationMs, const QString &actionLabel = {},
                     std::function<void()> action = {});
    void showMessage(const QString &text, MessageKind kind, int durationMs, MessageOptions options);
    void hideMessage();

    bool isShowing() const { return isVisible(); }
    QString text() const;
    MessageKind kind() const { return m_kind; }
    // The auto-hide timer (tests drive it instead of waiting).
    QTimer *hideTimer() const { return m_timer; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *closeButton() const { return m_close; }
    bool isSticky() const { return m_sticky; }
    QColor background() const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void reposition();

    QPointer<QWidget> m_host;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_action;
    QPushButton *m_close;
    QTimer *m_timer;
    MessageKind m_kind = MessageKind::info;
    bool m_sticky = false;
    std::optional<QColor> m_background;
    QString m_message;
    std::function<void()> m_onAction;
};

// What screens call. Without a bar (no root shown) the message is only recorded and logged.
class MessageBar {
  public:
    static constexpr int kDefaultDurationMs = 4000;

    static void showSuccess(const QString &text, int durationMs = kDefaultDurationMs);
    static void showError(const QString &text, int durationMs = kDefaultDurationMs);
    static void showInfo(const QString &text, int durationMs = kDefaultDurationMs);
    static void show(const QString &text, MessageKind kind, int durationMs = kDefaultDurationMs,
                     const QString &actionLabel = {}, std::function<void()> action = {});
    static void show(const QString &text, MessageKind kind, int durationMs, MessageOptions options);
    static void hideCurrent();

    static FloatingMessageBar *bar();
    // The last message asked for, shown or not (tests).
    static std::optional<ShownMessage> lastShown();
    static void clearLastShown();

  private:
    friend class FloatingMessageBar;
    static void attach(FloatingMessageBar *bar);
    static void detach(FloatingMessageBar *bar);
};

} // namespace velmora
