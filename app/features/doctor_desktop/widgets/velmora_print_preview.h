// An on-screen mock-up of an A5 sheet (559 × 794, A5 at 96 px per inch) in the banded look, for every
// document kind. It shows only: it prints, saves and edits nothing. The owner rebuilds it (or hands
// it new content) whenever its values change; the logo files are looked up again at every redraw.
#pragma once

#include "core/models/desktop_clinic_profile.h"
#include "core/models/print_template_model.h"

#include <QDate>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace velmora {

struct PrintPreviewContent {
    DesktopClinicProfile profile;
    PrintTemplateModel printTemplate = PrintTemplateModel::builtInDefault();
    QString title;
    QString patientName;
    QString age;  // the age item shows when not empty
    QString body; // "..." when empty
    std::optional<QString> labLogoPath;
    std::optional<QString> labName; // the laboratory box shows when present and not empty
    std::optional<QString> labPhone;

    bool operator==(const PrintPreviewContent &) const = default;
};

class VelmoraPrintPreview : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSheetWidth = 559;
    static constexpr int kSheetHeight = 794;

    // What one redraw decided, read by tests.
    struct Drawn {
        bool watermarkImage = false;
        bool watermarkText = false;
        bool headerLogoImage = false; // else the medical-bag box
        bool labBox = false;
        bool labImage = false; // else the flask
        QString clinicName;
        QString doctorLine;
        QStringList chips; // "label: value" in the strip, right to left
        QString body;      // the text shown in the body
        QString signature;
        QStringList footerLines;
        qreal bodyOverflow = 0; // how far the body text reaches below its area
    };

    VelmoraPrintPreview(DesktopClinicProfile profile, PrintTemplateModel printTemplate, QString title,
                        QString patientName, QString age, QString body,
                        std::optional<QString> labLogoPath = std::nullopt,
                        std::optional<QString> labName = std::nullopt,
                        std::optional<QString> labPhone = std::nullopt, QWidget *parent = nullptr);
    explicit VelmoraPrintPreview(PrintPreviewContent content, QWidget *parent = nullptr);
    ~VelmoraPrintPreview() override;

    const PrintPreviewContent &content() const { return m_content; }
    // New values; redrawn on the next paint, the body scrolled back to its top.
    void setContent(PrintPreviewContent content);
    const Drawn &lastDrawn() const { return m_drawn; }

    // The sheet at the origin of `painter` (559 × 794, unscaled), dated `today`, its body text moved up
    // by `bodyScroll` pixels, painted whole; the widget's own redraws give the same pixels from a kept
    // frame.
    static Drawn paintSheet(QPainter &painter, const PrintPreviewContent &content, const QDate &today,
                            qreal bodyScroll = 0);
    // The sheet painted into an image of its size.
    QImage renderSheet();
    // How often the part that does not follow the typed texts has been painted.
    int framePaints() const { return m_framePaints; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

  private:
    struct Frame;
    // The sheet without the patient's name, age and body, painted again only when something else
    // (content, date, a picture file, pixel ratio) changed: typing repaints just the texts over it.
    const Frame &frame(qreal pixelRatio, const QDate &today);

    PrintPreviewContent m_content;
    std::unique_ptr<Frame> m_frame;
    QImage m_rendered;
    int m_framePaints = 0;
    Drawn m_drawn;
    qreal m_bodyScroll = 0;
    qreal m_bodyOverflow = 0;
};

} // namespace velmora
