/*
 * Builds the icon from the images in the program's Qt resources and sets it, with the desktop file
 * name, on the application.
 */
#include "qt/app_icon.h"

#include <QDir>
#include <QGuiApplication>

#include "shell/program_place.h"

// Stands outside the namespaces because Q_INIT_RESOURCE cannot be used inside one.
static void init_kestro_icon_resources() {
    Q_INIT_RESOURCE(kestro_icons);
}

namespace kestro::qt {

QIcon app_icon() {
    init_kestro_icon_resources();
    QIcon icon;
    for (const QString& name : QDir(":/kestro_icons").entryList(QDir::Files)) icon.addFile(":/kestro_icons/" + name);
    return icon;
}

void set_desktop_identity() {
    QGuiApplication::setDesktopFileName(QString::fromUtf8(shell::kDesktopId.data(), shell::kDesktopId.size()));
    QGuiApplication::setWindowIcon(app_icon());
}

}  // namespace kestro::qt
