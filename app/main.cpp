#include "app/app_font.h"
#include "app/gui_c.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[]) {
    // Answered before any window system is touched, so it also works on a machine without one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("talmur-motion %s\n", TALMUR_MOTION_VERSION);
            return 0;
        }
    }
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    std::printf("%lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TALMUR_MOTION_VERSION));
    use_application_font();
    GUI_C window;
    window.show();
    return app.exec();
}
