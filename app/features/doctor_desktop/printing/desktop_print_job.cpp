/*
 * Orders printers for the picker and runs a single print job, reporting the outcome as a
 * PrintReport. printSheet calls `prepare` first, and only a painter that was built reaches the
 * platform, so an exception thrown by the preparation becomes a failed report with its text.
 */
#include "desktop_print_job.h"

#include "core/network/server_call_failure.h"
#include "platform/platform_services.h"

#include <algorithm>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QStringList orderPrinters(std::vector<QString> names, const QString &defaultName) {
    std::sort(names.begin(), names.end(), [&defaultName](const QString &a, const QString &b) {
        const bool aDefault = !defaultName.isEmpty() && a == defaultName;
        const bool bDefault = !defaultName.isEmpty() && b == defaultName;
        // With B as the default, the names c, B, a come out as B, a, c.
        if (aDefault != bDefault)
            return aDefault;
        const int byName = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case, such as Office and office, fall back to the exact
        // comparison. That keeps identical names adjacent, which std::unique needs.
        return byName != 0 ? byName < 0 : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return QStringList(names.begin(), names.end());
}

QStringList availablePrinters(PrintingPlatform *printing) {
    if (!printing)
        return {};
    return orderPrinters(printing->printerNames(), printing->defaultPrinterName());
}

PrintReport printSheet(PrintingPlatform *printing, const QString &printer, const QString &jobName,
                       const std::function<SheetPainter()> &prepare) {
    if (!printing)
        return {PrintStatus::failed, u"خدمة الطباعة غير متوفرة"_s};
    SheetPainter painter;
    try {
        painter = prepare();
    } catch (const AppException &e) {
        return {PrintStatus::failed, e.toString()};
    } catch (const std::exception &e) {
        return {PrintStatus::failed, QString::fromUtf8(e.what())};
    }
    const PrintJobResult job = printing->print(printer, jobName, painter);
    if (job.sent)
        return {PrintStatus::sent, {}};
    return {PrintStatus::failed, job.error};
}

QString printFailureMessage(const PrintReport &report) {
    return u"تعذّرت الطباعة: "_s + report.error;
}

} // namespace velmora
