// The two full-window views of the root that are not screens: the boot splash shown for the first
// 1800 ms, and the wait view shown while the session is checked or a sign-in runs.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace velmora {

// Navy window, the logo growing into place, the product name and an indeterminate bar.
class DesktopBootSplash : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kColumnWidth = 440;
    static constexpr int kLogoTile = 128;
    static constexpr int kLogoMargin = 18;
    static constexpr int kLogoAnimationMs = 1200;

    explicit DesktopBootSplash(QWidget *parent = nullptr);
    // Starts decoding the logo on another thread for the next boot splash, which otherwise decodes
    // it itself while it is built.
    static void startDecodingLogo();
    QVariantAnimation *logoAnimation() const { return m_logoAnimation; }
    qreal logoScale() const;

  signals:
    void painted();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    QWidget *m_logo;
    QVariantAnimation *m_logoAnimation;
};

// A centred circular progress indicator and nothing else.
class DesktopAuthLoading : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopAuthLoading(QWidget *parent = nullptr);
};

} // namespace velmora
