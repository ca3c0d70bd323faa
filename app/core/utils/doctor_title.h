// The doctor's name as addressed and printed: "د. " in front, unless the name already carries a
// doctor's title (many doctors write theirs as "د. …"), which would otherwise come out twice.
#pragma once

#include <QString>

namespace velmora {

QString withDoctorTitle(const QString &name);

} // namespace velmora
