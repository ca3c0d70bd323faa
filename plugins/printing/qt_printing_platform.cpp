#include "qt_printing_platform.h"

#include <QDebug>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#ifdef VELMORA_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace velmora {

using namespace Qt::Literals::StringLiterals;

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

QString QtPrintingPlatform::defaultPrinterName() {
    return QPrinterInfo::defaultPrinterName();
}

PrintJobResult QtPrintingPlatform::print(const QString &printerName, const QString &jobName,
                                         const std::function<void(QPagedPaintDevice &device)> &paint) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        return {false, u"الطابعة غير موجودة: "_s + printerName};
    if (!paint)
        return {false, u"لا يوجد مستند للطباعة"_s};
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF()));
    if (!printer.isValid())
        return {false, u"الطابعة غير صالحة: "_s + printerName};
    try {
        paint(printer);
    } catch (const std::exception &e) {
        qWarning().noquote() << "print: painting failed:" << QString::fromUtf8(e.what());
        printer.abort();
        return {false, QString::fromUtf8(e.what())};
    }
#ifdef VELMORA_HAVE_CUPS
    // Qt's CUPS engine submits the spooled file when the painter ends and ignores the answer: a
    // queue that rejects jobs leaves the printer looking idle. The submission was the last IPP call of
    // this thread, so its status is still there to read.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        return {false, QString::fromUtf8(cupsLastErrorString())};
#endif
    const QPrinter::PrinterState state = printer.printerState();
    if (state == QPrinter::Error || state == QPrinter::Aborted)
        return {false, u"تعذر إرسال المهمة إلى الطابعة"_s};
    return {true, {}};
}

} // namespace velmora
