/*
 * Works out where screens and panels lie and what space the panels leave free, moving between the
 * X server's device pixels and Qt's logical ones. Rectangles from the X server pass through
 * logical_from_device; work_area_of uses it to trim Qt's available area by the reserved strips,
 * and desktop_of and monitor_of report the outcome. The cached strips and their age are shared
 * without a lock, so callers must stay on one thread.
 */
#include "qt/screens.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRectF>
#include <QScreen>

#include <algorithm>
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
QElapsedTimer& strips_age() {
    static QElapsedTimer age;
    return age;
}

const std::vector<QRect>& cached_strips() {
    static std::vector<QRect> strips;
    // An invalid timer marks both the first call and one after forget_cached_strips; either way
    // the strips are read afresh.
    if (!strips_age().isValid() || strips_age().elapsed() > 1000) {
        strips = x11::reserved_strips();
        strips_age().start();
    }
    return strips;
}

// The screen whose area on the X server holds `p`, device pixels: a screen keeps its top-left corner in
// both units, and only its size is scaled.
const QScreen* screen_at_device(QPoint p) {
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const double dpr = s->devicePixelRatio();
        // A screen at x 1920, 1280 logical pixels wide with a ratio of 1.5, covers device pixels
        // from 1920 up to 3840.
        if (QRectF(g.x(), g.y(), g.width() * dpr, g.height() * dpr).contains(p)) return s;
    }
    return QGuiApplication::primaryScreen();
}

platform::LogicalRect to_logical(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

}  // namespace

void forget_cached_strips() {
    strips_age().invalidate();
}

QRectF logical_from_device(const QRect& device) {
    // The centre decides, so a rectangle that spans two screens is scaled by one ratio throughout.
    const QScreen* s = screen_at_device(device.center());
    if (!s) return QRectF(device);
    const double dpr = s->devicePixelRatio();
    const QPointF origin = s->geometry().topLeft();
    // Only the distance from the screen's corner is scaled: with the corner at 1920 and a ratio of
    // 2, a device x of 2120 becomes 1920 + 200 / 2 = 2020.
    return QRectF(origin + (QPointF(device.topLeft()) - origin) / dpr, QSizeF(device.size()) / dpr);
}

platform::Desktop desktop_of(const std::vector<uint32_t>& tray_pids) {
    platform::Desktop out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens()) {
        out.screens.push_back(
            {to_logical(s->geometry()), to_logical(work_area_of(s)), s->devicePixelRatio(), s == primary});
    }
    for (const x11::DockWindow& w : x11::docked_windows()) {
        // A pid of 0 counts as unknown and matches nothing, even if the list held a 0.
        const bool ours = w.pid != 0 && std::find(tray_pids.begin(), tray_pids.end(), w.pid) != tray_pids.end();
        out.panels.push_back({to_logical(logical_from_device(w.device_rect)), ours});
    }
    return out;
}

QRect work_area_of(const QScreen* screen) {
    if (!screen) return {};
    std::vector<platform::AreaRect> strips;
    for (const QRect& r : cached_strips()) {
        const QRectF l = logical_from_device(r);
        strips.push_back({l.x(), l.y(), l.width(), l.height()});
    }
    const platform::AreaRect work = shell::trim_work_area(to_area(screen->availableGeometry()), strips);
    // toAlignedRect rounds outward and could gain a pixel at a fractional edge; the intersection
    // keeps the result within the available area.
    return QRectF(work.x, work.y, work.width, work.height).toAlignedRect() & screen->availableGeometry();
}

platform::Monitor monitor_of(const QScreen* screen) {
    platform::Monitor m;
    // The screen must not be null, as it is read at once.
    const double dpr = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    const QRect w = work_area_of(screen);
    m.name = screen->name().toStdString();
    m.position = {static_cast<int32_t>(std::lround(g.x() * dpr)), static_cast<int32_t>(std::lround(g.y() * dpr))};
    // Rounded to the nearest pixel: 1707 at a ratio of 1.25 is 2133.75 and becomes 2134.
    m.size = {static_cast<uint32_t>(std::lround(g.width() * dpr)),
              static_cast<uint32_t>(std::lround(g.height() * dpr))};
    m.work_position = {static_cast<int32_t>(std::lround(w.x() * dpr)), static_cast<int32_t>(std::lround(w.y() * dpr))};
    m.work_size = {static_cast<uint32_t>(std::lround(w.width() * dpr)),
                   static_cast<uint32_t>(std::lround(w.height() * dpr))};
    m.scale_factor = dpr;
    return m;
}

}  // namespace kestro::qt
