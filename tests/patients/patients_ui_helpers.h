// Reading what a page shows: the texts of its visible labels and buttons.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace velmora::test {

// Lists labels first and buttons after them, so the order is not the order on screen. Visibility
// is judged relative to root, which lets it work on a page that was never shown.
inline QStringList visibleTexts(const QWidget *root) {
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    }
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(root) && !button->text().isEmpty())
            out << button->text();
    }
    return out;
}

// Matches a whole text exactly; use showsTextContaining() for a part.
inline bool showsText(const QWidget *root, const QString &text) {
    return visibleTexts(root).contains(text);
}

inline bool showsTextContaining(const QWidget *root, const QString &part) {
    for (const QString &t : visibleTexts(root)) {
        if (t.contains(part))
            return true;
    }
    return false;
}

// Skips hidden widgets of the same name and returns null when no visible one exists.
template <class T = QWidget> T *visibleChild(const QWidget *root, const QString &name) {
    for (T *w : root->findChildren<T *>(name)) {
        if (w->isVisibleTo(root))
            return w;
    }
    return nullptr;
}

} // namespace velmora::test
