/*
 * Reads the command line and opens one of two windows, the Station window or the main one.
 * Requests for the version or the help text, and wrong station options, end the program before
 * QApplication exists. Otherwise the process id goes to standard output, the hex dump is made if
 * requested, and the chosen window runs under the event loop, whose result becomes the exit
 * status.
 */
#include "app/app_font.h"
#include "app/gui_c.h"
#include "app/station_window.h"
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

// The last sentence stays open here: main() prints the default history path right after this text
// and then kHelpAfterHistory, so the three pieces read as one.
const char kHelp[] =
    "Usage: talmur-motion [--dump]\n"
    "       talmur-motion --station [STATION OPTIONS]\n"
    "Service tool for the motion data logger on a serial port.\n"
    "\n"
    "  --dump      During an accelerometer download, write every transfer to standard output\n"
    "              as hexadecimal lines (also with TALMUR_MOTION_DUMP=1 in the environment).\n"
    "              Off by default. When the output is not read fast enough, whole blocks'\n"
    "              lines are left out and one line says how many.\n"
    "  --station   Open the Station window alone and start it at once: every logger plugged\n"
    "              in is synced into the folder, then set up as its options say.\n"
    "              --ports GLOB          where to look for loggers (again for more patterns)\n"
    "              --out DIR             the data folder (default: ~/Documents)\n"
    "              --erase-when-saved    erase a logger once all its data is saved\n"
    "              --profile FILE        configure every logger with this profile\n"
    "              --plan FILE.csv       configure each logger by its row of the plan\n"
    "              --set-time            set each logger's clock\n"
    "              --activate            start recording once set up\n"
    "  --version   Print the version and exit.\n"
    "  --help      Print this help and exit.\n"
    "\n"
    "Every configuration read, command and download is noted in the fleet history,\n";
// After the history's file, which differs between systems and users.
const char kHelpAfterHistory[] =
    "; TALMUR_MOTION_HISTORY=PATH uses another\n"
    "file and TALMUR_MOTION_HISTORY=off records nothing. See talmur-motion-cli history.\n";

// The Station window's options after --station, as the command line's station takes them; false
// with `error` set for anything else.
bool read_station_options(const QStringList &arguments, StationWindow::Options &options,
                          QString &error) {
    // Index 0 is the program's own name, which main() keeps in the list. The list is the raw
    // command line, taken before QApplication could remove Qt's own options, so those are refused
    // here too, as is --dump.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Moves the loop's own index on, so a value is not read again as an option. With
        // "--station --out data", --out is found at 2, "data" is taken from 3, and the loop ends
        // at 4.
        const auto value = [&](QString &into) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(argument);
                return false;
            }
            into = arguments.at(++i);
            return true;
        };
        QString text;
        // Skipped wherever it stands, so the other options may come before or after it.
        if (argument == QLatin1String("--station")) {
            continue;
        } else if (argument == QLatin1String("--ports")) {
            if (!value(text)) {
                return false;
            }
            // Each --ports adds a pattern, while a repeated --out, --profile or --plan replaces
            // the value before it.
            options.port_globs << text;
        } else if (argument == QLatin1String("--out")) {
            if (!value(options.folder)) {
                return false;
            }
        } else if (argument == QLatin1String("--profile")) {
            if (!value(options.profile)) {
                return false;
            }
        } else if (argument == QLatin1String("--plan")) {
            if (!value(options.plan)) {
                return false;
            }
        } else if (argument == QLatin1String("--erase-when-saved")) {
            options.erase_when_saved = true;
        } else if (argument == QLatin1String("--set-time")) {
            options.set_time = true;
        } else if (argument == QLatin1String("--activate")) {
            options.activate = true;
        } else {
            error = QStringLiteral("%1 is not a station option").arg(argument);
            return false;
        }
    }
    // Checked once all arguments are read, so the order of the two options makes no difference. An
    // empty value counts as not given.
    if (!options.profile.isEmpty() && !options.plan.isEmpty()) {
        error = QStringLiteral("--profile and --plan cannot go together");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    Sha256::start_library();
    // Answered before any window system is touched, so it also works on a machine without one.
    QStringList arguments;
    // The first --version or --help found wins, even among station options that would be refused
    // later.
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
    const bool station = arguments.contains(QStringLiteral("--station"));
    StationWindow::Options station_options;
    QString station_error;
    if (station && !read_station_options(arguments, station_options, station_error)) {
        std::fprintf(stderr, "talmur-motion: %s; see talmur-motion --help.\n",
                     station_error.toLocal8Bit().constData());
        // Status 2 tells a wrong command line from a normal end; nothing has been written to
        // standard output yet.
        return 2;
    }
    // Qt reads this while QApplication is being constructed, so it has to be set before that.
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    std::printf("%lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    // Standard output is usually buffered in full when it goes to a pipe or a file; without the
    // flush a reader waiting for the process id might not see it until much later.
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
    if (station) {
        // A history that is switched off reaches the window as an empty path.
        const QString history = history_path_from_environment();
        StationWindow window(station_options, history_switched_off(history) ? QString() : history);
        window.show();
        window.start();
        return app.exec();
    }
    GUI_C window;
    // The window gets a bare pointer, null when no dump was requested; main() keeps ownership.
    window.set_hex_dump(dump.get());
    window.show();
    return app.exec();
}
