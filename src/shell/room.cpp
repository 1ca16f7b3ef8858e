#include "shell/room.h"

#include <algorithm>
#include <cmath>

#include "platform/json_writer.h"

namespace kestro::shell {

using nlohmann::json;

namespace {

constexpr size_t kMaxShapes = 256;
// Far beyond any screen; keeps a page's numbers from overflowing the window system's integers.
constexpr double kMaxExtent = 100000;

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
    double* sides[] = {&out.insets.top, &out.insets.left, &out.insets.right, &out.insets.bottom};
    const char* names[] = {"top", "left", "right", "bottom"};
    for (size_t i = 0; i < 4; ++i) {
        auto v = extent(*insets, names[i], false);
        if (!v) return bad("insets", v.error());
        *sides[i] = *v;
    }
    auto shapes = args.find("shapes");
    if (shapes == args.end()) return out;
    if (!shapes->is_array() || shapes->size() > kMaxShapes) return bad("shapes", "expected at most 256 rectangles");
    for (const auto& s : *shapes) {
        if (!s.is_object()) return bad("shapes", "expected {x, y, width, height}");
        platform::AreaRect r;
        auto x = extent(s, "x", true);
        auto y = extent(s, "y", true);
        auto w = extent(s, "width", false);
        auto h = extent(s, "height", false);
        for (const auto* v : {&x, &y, &w, &h}) {
            if (!*v) return bad("shapes", v->error());
        }
        r.x = *x, r.y = *y, r.width = *w, r.height = *h;
        out.shapes.push_back(r);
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
    w.end_object();
    return w.take();
}

platform::Insets fit_insets(const platform::Insets& wanted, const platform::Insets& space) {
    const auto fit = [](double want, double room) { return std::max(0.0, std::min(want, room)); };
    return {fit(wanted.top, space.top), fit(wanted.left, space.left), fit(wanted.right, space.right),
            fit(wanted.bottom, space.bottom)};
}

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
        limit(space.left, left - k_right);
    } else {
        limit(space.right, k_left - right);
    }
    return space;
}

}  // namespace kestro::shell
