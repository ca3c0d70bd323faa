// Which outside addresses the program hands to the system's link opener.
#pragma once

#include <QString>

namespace velmora {

// http or https with a host: never file:, javascript: or a custom scheme from a server text.
bool isOpenableWebUrl(const QString &address);
// The page that hands out the installer: https with a host only.
bool isOfferableDownloadUrl(const QString &address);
// Opens an openable address through the platform's link opener; false when it is not openable, no
// opener exists or the opener refused.
bool openWebUrl(const QString &address);

} // namespace velmora
