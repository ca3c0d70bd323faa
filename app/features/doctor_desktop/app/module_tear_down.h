// The order in which the module goes away with its window: the root and every screen under it
// first, the service registry last, so a destructor below the root may still look a service up.
#pragma once

class QWidget;

namespace velmora {

// Ties the module's end to `window`: when the window is destroyed, `root` and whatever else the
// window still holds (dialogs, overlays) are deleted before the registry's services.
// QObject::destroyed fires before Qt deletes the children, so resetting the registry there alone
// would leave the whole widget tree outliving the services.
void bindModuleTearDown(QWidget *window, QWidget *root);

} // namespace velmora
