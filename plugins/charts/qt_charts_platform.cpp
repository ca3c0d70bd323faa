/*
 * Draws a completion ring as a pie series with a hole, whose two slices are created once and then
 * only revalued and recoloured.
 */
#include "qt_charts_platform.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

CompletionRingChart::CompletionRingChart(QWidget *parent, int side) : QChartView(parent) {
    setObjectName(u"completionRing"_s);
    m_series = new QPieSeries();
    m_series->setHoleSize(0.68);
    m_series->setPieSize(0.95);
    // The order matters: setFill takes slice 0 as the filled part and slice 1 as the rest. With 0
    // and 100 the ring starts empty.
    m_series->append(QString(), 0);
    m_series->append(QString(), 100);
    for (QPieSlice *slice : m_series->slices()) {
        slice->setBorderWidth(0);
        slice->setLabelVisible(false);
    }
    auto *chart = new QChart();
    // The chart takes ownership of the series, and setChart below hands the chart to the view, so
    // m_series needs no delete.
    chart->addSeries(m_series);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setFixedSize(side, side);
    setStyleSheet(u"background: transparent;"_s);
}

void CompletionRingChart::setFill(double percent, const QColor &fill, const QColor &rest) {
    QPieSlice *filled = m_series->slices().at(0);
    QPieSlice *unfilled = m_series->slices().at(1);
    filled->setValue(percent);
    filled->setColor(fill);
    // The two values add up to 100, so each slice's share equals its percentage: 30 gives 30 and
    // 70.
    unfilled->setValue(100.0 - percent);
    unfilled->setColor(rest);
}

CompletionRing *QtChartsPlatform::createCompletionRing(QWidget *parent, int side) {
    return new CompletionRingChart(parent, side);
}

} // namespace velmora
