/*
 * Sets up the process and the Qt application object before run_cli, which gets the arguments
 * without the program name and supplies the exit status.
 */
#include "cli/cli_app.h"
#include "cli/terminal.h"
#include "download/sha256.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    Sha256::start_library();
    survive_closed_pipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talmur-motion-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALMUR_MOTION_VERSION));
    return run_cli(QCoreApplication::arguments().mid(1));
}
