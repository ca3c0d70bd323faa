// Indeterminate progress indicators: a spinning arc and a sliding bar. They animate only while shown.
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace velmora {

class CircularProgressIndicator : public QWidget {
    Q_OBJECT
  public:
    // The widget is a fixed square of `diameter`, and the stroke is drawn inside it.
    explicit CircularProgressIndicator(int diameter = 40, qreal strokeWidth = 4, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // False before the first show and after a hide.
    bool isAnimating() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    QColor m_color;
    qreal m_stroke;
    qreal m_phase = 0; // 0..1 over one turn cycle
    // A child of this widget, deleted with it.
    QVariantAnimation *m_animation;
};

class LinearProgressIndicator : public QWidget {
    Q_OBJECT
  public:
    // Only the height is fixed; the width follows the layout but has a minimum of 40.
    explicit LinearProgressIndicator(int height = 8, QWidget *parent = nullptr);
    void setColors(const QColor &track, const QColor &bar);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    QColor m_track;
    QColor m_bar;
    // Position of the segment: at 0 it lies just before the track, at 1 just past its far end.
    qreal m_phase = 0;
    QVariantAnimation *m_animation;
};

} // namespace velmora
