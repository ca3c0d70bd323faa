// The root view: boot splash, session restore, then the login screen or the desktop shell.
#pragma once

#include "features/auth/auth_controller.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QTimer;

namespace velmora {

class FloatingMessageBar;

class DoctorDesktopApp : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBootSplashMs = 1800;

    explicit DoctorDesktopApp(QWidget *parent = nullptr);
    ~DoctorDesktopApp() override;

    bool booting() const { return m_booting; }
    // The one-shot boot timer (tests drive it rather than wait).
    QTimer *bootTimer() const { return m_bootTimer; }
    // The one authentication holder of the application; absent until the splash has ended.
    AuthController *authController() const { return m_auth.get(); }
    QWidget *content() const { return m_content; }
    // Made after the first frame (nothing can show a message before it) or at the first call.
    FloatingMessageBar *messageBar();

  signals:
    // Once, after the first frame of the root: the native splash is closed by then. The sync
    // worker's start is connected here.
    void firstFrameDrawn();
    void contentChanged(QWidget *content);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    enum class ContentKind { none, splash, wait, login, shell };

    void _endBoot();
    void rebuild();
    void onAuthState(const AuthState &state);
    void showContentFor(const AuthState &state);
    void react(const AuthState &state);
    void setContent(QWidget *content, ContentKind kind);
    void noteFramePainted();
    void _onFirstFrame();

    bool m_booting = true;
    QTimer *m_bootTimer;
    std::unique_ptr<AuthController> m_auth;
    std::optional<AuthState> m_shownState;
    QPointer<QWidget> m_content;
    ContentKind m_kind = ContentKind::none;
    FloatingMessageBar *m_messageBar = nullptr;
    bool m_firstFrameSeen = false;
};

} // namespace velmora
