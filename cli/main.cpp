#include "cli/cli_app.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talmur-motion-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALMUR_MOTION_VERSION));
    return run_cli(QCoreApplication::arguments().mid(1));
}
