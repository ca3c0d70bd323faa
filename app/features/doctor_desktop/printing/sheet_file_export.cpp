/*
 * Derives a PDF file name from free text and writes a rendered sheet to disk. The painter is
 * prepared and the PDF bytes awaited before the target is opened, so a failure in either leaves an
 * existing file as it was.
 */
#include "sheet_file_export.h"

#include "core/network/server_call_failure.h"

#include <QRegularExpression>
#include <QSaveFile>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QString sanitizedPdfFileName(const QStringList &parts) {
    static const QRegularExpression refused(u"[/\\\\:*?\"<>|\\x00-\\x1F\\x7F]"_s);
    static const QRegularExpression spaces(u"\\s+"_s);
    QStringList kept;
    for (const QString &part : parts) {
        // " a/b  c " becomes "ab-c". Trimming comes before the replacement, otherwise the outer
        // spaces would turn into dashes.
        QString p = QString(part).remove(refused).trimmed().replace(spaces, u"-"_s);
        // A name of dots alone means the folder itself or its parent.
        if (!p.isEmpty() && p.count(u'.') != p.size())
            kept << p;
    }
    QString name = kept.join(u'_');
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.size() > 120)
        name.truncate(120);
    if (name.isEmpty())
        name = u"document"_s;
    return name + u".pdf"_s;
}

QCoro::Task<void> saveSheetPdf(std::function<SheetPainter()> prepare, QString path) {
    SheetPainter painter = prepare();
    const QByteArray bytes = co_await renderSheetPdf(std::move(painter), defaultSheetPageFormat());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppException(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelling, so the message is that of the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw AppException(reason);
    }
    if (!file.commit())
        throw AppException(file.errorString());
}

} // namespace velmora
