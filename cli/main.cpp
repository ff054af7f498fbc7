#include "cli/cli_app.h"
#include "download/sha256.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    Sha256::start_library();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talmur-motion-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALMUR_MOTION_VERSION));
    return run_cli(QCoreApplication::arguments().mid(1));
}
