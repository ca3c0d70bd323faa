/*
 * Orders two version texts by reducing both to three digit strings and comparing these from left
 * to right until one pair differs.
 */
#include "desktop_semver.h"

#include <QStringList>

namespace velmora {

namespace {

// The three leading pieces as digit strings without leading zeros ("" stands for 0).
QStringList pieces(const QString &version) {
    const qsizetype plus = version.indexOf(u'+');
    const QString core = (plus < 0 ? version : version.left(plus)).trimmed();
    QStringList out;
    for (const QString &piece : core.split(u'.')) {
        if (out.size() == 3)
            break;
        QString digits;
        for (QChar c : piece) {
            if (c >= u'0' && c <= u'9')
                digits.append(c);
        }
        qsizetype zeros = 0;
        while (zeros < digits.size() && digits.at(zeros) == u'0')
            ++zeros;
        // "1.02.0-3+7" ends up as "1", "2", "3": the "+7" is cut off first, and "0-3" becomes
        // "03", then "3".
        out.append(digits.mid(zeros));
    }
    while (out.size() < 3)
        out.append(QString());
    return out;
}

int compareDigits(const QString &a, const QString &b) {
    // Without leading zeros the longer string is the larger number, so "10" beats "9". At equal
    // length, text order is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = QString::compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

int compareDesktopSemver(const QString &a, const QString &b) {
    const QStringList left = pieces(a);
    const QStringList right = pieces(b);
    for (int i = 0; i < 3; ++i) {
        if (const int c = compareDigits(left.at(i), right.at(i)))
            return c;
    }
    return 0;
}

} // namespace velmora
