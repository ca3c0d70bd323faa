// A block of sheet text laid out with QTextLayout: explicit right-to-left base direction (a line that
// starts in Latin still runs right to left), physical alignment, wrapping, an optional line limit
// closed by an ellipsis, and extra spacing between lines. Sizes are in points on a painter scaled by
// dpi/72 (see font()).
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>

#include <memory>

class QPainter;
class QPaintDevice;
class QTextLayout;

namespace velmora {

class SheetText {
  public:
    struct Run {
        QString text;
        QFont font;
        QColor color;
    };

    // Cairo at `pt` points for a painter already scaled by dpi/72 on `device`: Qt converts point
    // sizes with the device's dpi, so the size is divided by it once here.
    static QFont font(const QPaintDevice &device, bool bold, qreal pt);

    // `width` <= 0: one line per paragraph, as wide as the text. `maxLines` <= 0: no limit.
    SheetText(QList<Run> runs, qreal width, Qt::Alignment align, int maxLines, qreal spacing,
              QPaintDevice *device);

    qreal height() const { return m_height; }
    qreal width() const { return m_width; }
    qreal naturalWidth() const { return m_naturalWidth; }
    qreal firstLineHeight() const;
    int lineCount() const;
    // Height of line i plus the spacing that follows it when another line does.
    qreal lineAdvance(int i) const;
    qreal rangeHeight(int first, int last) const;

    void draw(QPainter &p, const QPointF &topLeft) const;
    void drawCentred(QPainter &p, const QPointF &topCentre) const;
    void drawRange(QPainter &p, const QPointF &topLeft, int first, int last) const;

  private:
    void layout(const QString &text, qreal width, QPaintDevice *device);
    void breakLines(qreal width);

    QList<Run> m_runs;
    Qt::Alignment m_align;
    qreal m_spacing = 0;
    qreal m_width = 0;
    qreal m_naturalWidth = 0;
    qreal m_height = 0;
    std::shared_ptr<QTextLayout> m_layout;
};

} // namespace velmora
