#include "module_tear_down.h"

#include "di/service_locator.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace velmora {

void bindModuleTearDown(QWidget *window, QWidget *root) {
    QPointer<QWidget> rootGuard(root);
    QObject::connect(window, &QObject::destroyed, [rootGuard](QObject *gone) {
        // The window's children are still alive here: the root goes first, with the shell and the
        // screens, then anything else the window holds, and only then the services they used.
        delete rootGuard.data();
        while (!gone->children().isEmpty())
            delete gone->children().constLast();
        sl().reset();
    });
    // A window never destroyed (the process ends in another way): the services still go while the
    // application object exists.
    qAddPostRoutine([] { sl().reset(); });
}

} // namespace velmora
