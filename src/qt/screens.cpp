#include "qt/screens.h"

#include <QElapsedTimer>
#include <QRectF>
#include <QScreen>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qt/x11_desktop.h"
#include "shell/room.h"

namespace kestro::qt {

namespace {

platform::AreaRect to_area(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

// Panels do not move often; a drag asks many times a second.
const std::vector<QRect>& cached_strips() {
    static std::vector<QRect> strips;
    static QElapsedTimer age;
    if (!age.isValid() || age.elapsed() > 1000) {
        strips = x11::reserved_strips();
        age.start();
    }
    return strips;
}

}  // namespace

QRect work_area_of(const QScreen* screen) {
    if (!screen) return {};
    const double dpr = screen->devicePixelRatio();
    std::vector<platform::AreaRect> strips;
    for (const QRect& r : cached_strips()) {
        strips.push_back({r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr});
    }
    const platform::AreaRect work = shell::trim_work_area(to_area(screen->availableGeometry()), strips);
    return QRectF(work.x, work.y, work.width, work.height).toAlignedRect() & screen->availableGeometry();
}

platform::Monitor monitor_of(const QScreen* screen) {
    platform::Monitor m;
    const double dpr = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    const QRect w = work_area_of(screen);
    m.name = screen->name().toStdString();
    m.position = {static_cast<int32_t>(std::lround(g.x() * dpr)), static_cast<int32_t>(std::lround(g.y() * dpr))};
    m.size = {static_cast<uint32_t>(std::lround(g.width() * dpr)),
              static_cast<uint32_t>(std::lround(g.height() * dpr))};
    m.work_position = {static_cast<int32_t>(std::lround(w.x() * dpr)), static_cast<int32_t>(std::lround(w.y() * dpr))};
    m.work_size = {static_cast<uint32_t>(std::lround(w.width() * dpr)),
                   static_cast<uint32_t>(std::lround(w.height() * dpr))};
    m.scale_factor = dpr;
    return m;
}

}  // namespace kestro::qt
