#include "platform/qt/application.h"

int main(int argc, char** argv) {
    return kestro::qt::run_application(argc, argv);
}
