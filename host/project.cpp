/*
 * Builds the start-up data: paths derived from the executable's folder, and the arguments as UTF-8
 * whatever encoding the platform delivers them in.
 */
#include "project.h"

#ifdef Q_OS_WIN
#include "win32/command_line_args.h"
#endif

using namespace Qt::Literals::StringLiterals;

namespace velmora {

Project Project::fromExecutableFolder(const QString &folder, std::vector<QByteArray> arguments) {
    Project project;
    project.dataPath = folder + u"/data"_s;
#ifdef Q_OS_WIN
    project.modulePath = project.dataPath + u"/app.dll"_s;
#else
    project.modulePath = project.dataPath + u"/app.so"_s;
#endif
    project.arguments = std::move(arguments);
    return project;
}

// Both parameters go unread on Windows, hence the maybe_unused marks.
std::vector<QByteArray> commandLineArguments([[maybe_unused]] int argc, [[maybe_unused]] char **argv) {
    std::vector<QByteArray> arguments;
#ifdef Q_OS_WIN
    // argv is in the ANSI code page there; the UTF-16 command line is the faithful source.
    for (const std::string &argument : win32::commandLineArgumentsUtf8())
        arguments.emplace_back(argument.data(), qsizetype(argument.size()));
#else
    // Starts at 1 to skip the program path: with argc 3, argv[1] and argv[2] are converted from
    // the locale's encoding.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]).toUtf8());
#endif
    return arguments;
}

} // namespace velmora
