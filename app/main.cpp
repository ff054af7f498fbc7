#include "app/gui_c.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    std::printf("%lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    QApplication app(argc, argv);
    GUI_C window;
    window.show();
    return app.exec();
}
