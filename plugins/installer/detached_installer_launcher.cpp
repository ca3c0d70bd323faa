/*
 * Launches an existing file without waiting for it; true means the process started, not that the
 * installation succeeded.
 */
#include "detached_installer_launcher.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

namespace velmora {

bool DetachedInstallerLauncher::startInstaller(const QString &path) {
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    QProcess process;
    // An absolute path avoids a PATH search for a bare file name.
    process.setProgram(file.absoluteFilePath());
    process.setWorkingDirectory(file.absolutePath());
    if (!process.startDetached()) {
        qWarning().noquote() << "velmora: the installer did not start:" << process.errorString();
        return false;
    }
    return true;
}

} // namespace velmora
