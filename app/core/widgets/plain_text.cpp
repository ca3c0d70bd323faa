/*
 * Clips the text with clipServerText, then passes it to Qt as plain label text or as an escaped
 * tooltip paragraph.
 */
#include "plain_text.h"

#include "core/network/server_error_messages.h"

#include <QLabel>
#include <QTextDocument>

namespace velmora {

void setPlainText(QLabel *label, const QString &text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(clipServerText(text));
}

QString plainToolTip(const QString &text) {
    // An empty text returns early because convertFromPlainText would wrap it in paragraph tags.
    if (text.isEmpty())
        return QString();
    return Qt::convertFromPlainText(clipServerText(text), Qt::WhiteSpaceNormal);
}

} // namespace velmora
