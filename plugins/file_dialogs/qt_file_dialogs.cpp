/*
 * Both pickers run a modal QFileDialog and turn the empty path it returns on cancel into nullopt;
 * neither opens or writes the chosen file.
 */
#include "qt_file_dialogs.h"

#include <QFileDialog>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

std::optional<QString> QtFileDialogs::pickImage(QWidget *parent, const QString &title) {
    const QString path = QFileDialog::getOpenFileName(
        parent, title, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        u"Images (*.png *.jpg *.jpeg *.bmp *.webp)"_s);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtFileDialogs::pickSavePath(QWidget *parent, const QString &title,
                                                   const QString &suggestedName, const QString &filter) {
    QString start = suggestedName;
    // A bare name such as report.pdf is placed in the Documents folder, so the dialog opens there;
    // an empty name, or one that already has a slash, is passed on unchanged.
    if (!suggestedName.isEmpty() && !suggestedName.contains(u'/'))
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/' + suggestedName;
    const QString path = QFileDialog::getSaveFileName(parent, title, start, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace velmora
