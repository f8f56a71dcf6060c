/*
 * Entry point. It sets up the Qt core application with its name and version, installs the system
 * controls, then dispatches on the first argument. A window start goes to the launcher with the
 * raw argv. "get", "list" and "config" receive the remaining arguments. "/uninstall", version and
 * help are answered here, and anything else prints the usage on the error stream with status 2.
 */
#include "app/CliText.h"
#include "app/ConfigCommand.h"
#include "app/GetCommand.h"
#include "app/GuiLauncher.h"
#include "app/GuiStart.h"
#include "app/ListCommand.h"
#include "platform/base/CpuReport.h"
#include "services/SystemControls.h"

#include <QCoreApplication>

namespace {
const char* Usage =
    "usage: corvane [URL | -- URL | /uninstall]\n"
    "       corvane get [OPTION...] URL...\n"
    "       corvane list\n"
    "       corvane config [NAME [VALUE]]\n"
    "A download manager: splits files into parts fetched over several connections at once.\n"
    "\n"
    "Commands:\n"
    "  (none)           open the main window (a running one takes the URL)\n"
    "  get              download without a window (corvane get --help lists its options)\n"
    "  list             one line per known download\n"
    "  config           list, read or write a setting of section Options\n"
    "  /uninstall       take the browser integration out and exit\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 some download failed, 2 a usage error, 130 interrupted.\n"
    "The manual page corvane(1) tells more.";

int Run(const QStringList& arguments, char** argv)
{
    // Checked before the command names. None of them contains "://", so they fall through to the
    // tests below.
    if (const std::optional<QString> argument = WindowStartArgument(arguments))
        return LaunchWindow(*argument, argv);
    const QString command = arguments.value(0);
    if (command == "get")
        return RunGetCommand(arguments.mid(1));
    if (command == "list")
        return RunListCommand(arguments.mid(1));
    if (command == "config")
        return RunConfigCommand(arguments.mid(1));
    if (command == "/uninstall")
        return UninstallIntegration();
    if (command == "--version" || command == "-V") {
        PrintLine("corvane " + QCoreApplication::applicationVersion());
        return 0;
    }
    if (command == "--help" || command == "-h") {
        PrintLines(Usage);
        return 0;
    }
    PrintErrorLines(Usage);
    return 2;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Corvane");
    QCoreApplication::setApplicationVersion(CORVANE_VERSION);
    InstallSystemControls();
    // The program's own name is dropped. The thread CPU time is reported after Run returns,
    // whichever command ran.
    const int status = Run(app.arguments().mid(1), argv);
    ReportThreadCpuTime();
    return status;
}
