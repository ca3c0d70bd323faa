// Saving a sheet as a PDF file instead of printing it: a file name offered from the document's
// texts, and a write that leaves either the whole new file or the old one, never a part.
#pragma once

#include "velmora_pdf_builder.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmora {

// `parts` joined by "_", each without the characters file systems refuse (/ \ : * ? " < > | and
// controls) and with runs of spaces as one "-", at most 120 characters, then ".pdf". "document.pdf"
// when nothing is left.
QString sanitizedPdfFileName(const QStringList &parts);

// Prepares the sheet, builds its PDF off the UI thread and writes it to `path` through a temporary
// file renamed over it at the end. Throws AppException with the reason.
QCoro::Task<void> saveSheetPdf(std::function<SheetPainter()> prepare, QString path);

} // namespace velmora
