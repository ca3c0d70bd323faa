/*
 * Looks for a title in a trimmed copy; the returned text keeps the caller's own spacing.
 */
#include "doctor_title.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QString withDoctorTitle(const QString &name) {
    const QString trimmed = name.trimmed();
    // Where present, the trailing space keeps a name that merely starts with these letters from
    // matching.
    for (const QString &title :
         {u"د."_s, u"د "_s, u"دكتور "_s, u"الدكتور "_s, u"الدكتورة "_s, u"دكتورة "_s}) {
        if (trimmed.startsWith(title))
            return name;
    }
    if (trimmed.startsWith(u"dr."_s, Qt::CaseInsensitive) ||
        trimmed.startsWith(u"dr "_s, Qt::CaseInsensitive))
        return name;
    return u"د. "_s + name;
}

} // namespace velmora
