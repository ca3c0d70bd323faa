// The single top-level window. The module fills its (empty) layout; the host owns the window.
#pragma once

#include <QWidget>

#include <future>

namespace velmora {

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kX = 10; // logical units; Qt scales them by the screen's DPI
    static constexpr int kY = 10;
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kTitleTimerMs = 200;

    explicit MainWindow(QWidget *parent = nullptr);

    // Closing the window then ends the event loop.
    void setQuitOnClose(bool quit) { m_quitOnClose = quit; }
    // Shows the window; after its first frame it is maximised and its title set again, and once more
    // from a 200 ms timer (the module may have renamed it meanwhile).
    void start();
    // Sizes the window's buffer and has another thread touch every page of it, so that the first paint
    // does not: first touching the 3.7 MB of a fresh 1280 × 720 buffer costs that paint about 2 ms on
    // the UI thread. Called while the module loads; start() waits for it.
    void prepareFirstFrame();

    static QString title();

  signals:
    void firstFrameShown();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void onFirstFrame();

    bool m_quitOnClose = false;
    bool m_firstFrameSeen = false;
    // Waited for before the buffer can change (start(), the destructor).
    std::future<void> m_bufferTouched;
};

} // namespace velmora
