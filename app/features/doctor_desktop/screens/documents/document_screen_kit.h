// Building blocks shared by the prescription and referral screens: the gradient header banner, white
// cards, labelled fields with a hint and a mark, pill chips and the action buttons.
#pragma once

#include "features/doctor_desktop/widgets/document_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace velmora {

class ProgressButton;

namespace DocumentKit {

// A banner with an icon box, title and subtitle, and chips at the far end.
QWidget *banner(DocumentIcon icon, const QString &title, const QString &subtitle, const QStringList &chips,
                const QColor &from, const QColor &to, QWidget *parent, bool liveChip = false);
// A white card, corner radius 16, inset 20; its layout is a QVBoxLayout.
QWidget *card(QWidget *parent, const QString &objectName = {});
QVBoxLayout *cardLayout(QWidget *card);
// A heading with a subtitle under it.
QWidget *heading(const QString &title, const QString &subtitle, QWidget *parent);
QLabel *text(const QString &text, int px, bool bold, const QColor &color, QWidget *parent);

enum class FieldMark { none, required, optional };
// A label row (icon, label, mark, and `trailing` at the far end when given) above `editor`.
QWidget *field(DocumentIcon icon, const QString &label, FieldMark mark, QWidget *editor, QWidget *parent,
               QWidget *trailing = nullptr);
// A plain-text editor of `lines` visible lines (growing to `maxLines`), right to left, plain text only.
QPlainTextEdit *textArea(const QString &objectName, const QString &hint, int lines, QWidget *parent);

// Filled action button in `color` (greyed when disabled).
ProgressButton *actionButton(const QString &label, const QColor &color, DocumentIcon icon, QWidget *parent,
                             const QString &objectName);
// Outlined neutral button.
QWidget *plainButton(const QString &label, QWidget *parent, const QString &objectName);

} // namespace DocumentKit

} // namespace velmora
