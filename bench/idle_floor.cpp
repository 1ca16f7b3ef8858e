// The floor for the idle benchmark: one bare engine window of the pet's size, with the
// program's engine flags, animating a skin's idle sprite with CSS steps and nothing else.
// Usage: idle_floor SKIN_DIR [WIDTHxHEIGHT]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
#include <cstdio>

#include "qt/qt_builder.h"

namespace {

int field(const QJsonObject& sprite, const char* name, int fallback) {
    const double v = sprite.value(name).toDouble(fallback);
    return v > 0 ? static_cast<int>(v) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: idle_floor SKIN_DIR [WIDTHxHEIGHT]\n");
        return 2;
    }
    // Absolute, or the page's base URL would point nowhere and the sheet would never load.
    const QString dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    int width = 64;
    int height = 70;
    if (argc > 2) std::sscanf(argv[2], "%dx%d", &width, &height);

    QFile file(dir + "/skin.json");
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "idle_floor: cannot read %s/skin.json\n", argv[1]);
        return 1;
    }
    const QJsonObject skin = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject idle = skin.value("animations").toObject().value("idle").toObject();
    const QJsonObject sprite = idle.value("sprite").toObject();
    const QJsonObject size = skin.value("size").toObject();
    const int fw = field(sprite, "frameWidth", 128);
    const int fh = field(sprite, "frameHeight", 128);
    const int count = field(sprite, "frameCount", 1);
    const int columns = field(sprite, "columns", 1);
    const int start = sprite.value("startFrame").toInt(0);
    const double fps = sprite.value("fps").toDouble(8) > 0 ? sprite.value("fps").toDouble(8) : 8;
    const int shown_w = size.value("width").toInt(fw);
    const int shown_h = size.value("height").toInt(fh);
    const double scale_x = static_cast<double>(shown_w) / fw;
    const double scale_y = static_cast<double>(shown_h) / fh;
    // The frames of one row, walked with steps(); a sheet that wraps rows shows its first row's run.
    const int row = start / columns;
    const int column = start % columns;
    const int frames = std::max(1, std::min(count, columns - column));
    const QUrl sheet = QUrl::fromLocalFile(dir + "/" + idle.value("file").toString());

    const QString html = QString(R"(<!doctype html><html><head><style>
html, body { margin: 0; background: transparent; overflow: hidden; }
.pet { width: %1px; height: %2px; margin: 11px auto 0; image-rendering: pixelated;
  background: url('%3') no-repeat; background-size: %4px auto;
  animation: play %5s steps(%6) infinite; }
@keyframes play { from { background-position: %7px %8px; } to { background-position: %9px %8px; } }
</style></head><body><div class="pet"></div></body></html>)")
                             .arg(shown_w)
                             .arg(shown_h)
                             .arg(sheet.toString())
                             .arg(std::lround(scale_x * fw * columns))
                             .arg(frames / fps)
                             .arg(frames)
                             .arg(-std::lround(column * fw * scale_x))
                             .arg(-std::lround(row * fh * scale_y))
                             .arg(-std::lround((column + frames) * fw * scale_x));

    kestro::qt::set_engine_flags();
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view.setAttribute(Qt::WA_TranslucentBackground);
    view.page()->setBackgroundColor(Qt::transparent);
    view.resize(width, height);
    view.setHtml(html, QUrl::fromLocalFile(dir + "/"));
    view.show();
    return QApplication::exec();
}
