// A direct print of a sheet: which printers the picker offers and in what order, and what became of
// the job. The sheet is prepared when the job starts, so a failed preparation (a missing font) is a
// failure of the print, never a cancellation.
#pragma once

#include "velmora_pdf_builder.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace velmora {

class PrintingPlatform;

enum class PrintStatus { sent, notSent, failed };

struct PrintReport {
    PrintStatus status = PrintStatus::notSent;
    QString error; // the failure's text form
};

// The default printer first, the others by name.
QStringList orderPrinters(std::vector<QString> names, const QString &defaultName);
// The printers of the platform in picker order; empty without a printing service.
QStringList availablePrinters(PrintingPlatform *printing);

// Prepares the sheet and paints it onto `printer`. `printing` may be null (no printing service).
PrintReport printSheet(PrintingPlatform *printing, const QString &printer, const QString &jobName,
                       const std::function<SheetPainter()> &prepare);

// "تعذّرت الطباعة: " followed by the failure's text.
QString printFailureMessage(const PrintReport &report);

} // namespace velmora
