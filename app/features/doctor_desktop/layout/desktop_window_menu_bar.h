// The window menu bar above the top bar: "ملف" (backup, profile, waiting-room display, sign-out),
// support and about.
#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QToolButton;

namespace velmora {

class DesktopWindowMenuBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 40;

    // The role is read during construction and not stored, so a different role needs a new bar.
    explicit DesktopWindowMenuBar(bool isSecretary, QWidget *parent = nullptr);

    // The accessors hand out objects that stay owned by the bar through Qt's parent chain; callers
    // must not delete them or keep them beyond its life.
    QToolButton *fileButton() const { return m_file; }
    QMenu *fileMenu() const { return m_fileMenu; }
    QAction *backupAction() const { return m_backup; }
    QAction *profileAction() const { return m_profile; }
    QAction *signOutAction() const { return m_signOut; }
    QAction *waitingRoomAction() const { return m_waitingRoom; }
    QToolButton *supportButton() const { return m_support; }
    QToolButton *aboutButton() const { return m_about; }

  signals:
    // The signals carry no data; whoever connects decides what each request does.
    void backupRequested();
    void profileRequested();
    void signOutRequested();
    void waitingRoomRequested();
    void supportRequested();
    void aboutRequested();

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    // No initialisers here: the constructor has to assign every one of these pointers.
    QToolButton *m_file;
    QMenu *m_fileMenu;
    QAction *m_backup;
    QAction *m_profile;
    QAction *m_signOut;
    QAction *m_waitingRoom;
    QToolButton *m_support;
    QToolButton *m_about;
};

} // namespace velmora
