/*
 * Takes a sheet from the choice of destination to the closing message. pickSheetPrintTarget asks
 * for a printer or a PDF path, deliverSheet prints or writes the file, and
 * showSheetDeliveryOutcome reports the result in the message bar. One target links the steps: a
 * set printer means printing, an empty one means the file at pdfPath.
 */
#include "sheet_print_flow.h"

#include "core/network/server_call_failure.h"
#include "core/utils/async.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/printing/sheet_file_export.h"
#include "platform/platform_services.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

// Also the value the pick is compared with, so the list entry and that test must share this text.
QString savePdfChoiceLabel() {
    return u"حفظ كملف PDF"_s;
}

QString savedPdfMessage(const QString &path) {
    return u"تم حفظ الملف: "_s + path;
}

QString printCancelledMessage() {
    return u"تم إلغاء الطباعة"_s;
}

// Pass the target that was delivered: the saved path is read from it, not from the delivery.
void showSheetDeliveryOutcome(const SheetDelivery &delivery, const SheetPrintTarget &target,
                              const QString &sentText) {
    switch (delivery.report.status) {
    case PrintStatus::sent:
        MessageBar::showSuccess(delivery.savedAsPdf ? savedPdfMessage(target.pdfPath) : sentText);
        break;
    case PrintStatus::notSent:
        MessageBar::showError(printCancelledMessage());
        break;
    case PrintStatus::failed:
        MessageBar::showError(printFailureMessage(delivery.report));
        break;
    }
}

QCoro::Task<std::optional<SheetPrintTarget>> pickSheetPrintTarget(QWidget *parent,
                                                                  QString suggestedFileName) {
    QStringList choices = availablePrinters(platform().printing);
    choices << savePdfChoiceLabel();
    const std::optional<QString> picked = co_await Dialogs::pickPrinter(parent, choices);
    // A closed picker and a text that was not offered end alike, with no target.
    if (!picked || !choices.contains(*picked))
        co_return std::nullopt;
    if (*picked != savePdfChoiceLabel())
        co_return SheetPrintTarget{*picked, {}};
    FileDialogPlatform *files = platform().fileDialogs;
    if (!files)
        co_return std::nullopt;
    const std::optional<QString> path =
        files->pickSavePath(parent, savePdfChoiceLabel(), suggestedFileName, u"PDF (*.pdf)"_s);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return SheetPrintTarget{std::nullopt, *path};
}

// Parameters are taken by value so that they outlive the suspension during the PDF save.
QCoro::Task<SheetDelivery> deliverSheet(SheetPrintTarget target, QString jobName,
                                        std::function<SheetPainter()> prepare) {
    SheetDelivery out;
    if (target.printer) {
        out.report = printSheet(platform().printing, *target.printer, jobName, prepare);
        co_return out;
    }
    out.savedAsPdf = true;
    // A failed save arrives as a value, so this branch reports sent or failed, never notSent.
    const Attempt<void> saved = co_await attempt(saveSheetPdf(std::move(prepare), target.pdfPath));
    if (saved.ok())
        out.report = {PrintStatus::sent, {}};
    else
        out.report = {PrintStatus::failed, saved.failure->text};
    co_return out;
}

} // namespace velmora
