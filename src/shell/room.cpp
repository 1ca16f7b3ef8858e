/*
 * Reads a page's request for room around its window and does the rectangle arithmetic for such
 * room. read_room_request and room_json translate between JSON and the platform's types; the other
 * functions compute on plain values and keep no state. strut_strips makes strips of the kind
 * trim_work_area cuts from a work area, and keep_within moves a rectangle into an area.
 * keep_clear_of narrows a free space of the kind fit_insets takes as its upper limit.
 */
#include "shell/room.h"

#include <algorithm>
#include <cmath>

#include "platform/json_writer.h"

namespace kestro::shell {

using nlohmann::json;

namespace {

constexpr size_t kMaxShapes = 1024;
// Far beyond any screen; keeps a page's numbers from overflowing the window system's integers.
constexpr double kMaxExtent = 100000;

// The limit itself and zero both pass. The error names only the key; read_room_request adds the
// command and the argument around it.
Result<double> extent(const json& object, const char* key, bool may_be_negative) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return fail(std::string("missing number `") + key + "`");
    const double v = it->get<double>();
    if (!std::isfinite(v) || std::abs(v) > kMaxExtent || (!may_be_negative && v < 0)) {
        return fail(std::string("bad number `") + key + "`");
    }
    return v;
}

}  // namespace

Result<RoomRequest> read_room_request(const std::string& command, const json& args) {
    const auto bad = [&](const std::string& key, const std::string& why) {
        return fail("invalid args `" + key + "` for command `" + command + "`: " + why);
    };
    RoomRequest out;
    auto insets = args.find("insets");
    if (insets == args.end() || !insets->is_object()) return bad("insets", "expected an object");
    // `sides` and `names` are matched by index, so an entry needs the same place in both.
    double* sides[] = {&out.insets.top, &out.insets.left, &out.insets.right, &out.insets.bottom};
    const char* names[] = {"top", "left", "right", "bottom"};
    for (size_t i = 0; i < 4; ++i) {
        auto v = extent(*insets, names[i], false);
        if (!v) return bad("insets", v.error());
        *sides[i] = *v;
    }
    // Matched by index again; the page's `shapes` fills `bounds`. A missing list stays empty, but
    // a null one is refused as not being an array.
    std::vector<platform::AreaRect>* lists[] = {&out.shapes.bounds, &out.shapes.paint, &out.shapes.input};
    const char* list_names[] = {"shapes", "paint", "input"};
    for (size_t n = 0; n < 3; ++n) {
        auto shapes = args.find(list_names[n]);
        if (shapes == args.end()) continue;
        if (!shapes->is_array() || shapes->size() > kMaxShapes)
            return bad(list_names[n], "expected at most 1024 rectangles");
        for (const auto& s : *shapes) {
            if (!s.is_object()) return bad(list_names[n], "expected {x, y, width, height}");
            auto x = extent(s, "x", true);
            auto y = extent(s, "y", true);
            auto w = extent(s, "width", false);
            auto h = extent(s, "height", false);
            // The first bad value in the order x, y, width, height is reported, and the values are
            // used only once all four hold.
            for (const auto* v : {&x, &y, &w, &h}) {
                if (!*v) return bad(list_names[n], v->error());
            }
            lists[n]->push_back({*x, *y, *w, *h});
        }
    }
    return out;
}

std::string room_json(const platform::Room& room) {
    platform::JsonWriter w;
    const auto sides = [&w](const char* name, const platform::Insets& i) {
        w.key(name).begin_object();
        w.field("top", i.top).field("left", i.left).field("right", i.right).field("bottom", i.bottom);
        w.end_object();
    };
    w.begin_object();
    sides("insets", room.insets);
    sides("space", room.space);
    w.field("composited", room.composited);
    w.end_object();
    return w.take();
}

// A wish for 40 with room for 25 gives 25. The outer max turns a negative wish or space into 0.
platform::Insets fit_insets(const platform::Insets& wanted, const platform::Insets& space) {
    const auto fit = [](double want, double room) { return std::max(0.0, std::min(want, room)); };
    return {fit(wanted.top, space.top), fit(wanted.left, space.left), fit(wanted.right, space.right),
            fit(wanted.bottom, space.bottom)};
}

// Shrinks one side of `space` so that `area` grown by it stops short of `keep`. One side is
// enough, since rectangles apart along one axis cannot overlap. With `area` from x 100 to 300,
// `keep` starting at 320 in the same rows and 40 free on the right, the right side becomes 20. If
// the two already overlap, `space` comes back unchanged.
platform::Insets keep_clear_of(const platform::AreaRect& area, platform::Insets space, const platform::AreaRect& keep) {
    if (keep.width <= 0 || keep.height <= 0) return space;
    const double left = area.x, right = area.x + area.width, top = area.y, bottom = area.y + area.height;
    const double k_left = keep.x, k_right = keep.x + keep.width, k_top = keep.y, k_bottom = keep.y + keep.height;
    const auto limit = [](double& side, double gap) { side = std::max(0.0, std::min(side, gap)); };
    const bool columns = k_left < right && k_right > left;
    const bool rows = k_top < bottom && k_bottom > top;
    if (columns && rows) return space;
    if (columns) {
        if (k_bottom <= top) limit(space.top, top - k_bottom);
        else limit(space.bottom, k_top - bottom);
    } else if (k_right <= left) {
        // This branch and the next also take a `keep` that lies off a corner.
        limit(space.left, left - k_right);
    } else {
        limit(space.right, k_left - right);
    }
    return space;
}

// Entries 0 to 3 are the thicknesses at the left, right, top and bottom edges; with twelve
// entries, 4 to 11 hold the first and last pixel along each edge. {0, 0, 32, 0} on 1920x1080 gives
// one strip, 1920x32 at the origin, as strips without thickness are dropped.
std::vector<platform::AreaRect> strut_strips(const std::vector<uint32_t>& strut, uint32_t width, uint32_t height) {
    if (strut.size() < 4) return {};
    const double w = width, h = height;
    // A plain strut spans its whole edge.
    const auto from = [&](size_t i, double whole) {
        return strut.size() >= 12 ? static_cast<double>(strut[i]) : (i % 2 ? whole - 1 : 0);
    };
    const auto span = [&](size_t start, double whole) {
        // The last pixel counts, hence the + 1: 0 to 1079 is 1080 long. A pair running backwards
        // gives 0 and so no strip.
        return std::max(0.0, from(start + 1, whole) - from(start, whole) + 1);
    };
    std::vector<platform::AreaRect> out;
    const auto add = [&](platform::AreaRect r) {
        if (r.width > 0 && r.height > 0) out.push_back(r);
    };
    add({0, from(4, h), static_cast<double>(strut[0]), span(4, h)});
    add({w - strut[1], from(6, h), static_cast<double>(strut[1]), span(6, h)});
    add({from(8, w), 0, span(8, w), static_cast<double>(strut[2])});
    add({from(10, w), h - strut[3], span(10, w), static_cast<double>(strut[3])});
    return out;
}

// Each strip is cut from what the earlier ones left. 1920x1080 at the origin less a 1920x32 strip
// at the top leaves 1920x1048 at y 32.
platform::AreaRect trim_work_area(platform::AreaRect work, const std::vector<platform::AreaRect>& strips) {
    for (const auto& s : strips) {
        double left = work.x, top = work.y, right = work.x + work.width, bottom = work.y + work.height;
        const double s_right = s.x + s.width, s_bottom = s.y + s.height;
        if (s.x >= right || s_right <= left || s.y >= bottom || s_bottom <= top) continue;
        // The side the strip holds on to: the one it reaches past, or the nearest when it lies inside.
        const double cut_left = s_right - left, cut_right = right - s.x, cut_top = s_bottom - top,
                     cut_bottom = bottom - s.y;
        const bool wide = s.width >= s.height;
        if (wide) {
            // A strip from y 40 to 70 inside a height of 1080 would cost 70 at the top or 1040 at
            // the bottom, so the top moves to 70.
            if (s.y <= top || (s_bottom < bottom && cut_top <= cut_bottom)) top = s_bottom;
            else bottom = s.y;
        } else {
            if (s.x <= left || (s_right < right && cut_left <= cut_right)) left = s_right;
            else right = s.x;
        }
        // A strip that would leave nothing is passed over, and the area stays as it was.
        if (right <= left || bottom <= top) continue;
        work = {left, top, right - left, bottom - top};
    }
    return work;
}

// Moves the area without resizing it: x 1800 with width 300 in a work area from 0 to 1920 becomes
// 1620. The max comes last, so an area too large for `work` lines up with its left or top edge.
platform::AreaRect keep_within(platform::AreaRect area, const platform::AreaRect& work) {
    const auto fit = [](double v, double size, double lo, double span) {
        return std::max(lo, std::min(v, lo + span - size));
    };
    area.x = fit(area.x, area.width, work.x, work.width);
    area.y = fit(area.y, area.height, work.y, work.height);
    return area;
}

}  // namespace kestro::shell
