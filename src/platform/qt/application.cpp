/*
 * Runs a Qt application that keeps going after its last window closes.
 */
#include "platform/qt/application.h"

#include <QApplication>

namespace kestro::qt {

int run_application(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    return app.exec();
}

}  // namespace kestro::qt
