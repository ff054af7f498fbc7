#include "app/app_font.h"
#include "app/gui_c.h"
#include "download/hex_dump.h"
#include "download/sha256.h"
#include "history/history_store.h"

#include <QApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char kHelp[] =
    "Usage: talmur-motion [--dump]\n"
    "Service tool for the motion data logger on a serial port.\n"
    "\n"
    "  --dump      During an accelerometer download, write every transfer to standard output\n"
    "              as hexadecimal lines (also with TALMUR_MOTION_DUMP=1 in the environment).\n"
    "              Off by default. When the output is not read fast enough, whole blocks'\n"
    "              lines are left out and one line says how many.\n"
    "  --version   Print the version and exit.\n"
    "  --help      Print this help and exit.\n"
    "\n"
    "Every configuration read, command and download is noted in the fleet history,\n";
// After the history's file, which differs between systems and users.
const char kHelpAfterHistory[] =
    "; TALMUR_MOTION_HISTORY=PATH uses another\n"
    "file and TALMUR_MOTION_HISTORY=off records nothing. See talmur-motion-cli history.\n";

} // namespace

int main(int argc, char *argv[]) {
    Sha256::start_library();
    // Answered before any window system is touched, so it also works on a machine without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
        if (i == 0) {
            continue;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("talmur-motion %s\n", TALMUR_MOTION_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            std::fputs(QDir::toNativeSeparators(default_history_path()).toLocal8Bit().constData(),
                       stdout);
            std::fputs(kHelpAfterHistory, stdout);
            return 0;
        }
    }
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    std::printf("%lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    // Made before the window and gone after it, so a running download always has somewhere to
    // hand its lines.
    std::unique_ptr<HexDump> dump;
    if (HexDump::requested(arguments)) {
        dump = std::make_unique<HexDump>(HexDump::kStandardOutput);
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TALMUR_MOTION_VERSION));
    use_application_font();
    GUI_C window;
    window.set_hex_dump(dump.get());
    window.show();
    return app.exec();
}
