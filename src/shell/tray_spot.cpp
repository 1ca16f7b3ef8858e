#include "shell/tray_spot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace kestro::tray {

namespace {

using platform::Desktop;
using platform::LogicalPosition;
using platform::LogicalRect;
using platform::LogicalSize;

// Beyond any desktop; a window system's number this large is nonsense, not a place.
constexpr double kFar = 1e7;

bool sane(double v) {
    return std::isfinite(v) && std::abs(v) < kFar;
}

bool valid(const LogicalRect& r) {
    return sane(r.x) && sane(r.y) && sane(r.width) && sane(r.height) && r.width > 0 && r.height > 0;
}

double right(const LogicalRect& r) {
    return r.x + r.width;
}

double bottom(const LogicalRect& r) {
    return r.y + r.height;
}

LogicalPosition centre(const LogicalRect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

bool contains(const LogicalRect& r, LogicalPosition p) {
    return p.x >= r.x && p.x < right(r) && p.y >= r.y && p.y < bottom(r);
}

LogicalRect intersection(const LogicalRect& a, const LogicalRect& b) {
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const double w = std::min(right(a), right(b)) - x, h = std::min(bottom(a), bottom(b)) - y;
    return w > 0 && h > 0 ? LogicalRect{x, y, w, h} : LogicalRect{};
}

double overlap(const LogicalRect& a, const LogicalRect& b) {
    const LogicalRect i = intersection(a, b);
    return i.width * i.height;
}

struct Screen {
    LogicalRect bounds;
    LogicalRect work;
    bool primary = false;
    size_t index = 0;  // in the desktop's list
};

std::vector<Screen> usable_screens(const Desktop& desktop) {
    std::vector<Screen> out;
    for (size_t i = 0; i < desktop.screens.size(); ++i) {
        const auto& s = desktop.screens[i];
        if (!valid(s.bounds)) continue;
        LogicalRect work = valid(s.work) ? intersection(s.work, s.bounds) : LogicalRect{};
        if (!valid(work)) work = s.bounds;
        out.push_back({s.bounds, work, s.primary, i});
    }
    return out;
}

std::optional<size_t> screen_at(const std::vector<Screen>& screens, LogicalPosition p) {
    if (!sane(p.x) || !sane(p.y)) return std::nullopt;
    for (size_t i = 0; i < screens.size(); ++i)
        if (contains(screens[i].bounds, p)) return i;
    return std::nullopt;
}

// The screen holding the rectangle's centre, else the one it overlaps most.
std::optional<size_t> screen_of(const std::vector<Screen>& screens, const LogicalRect& r) {
    if (auto at = screen_at(screens, centre(r))) return at;
    std::optional<size_t> best;
    double most = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const double o = overlap(screens[i].bounds, r);
        if (o > most) most = o, best = i;
    }
    return best;
}

enum class Edge { top, bottom, right, left };

bool horizontal(Edge e) {
    return e == Edge::top || e == Edge::bottom;
}

struct Panel {
    LogicalRect bounds;  // cut to its screen
    size_t screen = 0;
    Edge edge = Edge::top;
    bool holds_tray = false;
    bool real = true;  // a window, not a strip the work area leaves out
};

Edge edge_on(const LogicalRect& r, const LogicalRect& screen) {
    const LogicalPosition c = centre(r), s = centre(screen);
    if (r.width >= r.height) return c.y < s.y ? Edge::top : Edge::bottom;
    return c.x < s.x ? Edge::left : Edge::right;
}

std::vector<Panel> panels_of(const Desktop& desktop, const std::vector<Screen>& screens) {
    std::vector<Panel> out;
    for (const auto& p : desktop.panels) {
        if (!valid(p.bounds)) continue;
        // A panel across monitors belongs to the one holding its tray end.
        const LogicalPosition c = centre(p.bounds);
        const LogicalPosition end = p.bounds.width >= p.bounds.height ? LogicalPosition{right(p.bounds) - 0.5, c.y}
                                                                      : LogicalPosition{c.x, bottom(p.bounds) - 0.5};
        auto s = screen_at(screens, end);
        if (!s) s = screen_of(screens, p.bounds);
        if (!s) continue;
        const LogicalRect& b = screens[*s].bounds;
        const LogicalRect on = intersection(p.bounds, b);
        const Edge edge = edge_on(on, b);
        // A "panel" across half the monitor is a window that says it docks, not a panel.
        if (horizontal(edge) ? on.height > b.height / 2 : on.width > b.width / 2) continue;
        out.push_back({on, *s, edge, p.holds_tray, true});
    }
    if (!out.empty()) return out;
    // No panel window known: the strips the work area leaves along a monitor's edges are where panels are.
    for (size_t i = 0; i < screens.size(); ++i) {
        const LogicalRect& b = screens[i].bounds;
        const LogicalRect& w = screens[i].work;
        const std::array<std::pair<Edge, LogicalRect>, 4> strips{{
            {Edge::top, {b.x, b.y, b.width, w.y - b.y}},
            {Edge::bottom, {b.x, bottom(w), b.width, bottom(b) - bottom(w)}},
            {Edge::right, {right(w), b.y, right(b) - right(w), b.height}},
            {Edge::left, {b.x, b.y, w.x - b.x, b.height}},
        }};
        for (const auto& [edge, strip] : strips) {
            const bool thin = horizontal(edge) ? strip.height <= b.height / 2 : strip.width <= b.width / 2;
            if (valid(strip) && thin) out.push_back({strip, i, edge, false, false});
        }
    }
    return out;
}

// The edge of its screen an icon not on a known panel sits by, if it is close enough to one.
std::optional<Edge> edge_near(const LogicalRect& icon, const LogicalRect& screen) {
    if (icon.y - screen.y <= kEdgeReach) return Edge::top;
    if (bottom(screen) - bottom(icon) <= kEdgeReach) return Edge::bottom;
    if (right(screen) - right(icon) <= kEdgeReach) return Edge::right;
    if (icon.x - screen.x <= kEdgeReach) return Edge::left;
    return std::nullopt;
}

// The pet off the panel's edge, next to the icon: below a top panel, above a bottom one, beside a side one.
LogicalPosition beside(const LogicalRect& icon, Edge edge, LogicalSize pet) {
    const LogicalPosition c = centre(icon);
    switch (edge) {
        case Edge::top: return {c.x - pet.width / 2, bottom(icon) + kIconGap};
        case Edge::bottom: return {c.x - pet.width / 2, icon.y - kIconGap - pet.height};
        case Edge::left: return {right(icon) + kIconGap, c.y - pet.height / 2};
        case Edge::right: return {icon.x - kIconGap - pet.width, c.y - pet.height / 2};
    }
    return c;
}

// Moved the least to lie in `work`; a pet larger than it keeps its top-left corner there.
LogicalPosition kept_in(LogicalPosition p, LogicalSize pet, const LogicalRect& work) {
    return {std::max(work.x, std::min(p.x, right(work) - pet.width)),
            std::max(work.y, std::min(p.y, bottom(work) - pet.height))};
}

std::optional<PetSpot> by_icon(const std::vector<Screen>& screens, const std::vector<Panel>& panels,
                               const LogicalRect& icon, LogicalSize pet, SpotFrom from) {
    const auto s = screen_at(screens, centre(icon));
    if (!s) return std::nullopt;
    std::optional<Edge> edge;
    for (const auto& p : panels) {
        if (p.screen == *s && contains(p.bounds, centre(icon))) {
            edge = p.edge;
            break;
        }
    }
    if (!edge) edge = edge_near(icon, screens[*s].bounds);
    if (!edge) return std::nullopt;
    return PetSpot{kept_in(beside(icon, *edge, pet), pet, screens[*s].work), screens[*s].index, from};
}

std::optional<PetSpot> by_click(const std::vector<Screen>& screens, const std::vector<Panel>& panels,
                                LogicalPosition click, LogicalSize pet) {
    const auto s = screen_at(screens, click);
    if (!s) return std::nullopt;
    const bool tray_known = std::any_of(panels.begin(), panels.end(), [](const Panel& p) { return p.holds_tray; });
    for (const auto& p : panels) {
        if (p.screen != *s || !contains(p.bounds, click)) continue;
        // A click on another panel than the tray's is an old one, from before the tray moved.
        if (tray_known && !p.holds_tray) continue;
        // The icon: a square as thick as the panel, around the point clicked.
        const double t = horizontal(p.edge) ? p.bounds.height : p.bounds.width;
        const LogicalRect icon = horizontal(p.edge) ? LogicalRect{click.x - t / 2, p.bounds.y, t, t}
                                                    : LogicalRect{p.bounds.x, click.y - t / 2, t, t};
        return PetSpot{kept_in(beside(icon, p.edge, pet), pet, screens[*s].work), screens[*s].index, SpotFrom::click};
    }
    if (tray_known) return std::nullopt;
    return by_icon(screens, panels, {click.x, click.y, 1, 1}, pet, SpotFrom::click);
}

std::optional<PetSpot> by_panel(const std::vector<Screen>& screens, const std::vector<Panel>& panels, LogicalSize pet) {
    if (panels.empty()) return std::nullopt;
    // The tray's own panel first, then windows before strips, the primary monitor, the usual edges.
    const auto rank = [&](const Panel& p) {
        return std::array<int, 4>{!p.holds_tray, !p.real, !screens[p.screen].primary, static_cast<int>(p.edge)};
    };
    const Panel& p = *std::min_element(panels.begin(), panels.end(),
                                       [&](const Panel& a, const Panel& b) { return rank(a) < rank(b); });
    // The tray end: the right end of a horizontal panel, the bottom end of a vertical one.
    const LogicalRect& b = p.bounds;
    const LogicalRect icon = horizontal(p.edge) ? LogicalRect{right(b) - b.height, b.y, b.height, b.height}
                                                : LogicalRect{b.x, bottom(b) - b.width, b.width, b.width};
    return PetSpot{kept_in(beside(icon, p.edge, pet), pet, screens[p.screen].work), screens[p.screen].index,
                   SpotFrom::panel};
}

}  // namespace

std::optional<PetSpot> pet_spot(const Desktop& desktop, const TrayClues& clues, LogicalSize pet) {
    if (!sane(pet.width) || !sane(pet.height) || pet.width < 0 || pet.height < 0) return std::nullopt;
    const std::vector<Screen> screens = usable_screens(desktop);
    const bool has_icon = clues.icon && valid(*clues.icon) && clues.icon->height >= 1.0;
    if (screens.empty()) {
        // Nothing known of the monitors: only an icon along the top of the screen tells.
        if (!has_icon || clues.icon->y > kEdgeReach) return std::nullopt;
        const LogicalRect& i = *clues.icon;
        return PetSpot{{std::max(centre(i).x - pet.width / 2, 0.0), bottom(i) + kIconGap}, 0, SpotFrom::icon};
    }
    const std::vector<Panel> panels = panels_of(desktop, screens);
    if (has_icon) return by_icon(screens, panels, *clues.icon, pet, SpotFrom::icon);
    if (clues.click) {
        if (auto spot = by_click(screens, panels, *clues.click, pet)) return spot;
    }
    if (auto spot = by_panel(screens, panels, pet)) return spot;
    const auto primary = std::find_if(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });
    const Screen& s = primary == screens.end() ? screens.front() : *primary;
    return PetSpot{{right(s.work) - pet.width, s.work.y}, s.index, SpotFrom::corner};
}

std::optional<LogicalPosition> onto_a_screen(const Desktop& desktop, const LogicalRect& pet) {
    const std::vector<Screen> screens = usable_screens(desktop);
    if (screens.empty() || !sane(pet.x) || !sane(pet.y) || !sane(pet.width) || !sane(pet.height)) return std::nullopt;
    auto s = screen_of(screens, pet);
    if (!s) {
        // Off every monitor: the nearest one, by the distance of the pet's centre from it.
        const LogicalPosition c = centre(pet);
        double nearest = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < screens.size(); ++i) {
            const LogicalRect& b = screens[i].bounds;
            const double dx = std::max({b.x - c.x, 0.0, c.x - right(b)});
            const double dy = std::max({b.y - c.y, 0.0, c.y - bottom(b)});
            if (const double d = std::hypot(dx, dy); d < nearest) nearest = d, s = i;
        }
    }
    const LogicalPosition kept = kept_in({pet.x, pet.y}, {pet.width, pet.height}, screens[*s].work);
    if (std::abs(kept.x - pet.x) < 0.5 && std::abs(kept.y - pet.y) < 0.5) return std::nullopt;
    return kept;
}

}  // namespace kestro::tray
