// Version comparison of the software-update manifest.
#pragma once

#include <QString>

namespace velmora {

// -1, 0 or 1. Each side: the text before the first "+", trimmed, split at "."; each piece keeps only
// its decimal digits (none gives 0); the first three pieces are compared, missing ones count as 0.
// Pieces are compared as digit strings, so a piece of any length neither overflows nor wraps.
int compareDesktopSemver(const QString &a, const QString &b);

} // namespace velmora
