// Charts through Qt Charts: the completion ring is a two-slice donut without legend or animation.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

#include <QChartView>

class QPieSeries;

namespace velmora {

class VELMORA_PLUGIN_EXPORT CompletionRingChart final : public QChartView, public CompletionRing {
    Q_OBJECT
  public:
    CompletionRingChart(QWidget *parent, int side);

    QWidget *widget() override { return this; }
    void setFill(double percent, const QColor &fill, const QColor &rest) override;

    // The filled slice first, then the rest.
    QPieSeries *series() const { return m_series; }

  private:
    QPieSeries *m_series = nullptr;
};

class VELMORA_PLUGIN_EXPORT QtChartsPlatform final : public ChartsPlatform {
  public:
    CompletionRing *createCompletionRing(QWidget *parent, int side) override;
};

} // namespace velmora
