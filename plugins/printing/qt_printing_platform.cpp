#include "qt_printing_platform.h"

#include <QDebug>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace velmora {

std::vector<QString> QtPrintingPlatform::printerNames() {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    return {names.cbegin(), names.cend()};
}

std::optional<QString> QtPrintingPlatform::pickPrinter(QWidget *parent) {
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    // Only the printer matters here: the sheet decides pages, copies and paper.
    dialog.setOptions({});
    if (dialog.exec() != QDialog::Accepted || printer.printerName().isEmpty())
        return std::nullopt;
    return printer.printerName();
}

bool QtPrintingPlatform::print(const QString &printerName, const QString &jobName,
                               const std::function<void(QPagedPaintDevice &device)> &paint) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull() || !paint)
        return false;
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF()));
    if (!printer.isValid())
        return false;
    try {
        paint(printer);
    } catch (const std::exception &e) {
        qWarning().noquote() << "print: painting failed:" << QString::fromUtf8(e.what());
        printer.abort();
        return false;
    } catch (...) {
        printer.abort();
        return false;
    }
    const QPrinter::PrinterState state = printer.printerState();
    return state != QPrinter::Error && state != QPrinter::Aborted;
}

} // namespace velmora
