// The shell's navigation column: a header with the emblem, one tile per screen and a collapse toggle.
// Its width animates between 240 (expanded) and 64 (collapsed); labels show only when there is room.
#pragma once

#include "core/widgets/desktop_icons.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QVariantAnimation;

namespace velmora {

class DesktopSidebarTile : public QAbstractButton {
    Q_OBJECT
  public:
    DesktopSidebarTile(DesktopIcon icon, const QString &label, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Whether the label is drawn at the current width.
    bool labelShown() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

  private:
    DesktopIcon m_icon;
    QString m_label;
    bool m_selected = false;
    bool m_hover = false;
    bool m_keyboardFocus = false;
};

class DesktopSidebar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kExpandedWidth = 240;
    static constexpr int kCollapsedWidth = 64;
    static constexpr int kAnimationMs = 220;
    static constexpr int kHeaderHeight = 66;

    DesktopSidebar(const QStringList &labels, const QList<DesktopIcon> &icons, QWidget *parent = nullptr);
    ~DesktopSidebar() override;

    const QList<DesktopSidebarTile *> &tiles() const { return m_tiles; }
    // -1 highlights no tile (a quick screen is shown).
    void setSelectedIndex(int index);
    // Runs the width animation forward (to 240) or back (to 64).
    void animateTo(bool expanded);
    bool expanded() const { return m_expanded; }
    QVariantAnimation *widthAnimation() const { return m_animation; }
    QAbstractButton *toggleButton() const { return m_toggle; }

  signals:
    void tileClicked(int index);
    void toggleClicked();

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QList<DesktopSidebarTile *> m_tiles;
    QAbstractButton *m_toggle;
    QVariantAnimation *m_animation;
    bool m_expanded = true;
};

} // namespace velmora
