/*
 * Starts the program on the Qt builder and returns run's status.
 */
#include "app/app.h"
#include "qt/qt_builder.h"

int main(int argc, char** argv) {
    kestro::qt::QtBuilder builder(argc, argv);
    return kestro::run(builder);
}
