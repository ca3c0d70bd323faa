// Where the host finds what it starts, and what it hands over.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace velmora {

struct Project {
    QString dataPath;   // "data" beside the executable; the module's assets are compiled into it
    QString modulePath; // data/app.so (data/app.dll on Windows)
    std::vector<QByteArray> arguments; // UTF-8, without the program path

    static Project fromExecutableFolder(const QString &folder, std::vector<QByteArray> arguments);
};

// The process's arguments after the program path, as UTF-8, taken before QApplication removes the
// options it recognises for itself: the module receives every argument, in order.
std::vector<QByteArray> commandLineArguments(int argc, char **argv);

} // namespace velmora
