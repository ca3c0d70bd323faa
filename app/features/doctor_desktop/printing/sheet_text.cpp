#include "sheet_text.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr qreal kUnbounded = 100000;

QString joined(const QList<SheetText::Run> &runs) {
    QString s;
    for (const SheetText::Run &r : runs)
        s += r.text;
    s.replace(u'\n', QChar::LineSeparator);
    return s;
}

// The text's colour as the pen while it is drawn, and the pen put back after: a whole save and
// restore would make a PDF engine write its state again for every text.
class InRunColour {
  public:
    InRunColour(QPainter &p, const QColor &colour) : m_p(p), m_pen(p.pen()) { p.setPen(colour); }
    ~InRunColour() { m_p.setPen(m_pen); }

  private:
    QPainter &m_p;
    QPen m_pen;
};

} // namespace

QFont SheetText::font(const QPaintDevice &device, bool bold, qreal pt) {
    QFont f(u"Cairo"_s);
    f.setBold(bold);
    // At 1200 dpi, 12 points become 0.72; the painter's scale of 1200/72 brings the text back to
    // 12 points on the sheet.
    f.setPointSizeF(pt * 72.0 / device.logicalDpiY());
    return f;
}

SheetText::SheetText(QList<Run> runs, qreal width, Qt::Alignment align, int maxLines, qreal spacing,
                     QPaintDevice *device)
    : m_runs(std::move(runs)), m_align(align), m_spacing(spacing) {
    QString text = joined(m_runs);
    const bool natural = width <= 0;
    layout(text, natural ? kUnbounded : width, device);
    if (natural)
        breakLines(m_naturalWidth + 0.01); // the same layout: shaped once
    if (maxLines > 0 && m_layout->lineCount() > maxLines) {
        // The last allowed line takes the rest of the text, cut with an ellipsis.
        const int start = m_layout->lineAt(maxLines - 1).textStart();
        QString rest = text.mid(start);
        rest.replace(QChar::LineSeparator, u' ');
        const QFontMetricsF metrics(m_runs.first().font, device);
        text = text.left(start) + metrics.elidedText(rest, Qt::ElideRight, m_width - 0.5);
        layout(text, m_width, device);
    }
    int lines = m_layout->lineCount();
    if (maxLines > 0)
        lines = std::min(lines, maxLines);
    m_height = rangeHeight(0, lines);
    if (maxLines > 0 && m_layout->lineCount() > maxLines) {
        // Shaping may still wrap the cut line; whatever lies beyond the limit is not drawn.
        QTextLayout *l = m_layout.get();
        for (int i = maxLines; i < l->lineCount(); ++i)
            l->lineAt(i).setPosition(QPointF(-kUnbounded, -kUnbounded));
    }
}

void SheetText::layout(const QString &text, qreal width, QPaintDevice *device) {
    m_layout = std::make_shared<QTextLayout>(text, m_runs.isEmpty() ? QFont() : m_runs.first().font, device);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(m_align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    // Shaped once here and kept for drawing; without the cache every draw shapes the text again.
    m_layout->setCacheEnabled(true);
    // One run is the layout's own font in the pen's colour (see draw); formats would only slow it down.
    if (m_runs.size() > 1) {
        QList<QTextLayout::FormatRange> formats;
        int pos = 0;
        for (const Run &r : m_runs) {
            QTextLayout::FormatRange range;
            range.start = pos;
            range.length = std::min<int>(r.text.size(), std::max<int>(0, text.size() - pos));
            range.format.setFont(r.font);
            range.format.setForeground(r.color);
            formats.append(range);
            pos += r.text.size();
        }
        m_layout->setFormats(formats);
    }
    breakLines(width);
}

void SheetText::breakLines(qreal width) {
    m_width = width;
    m_layout->beginLayout();
    qreal y = 0;
    m_naturalWidth = 0;
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + m_spacing;
        m_naturalWidth = std::max(m_naturalWidth, line.naturalTextWidth());
    }
    m_layout->endLayout();
}

qreal SheetText::firstLineHeight() const {
    return m_layout->lineCount() > 0 ? m_layout->lineAt(0).height() : 0;
}

int SheetText::lineCount() const {
    return m_layout->lineCount();
}

qreal SheetText::lineAdvance(int i) const {
    const qreal h = m_layout->lineAt(i).height();
    return i + 1 < m_layout->lineCount() ? h + m_spacing : h;
}

qreal SheetText::rangeHeight(int first, int last) const {
    if (last <= first)
        return 0;
    // Spacing counts only between lines: three lines of 14 with spacing 4 give 50.
    qreal h = 0;
    for (int i = first; i < last; ++i)
        h += m_layout->lineAt(i).height() + (i + 1 < last ? m_spacing : 0);
    return h;
}

void SheetText::draw(QPainter &p, const QPointF &topLeft) const {
    if (m_runs.isEmpty())
        return;
    const InRunColour colour(p, m_runs.first().color);
    m_layout->draw(&p, topLeft);
}

void SheetText::drawCentred(QPainter &p, const QPointF &topCentre) const {
    draw(p, QPointF(topCentre.x() - m_width / 2, topCentre.y()));
}

void SheetText::drawRange(QPainter &p, const QPointF &topLeft, int first, int last) const {
    if (m_runs.isEmpty() || last <= first)
        return;
    const InRunColour colour(p, m_runs.first().color);
    const qreal shift = m_layout->lineAt(first).position().y();
    for (int i = first; i < last; ++i)
        m_layout->lineAt(i).draw(&p, QPointF(topLeft.x(), topLeft.y() - shift));
}

} // namespace velmora
