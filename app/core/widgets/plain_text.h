// Texts that come from outside (the server above all) are shown as plain text. A QLabel in its
// default AutoText mode, and every tooltip, draws a text that looks like HTML as rich text: a name
// such as "<b>x</b><img src=...>" would turn bold and load an image instead of reading literally.
#pragma once

#include <QString>

class QLabel;

namespace velmora {

// Shows `text` literally in `label` (Qt::PlainText), clipped like every server text.
void setPlainText(QLabel *label, const QString &text);

// A tooltip that shows `text` literally. Qt detects rich text in tooltips by itself, so the text
// is escaped into a paragraph of its own; clipped like every server text. Empty stays empty (no
// tooltip).
QString plainToolTip(const QString &text);

} // namespace velmora
