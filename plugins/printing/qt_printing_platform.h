// Printer choice and direct printing with QtPrintSupport; the caller paints the pages.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

namespace velmora {

class VELMORA_PLUGIN_EXPORT QtPrintingPlatform final : public PrintingPlatform {
  public:
    std::vector<QString> printerNames() override;
    QString defaultPrinterName() override;
    std::optional<QString> pickPrinter(QWidget *parent) override;
    // A5 portrait, no margins (the painter routine places everything itself, as on a PDF page).
    PrintJobResult print(const QString &printerName, const QString &jobName,
                         const std::function<void(QPagedPaintDevice &device)> &paint) override;
};

} // namespace velmora
