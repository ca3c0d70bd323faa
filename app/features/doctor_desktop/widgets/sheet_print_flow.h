// The print action every document screen shares: the printer picker "اختر الطابعة", which also
// offers saving the sheet as a PDF file (also when no printer is installed), then the direct print
// or the file write. The picker and the file dialog are both pre-answerable in tests (the dialogs'
// test hook and the file dialog plug-in).
#pragma once

#include "features/doctor_desktop/printing/desktop_print_job.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velmora {

struct SheetPrintTarget {
    std::optional<QString> printer; // else a PDF file
    QString pdfPath;
};

// The picker's last row: no printer name can equal it (CUPS names hold no spaces).
QString savePdfChoiceLabel();

// Asks for the target: a printer, or the PDF row followed by the save dialog with `suggestedFileName`.
// Absent when either is closed without a choice, or when no file dialog service exists.
QCoro::Task<std::optional<SheetPrintTarget>> pickSheetPrintTarget(QWidget *parent, QString suggestedFileName);

// Prints (job name `jobName`) or writes the file. `sent` for a written file too; `savedPath` tells.
struct SheetDelivery {
    PrintReport report;
    bool savedAsPdf = false;
};
QCoro::Task<SheetDelivery> deliverSheet(SheetPrintTarget target, QString jobName,
                                        std::function<SheetPainter()> prepare);

// "تم حفظ الملف: " and the path.
QString savedPdfMessage(const QString &path);

// "تم إلغاء الطباعة": the job was not sent.
QString printCancelledMessage();

// What a document screen shows once its sheet went out: `sentText` (or, for a written file, where it
// went) as a success; a job not sent, or failed, as a failure.
void showSheetDeliveryOutcome(const SheetDelivery &delivery, const SheetPrintTarget &target,
                              const QString &sentText);

} // namespace velmora
