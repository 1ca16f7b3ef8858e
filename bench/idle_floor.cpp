// The floor for the idle benchmark: one bare engine window of the pet's size, with the
// program's engine flags, animating a skin's idle sprite and nothing else: with CSS steps, or with
// --timer from a script timer at the skin's fps that moves the sheet (the cheapest page animating it).
// --tray also mirrors the sprite into a tray icon, as the program does: the frames cut once at the
// tray's side and stepped from a native timer at the skin's fps, at most 6 a second.
// Usage: idle_floor [--timer] [--tray] SKIN_DIR [WIDTHxHEIGHT]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qt/qt_builder.h"

namespace {

int field(const QJsonObject& sprite, const char* name, int fallback) {
    const double v = sprite.value(name).toDouble(fallback);
    return v > 0 ? static_cast<int>(v) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool timer = false;
    bool tray = false;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--timer") == 0) timer = true;
        else if (std::strcmp(argv[first], "--tray") == 0) tray = true;
        else break;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: idle_floor [--timer] [--tray] SKIN_DIR [WIDTHxHEIGHT]\n");
        return 2;
    }
    // Absolute, or the page's base URL would point nowhere and the sheet would never load.
    const QString dir = QDir(QString::fromLocal8Bit(argv[first])).absolutePath();
    int width = 64;
    int height = 70;
    if (argc > first + 1) std::sscanf(argv[first + 1], "%dx%d", &width, &height);

    QFile file(dir + "/skin.json");
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "idle_floor: cannot read %s/skin.json\n", argv[first]);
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

    const long step = std::lround(fw * scale_x);
    const long x0 = -std::lround(column * fw * scale_x);
    const long y0 = -std::lround(row * fh * scale_y);
    const QString motion = timer ? QString(R"(</style><script>
addEventListener('DOMContentLoaded', () => {
  const pet = document.querySelector('.pet');
  let frame = 0;
  setInterval(() => {
    frame = (frame + 1) % %1;
    pet.style.backgroundPosition = `${%2 - frame * %3}px %4px`;
  }, %5);
});
</script><style>)")
                                       .arg(frames)
                                       .arg(x0)
                                       .arg(step)
                                       .arg(y0)
                                       .arg(1000.0 / fps)
                                 : QString(R"(.pet { animation: play %1s steps(%2) infinite; }
@keyframes play { from { background-position: %3px %4px; } to { background-position: %5px %4px; } })")
                                       .arg(frames / fps)
                                       .arg(frames)
                                       .arg(x0)
                                       .arg(y0)
                                       .arg(-std::lround((column + frames) * fw * scale_x));
    const QString html = QString(R"(<!doctype html><html><head><style>
html, body { margin: 0; background: transparent; overflow: hidden; }
.pet { width: %1px; height: %2px; margin: 11px auto 0; image-rendering: pixelated;
  background: url('%3') %4px %5px no-repeat; background-size: %6px auto; }
%7
</style></head><body><div class="pet"></div></body></html>)")
                             .arg(shown_w)
                             .arg(shown_h)
                             .arg(sheet.toString())
                             .arg(x0)
                             .arg(y0)
                             .arg(std::lround(scale_x * fw * columns))
                             .arg(motion);

    kestro::qt::set_engine_flags();
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view.setAttribute(Qt::WA_TranslucentBackground);
    view.page()->setBackgroundColor(Qt::transparent);
    view.resize(width, height);
    view.setHtml(html, QUrl::fromLocalFile(dir + "/"));
    view.show();

    // The tray's side and pace are the program's: 44 px, the skin's fps held to 6.
    constexpr int kTraySide = 44;
    constexpr double kTrayFpsCap = 6;
    std::vector<QIcon> icons;
    const QImage sheet_image = tray ? QImage(dir + "/" + idle.value("file").toString()) : QImage();
    if (!sheet_image.isNull()) {
        for (int i = 0; i < frames; ++i)
            icons.emplace_back(
                QPixmap::fromImage(sheet_image.copy((column + i) * fw, row * fh, fw, fh)
                                       .scaled(kTraySide, kTraySide, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    }
    QSystemTrayIcon icon;
    QTimer stepper;
    size_t at = 0;
    if (!icons.empty()) {
        icon.setIcon(icons[0]);
        icon.show();
        stepper.setTimerType(Qt::PreciseTimer);
        QObject::connect(&stepper, &QTimer::timeout, &icon, [&] {
            at = (at + 1) % icons.size();
            icon.setIcon(icons[at]);
        });
        if (icons.size() > 1) stepper.start(static_cast<int>(std::lround(1000.0 / std::min(fps, kTrayFpsCap))));
    }
    return QApplication::exec();
}
