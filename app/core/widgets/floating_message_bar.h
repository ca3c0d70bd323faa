// Transient feedback at the bottom of the window. One overlay per root window; screens reach it
// through the process-wide MessageBar entry point. A new message replaces the one shown.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace velmora {

enum class MessageKind { success, error, info };

struct ShownMessage {
    QString text;
    MessageKind kind = MessageKind::info;
    int durationMs = 0;
    QString actionLabel;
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
    void hideMessage();

    bool isShowing() const { return isVisible(); }
    QString text() const;
    MessageKind kind() const { return m_kind; }
    // The auto-hide timer (tests drive it instead of waiting).
    QTimer *hideTimer() const { return m_timer; }
    QPushButton *actionButton() const { return m_action; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void reposition();

    QPointer<QWidget> m_host;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_action;
    QTimer *m_timer;
    MessageKind m_kind = MessageKind::info;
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
