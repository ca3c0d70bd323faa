// The A5 sheets: one painter routine per layout (the sheet layout of the four document kinds and the
// banded prescription sheet), painted onto any paged device. The PDF builders run it on a QPdfWriter
// off the UI thread and return the bytes; the printing service runs the same routine on a QPrinter.
#pragma once

#include "core/models/desktop_clinic_profile.h"
#include "core/models/print_template_model.h"
#include "core/models/user_model.h"

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QDate>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPair>
#include <QString>

#include <functional>

class QPagedPaintDevice;

namespace velmora {

// Where the fonts and the built-in logo are read from; tests point them elsewhere.
struct SheetAssets {
    QString regularFont = QStringLiteral(":/assets/fonts/Cairo-Regular.ttf");
    QString boldFont = QStringLiteral(":/assets/fonts/Cairo-Bold.ttf");
    QString builtInLogo = QStringLiteral(":/assets/images/logo.png");
};

struct SheetPalette {
    QColor accent;
    QColor fill;
    QColor border;
};

// What the sheet layout prints, per document kind.
struct VelmoraSheetContent {
    DesktopClinicProfile profile;
    PrintTemplateModel printTemplate = PrintTemplateModel::builtInDefault();
    UserModel user;
    QString patientName;
    QString title;
    QList<QPair<QString, QString>> lines; // (label, value); a line whose trimmed value is empty is left out
    QString bodyLabel;
    QString bodyText;
    SheetPalette palette;
    bool noMedicationFill = false;
};

// The banded prescription sheet of the prescription screen.
struct BandedPrescriptionContent {
    DesktopClinicProfile profile;
    PrintTemplateModel printTemplate = PrintTemplateModel::builtInDefault();
    QString patientName;
    QString visitReason;
    QString diagnosis;
    QString medications;
};

// A sheet ready to paint: fonts checked and logo decoded at preparation, so painting itself only
// draws. Copyable and safe to hand to another thread.
using SheetPainter = std::function<void(QPagedPaintDevice &device)>;

// The user with id 0 and no texts, so every header value comes from the profile.
UserModel _fallbackUser();

// The A5 portrait format with 2 cm margins the printing service asks for; the builders discard the
// margins.
QPageLayout defaultSheetPageFormat();

// The download page the QR code leads to: the deployment's host, path /app-download.
QString appDownloadPageUrl();

// The QR code of `text` (error correction L): one pixel per module, Format_Mono with the colour table
// black, white (index 0 dark), which Qt's PDF engine writes as a 1-bit grey image. Kept per text.
QImage qrCodeImage(const QString &text);

// Throw AppException when a font asset cannot be read or "Cairo" does not resolve exactly.
SheetPainter prepareVelmoraSheet(VelmoraSheetContent content, const SheetAssets &assets = {});
SheetPainter prepareBandedPrescriptionSheet(BandedPrescriptionContent content,
                                            const SheetAssets &assets = {});

// Paints `painter` onto a QPdfWriter of `format` (margins dropped) off the UI thread.
QCoro::Task<QByteArray> renderSheetPdf(SheetPainter painter, QPageLayout format);

// Per-kind content of the sheet layout.
VelmoraSheetContent prescriptionSheet(const DesktopClinicProfile &profile, const QString &diagnosis,
                                      const QString &medications, const QString &patientName,
                                      const PrintTemplateModel &tmpl, const UserModel &user,
                                      const QString &visitReason);
VelmoraSheetContent labReferralSheet(const DesktopClinicProfile &profile, const QString &details,
                                     const QString &examinationType, const QString &patientName,
                                     const PrintTemplateModel &tmpl, const UserModel &user);
// Ultrasound exactly when `title` contains "سونار".
VelmoraSheetContent imagingReferralSheet(const DesktopClinicProfile &profile, const QString &imagingType,
                                         const QString &clinicalReason, const QString &patientName,
                                         const QString &title, const PrintTemplateModel &tmpl,
                                         const UserModel &user);

QCoro::Task<QByteArray> buildPrescriptionPrintPdf(DesktopClinicProfile profile, QString diagnosis,
                                                  QPageLayout pageFormat, QString medications,
                                                  QString patientName, PrintTemplateModel tmpl,
                                                  UserModel user, QString visitReason);
QCoro::Task<QByteArray> buildLabReferralPrintPdf(DesktopClinicProfile profile, QString details,
                                                 QString examinationType, QPageLayout pageFormat,
                                                 QString patientName, PrintTemplateModel tmpl,
                                                 UserModel user);
QCoro::Task<QByteArray> buildImagingReferralPrintPdf(DesktopClinicProfile profile, QPageLayout pageFormat,
                                                     QString imagingType, QString clinicalReason,
                                                     QString patientName, QString title,
                                                     PrintTemplateModel tmpl, UserModel user);
QCoro::Task<QByteArray> buildVelmoraPrescriptionPdf(DesktopClinicProfile profile, QString diagnosis,
                                                    QPageLayout pageFormat, QString medications,
                                                    QString patientName, PrintTemplateModel tmpl,
                                                    QString visitReason);
QCoro::Task<QByteArray> buildVelmoraLabPdf(DesktopClinicProfile profile, QString details,
                                           QString examinationType, QPageLayout pageFormat,
                                           QString patientName, PrintTemplateModel tmpl);
QCoro::Task<QByteArray> buildVelmoraXrayPdf(DesktopClinicProfile profile, QPageLayout pageFormat,
                                            QString imagingType, QString clinicalReason, QString patientName,
                                            PrintTemplateModel tmpl);
QCoro::Task<QByteArray> buildVelmoraUltrasoundPdf(DesktopClinicProfile profile, QPageLayout pageFormat,
                                                  QString imagingType, QString clinicalReason,
                                                  QString patientName, PrintTemplateModel tmpl);
QCoro::Task<QByteArray> buildBandedPrescriptionPdf(BandedPrescriptionContent content, QPageLayout pageFormat);

} // namespace velmora
