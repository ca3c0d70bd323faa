// An in-window modal layer: a dimmed barrier over the whole root window with one card centred on it.
// A click on the barrier or Escape closes it, like a button of the card that calls `close`.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace velmora {

class ModalLayer : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kOutside = -1;
    enum class Opening { now, later };

    // Covers the window of `anyWidget`; `card` becomes the layer's child. Opened `later`, the layer
    // and its card are only built and laid out, hidden, until `open` is called: the card can then be
    // made while the window is busy (drawing its first frame) and, once the window is free, only
    // showing is left.
    ModalLayer(QWidget *anyWidget, QWidget *card, Opening opening = Opening::now);
    ~ModalLayer() override;

    // Shows a layer built to be opened later; does nothing once it is open or closed.
    void open();

    QWidget *card() const { return m_card; }
    // Ends the layer with `result` (once); it removes itself on a later turn.
    void close(int result);
    // Centres the card again after its content changed size.
    void recentre() { place(); }
    // What a click outside the card does.
    void clickOutside() { close(kOutside); }

  signals:
    void finished(int result);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void place();
    void keepWindowBelow();
    void keepDimmedFrame();
    void useTranslucentBarrier();
    // The window's last frame in its backing store, when there is one of the layer's size.
    const QImage *windowFrame() const;
    static QImage paintableCopy(const QImage &frame);

    QPointer<QWidget> m_window;
    QWidget *m_card;
    QPointer<QWidget> m_previousFocus;
    // The window's last frame, dimmed; empty when it could not be taken or no longer fits.
    QImage m_below;
    // Until m_below is taken: what the card covers of the window's last frame, and where.
    QImage m_underCard;
    QRect m_underCardRect;
    bool m_dimInPlace = false; // the first paint dims the frame where it lies, in the backing store
    bool m_keepPending = false;
    bool m_opened = false;
    bool m_done = false;
};

} // namespace velmora
