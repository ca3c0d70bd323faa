// The waiting room's own window: frameless and full screen on the screen chosen for it, the patient
// called last in large type and the five called before. It only shows the board; Escape closes it.
#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QScreen;

namespace velmora {

class WaitingRoomBoard;

class DesktopWaitingRoomDisplay : public QWidget {
    Q_OBJECT
  public:
    // A window of its own although `parent` owns it, so it goes with the shell.
    DesktopWaitingRoomDisplay(const WaitingRoomBoard &board, QWidget *parent);

    // Full screen on `screen`; the primary screen when it is null.
    void showOn(QScreen *screen);

    QLabel *numberLabel() const { return m_number; }
    QLabel *nameLabel() const { return m_name; }
    // One row per earlier call, newest first: "number — name".
    QStringList recentTexts() const;

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void _render();

    const WaitingRoomBoard &m_board;
    QLabel *m_number = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_recentHeading = nullptr;
    QList<QLabel *> m_recent;
};

} // namespace velmora
