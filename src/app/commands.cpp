/*
 * Maps a command name and its JSON arguments to one native function and hands the answer, or the
 * error, back to the page that asked. dispatch_command finds the name in a constant table, wraps
 * the arguments in an ArgReader and runs the entry's body, either at once on the calling thread or
 * later on the task pool. A body that takes arguments reads them one by one, gives up at the first
 * bad one, and only then calls into the tray, placement, skins, steps or social code. Bodies with
 * nothing to tell answer with the JSON text null.
 */
#include "app/commands.h"

#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "app/frame_bytes.h"
#include "app/unowned_handle.h"
#include "shell/args.h"
#include "shell/placement.h"
#include "shell/room.h"
#include "shell/tray.h"
#include "skins/library.h"
#include "social/protocol.h"
#include "social/social.h"
#include "steps/step_log.h"

namespace kestro {

namespace {

using platform::AppHandle;
using platform::Invocation;
using shell::ArgReader;

using Body = Result<std::string> (*)(AppHandle&, const ArgReader&);

// Carries the failure of one argument over into the body's own result type, so the body can return
// err as it stands. After true the value may be dereferenced; after false only err means anything.
template <class T>
bool take(Result<T>& v, Result<std::string>& err) {
    if (v) return true;
    err = fail(v.error());
    return false;
}

// Makes an answer out of a call that yields no value: success becomes the JSON literal null, since
// the page still expects an answer.
Result<std::string> null_or_error(Result<void> r) {
    if (!r) return fail(r.error());
    return std::string("null");
}

// A looping cycle as a whole: `frames` with `width`, `height` and `periodMs`, replayed by the shell.
Result<std::string> play_tray_cycle(AppHandle& app, const ArgReader& a, std::vector<FrameBytes> frames) {
    Result<std::string> err;
    // Read as raw JSON because only its presence matters here: a number or a malformed picture
    // beside frames is refused just like a proper one.
    auto rgba = a.optional<nlohmann::json>("rgba");
    if (!take(rgba, err)) return err;
    if (*rgba) return fail("rgba and frames are exclusive");
    auto width = a.required<uint32_t>("width");
    if (!take(width, err)) return err;
    auto height = a.required<uint32_t>("height");
    if (!take(height, err)) return err;
    auto period = a.required<double>("periodMs");
    if (!take(period, err)) return err;
    // Only the byte vectors are moved on, in frame order. The one width and height cover every
    // frame, so a cycle cannot mix picture sizes.
    std::vector<std::vector<uint8_t>> pictures;
    pictures.reserve(frames.size());
    for (auto& f : frames) pictures.push_back(std::move(f.bytes));
    return null_or_error(tray::play_tray_cycle(app, std::move(pictures), *width, *height, *period));
}

// Accepts two forms of request: a list of frames, which play_tray_cycle takes over whole, or a
// single rgba picture. frames is looked at first, so a request with neither fails on rgba.
Result<std::string> update_tray_icon(AppHandle& app, const ArgReader& a) {
    Result<std::string> err;
    auto frames = a.optional<std::vector<FrameBytes>>("frames");
    if (!take(frames, err)) return err;
    // The two stars go through the Result and then the optional inside it; both were tested just
    // before.
    if (*frames) return play_tray_cycle(app, a, std::move(**frames));
    auto rgba = a.required<FrameBytes>("rgba");
    if (!take(rgba, err)) return err;
    auto width = a.required<uint32_t>("width");
    if (!take(width, err)) return err;
    auto height = a.required<uint32_t>("height");
    if (!take(height, err)) return err;
    return null_or_error(tray::update_tray_icon(app, std::move(rgba->bytes), *width, *height));
}

Result<std::string> toggle_tasks_window(AppHandle& app, const ArgReader&) {
    return null_or_error(placement::toggle_tasks_window(app));
}

Result<std::string> sync_tasks_window_position(AppHandle& app, const ArgReader&) {
    auto side = placement::sync_tasks_window_position(app);
    if (!side) return fail(side.error());
    // Written through the JSON library so that a textual side would come out quoted and escaped,
    // as an answer has to be.
    return nlohmann::json(*side).dump();
}

Result<std::string> set_show_over_fullscreen(AppHandle& app, const ArgReader& a) {
    Result<std::string> err;
    auto visible = a.required<bool>("visible");
    if (!take(visible, err)) return err;
    // The same call that setup_app makes with true at start-up. Nothing is taken back from it, so
    // the page gets null whenever the argument itself was readable.
    tray::apply_fullscreen_overlay(app, *visible);
    return std::string("null");
}

// A page asks for room around its window's own area and for the window's shape; the answer says what it got.
Result<std::string> set_room_of(AppHandle& app, const ArgReader& a, const std::string& label, const char* command) {
    // The checks run from the request to the window: a missing room, then one that cannot be read,
    // then an absent window, then a refusal by the window itself. The page sees the first that
    // fails. The label comes from the two callers below and not from the arguments.
    auto args = a.required<nlohmann::json>("room");
    if (!args) return fail(args.error());
    auto request = shell::read_room_request(command, *args);
    if (!request) return fail(request.error());
    auto window = app.get_window(label);
    if (!window) return fail(label + " window not found");
    auto room = window->set_room(request->insets, request->shapes);
    if (!room) return fail(room.error());
    return shell::room_json(*room);
}

// The pet page: room around the pet for what it draws beside it.
Result<std::string> set_pet_room(AppHandle& app, const ArgReader& a) {
    return set_room_of(app, a, "pet", "set_pet_room");
}

// The tasks page: the bubble's outline, which is all a window shows where no compositor blends it.
Result<std::string> set_tasks_room(AppHandle& app, const ArgReader& a) {
    return set_room_of(app, a, "tasks", "set_tasks_room");
}

Result<std::string> list_skins(AppHandle& app, const ArgReader&) {
    return skins::write_json(skins::list_skins(app));
}

Result<std::string> import_skin_from_zip(AppHandle& app, const ArgReader& a) {
    Result<std::string> err;
    auto path = a.required<std::string>("zipPath");
    if (!take(path, err)) return err;
    // The result goes to write_json unopened, so this body has no error branch after the argument
    // check; the other skin commands do the same.
    return skins::write_json(skins::import_skin_from_zip(app, *path));
}

Result<std::string> import_skin_from_dir(AppHandle& app, const ArgReader& a) {
    Result<std::string> err;
    auto dir = a.required<std::string>("sourceDir");
    if (!take(dir, err)) return err;
    return skins::write_json(skins::import_skin_from_dir(app, *dir));
}

Result<std::string> remove_skin(AppHandle& app, const ArgReader& a) {
    Result<std::string> err;
    auto id = a.required<std::string>("skinId");
    if (!take(id, err)) return err;
    return skins::write_json(skins::remove_skin(app, *id));
}

// The first four arguments must be present. hourlySteps and providerMinutes may be left out, and
// then reach the record as empty optionals, which keeps "not sent" apart from an empty list.
Result<std::string> save_steps(AppHandle& app, const ArgReader& a) {
    Result<std::string> err;
    auto date = a.required<std::string>("date");
    if (!take(date, err)) return err;
    auto steps = a.required<uint64_t>("steps");
    if (!take(steps, err)) return err;
    auto peak = a.required<double>("peakScore");
    if (!take(peak, err)) return err;
    auto minutes = a.required<uint32_t>("activeMinutes");
    if (!take(minutes, err)) return err;
    auto hourly = a.optional<std::vector<uint64_t>>("hourlySteps");
    if (!take(hourly, err)) return err;
    auto providers = a.optional<std::map<std::string, uint32_t>>("providerMinutes");
    if (!take(providers, err)) return err;
    // Filled by position, so this order must follow StepRecord's own; two numbers swapped here
    // could still compile.
    steps::StepRecord record{std::move(*date), *steps, *peak, *minutes, std::move(*hourly), std::move(*providers)};
    return steps::save_steps(app, std::move(record));
}

Result<std::string> load_steps(AppHandle& app, const ArgReader& a) {
    Result<std::string> err;
    auto date = a.required<std::string>("date");
    if (!take(date, err)) return err;
    return steps::load_steps(app, *date);
}

Result<std::string> load_step_history(AppHandle& app, const ArgReader&) {
    return steps::load_step_history(app);
}

Result<std::string> social_start(AppHandle& app, const ArgReader& a) {
    Result<std::string> err;
    auto peer = a.required<std::string>("peerId");
    if (!take(peer, err)) return err;
    // The handle passed on owns nothing, so whatever social_start leaves running relies on app
    // outliving it.
    return null_or_error(social::social_start(unowned(app), *peer));
}

Result<std::string> social_stop(AppHandle&, const ArgReader&) {
    return null_or_error(social::social_stop());
}

Result<std::string> social_broadcast(AppHandle&, const ArgReader& a) {
    Result<std::string> err;
    auto nickname = a.required<std::string>("nickname");
    if (!take(nickname, err)) return err;
    auto steps = a.required<uint64_t>("dailySteps");
    if (!take(steps, err)) return err;
    auto score = a.required<uint8_t>("activityScore");
    if (!take(score, err)) return err;
    auto movement = a.required<std::string>("movementState");
    if (!take(movement, err)) return err;
    auto skin = a.required<std::string>("petSkin");
    if (!take(skin, err)) return err;
    return null_or_error(social::social_broadcast(*nickname, *steps, *score, *movement, *skin));
}

Result<std::string> social_get_peers(AppHandle&, const ArgReader&) {
    auto peers = social::social_get_peers();
    if (!peers) return fail(peers.error());
    // The span only borrows the list, which peers keeps alive until serialize has returned.
    return social::serialize(std::span<const social::PeerUpdate>(*peers));
}

// One row of the table: on_pool chooses the thread, and body is a plain function pointer, so it
// carries no captured state.
struct Command {
    std::string_view name;
    bool on_pool;
    Body body;
};

// The four skin commands go to the task pool; the others run on the dispatching thread and hold it
// up until they return. A new command needs a body above and a row here, and command_names picks
// it up by itself. Names should stay unique, because the lookup keeps the last match.
constexpr Command kCommands[] = {
    {"update_tray_icon", false, update_tray_icon},
    {"toggle_tasks_window", false, toggle_tasks_window},
    {"sync_tasks_window_position", false, sync_tasks_window_position},
    {"set_show_over_fullscreen", false, set_show_over_fullscreen},
    {"set_pet_room", false, set_pet_room},
    {"set_tasks_room", false, set_tasks_room},
    {"list_skins", true, list_skins},
    {"import_skin_from_zip", true, import_skin_from_zip},
    {"import_skin_from_dir", true, import_skin_from_dir},
    {"remove_skin", true, remove_skin},
    {"save_steps", false, save_steps},
    {"load_steps", false, load_steps},
    {"load_step_history", false, load_step_history},
    {"social_start", false, social_start},
    {"social_stop", false, social_stop},
    {"social_broadcast", false, social_broadcast},
    {"social_get_peers", false, social_get_peers},
};

}  // namespace

// Built on the first call and kept for later ones. The views point at the table's string literals,
// so they stay valid as long as the program runs.
const std::vector<std::string_view>& command_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const auto& c : kCommands) out.push_back(c.name);
        return out;
    }();
    return names;
}

bool dispatch_command(AppHandle& app, Invocation& invocation) {
    const Command* found = nullptr;
    for (const auto& c : kCommands) {
        if (c.name == invocation.command) found = &c;
    }
    // Leaves the invocation untouched and unanswered, so the caller still has it whole.
    if (!found) return false;
    // Absent or odd arguments, such as null or a list, become an empty object. Commands without
    // arguments then run as usual, and the others fail on the first required one.
    if (!invocation.args.is_object()) invocation.args = nlohmann::json::object();

    if (!found->on_pool) {
        ArgReader reader(found->name, invocation.args);
        invocation.respond(found->body(app, reader));
        return true;
    }
    // The arguments and the responder move into the task, since the invocation belongs to the
    // caller and may be gone when the task runs. The reader is built inside for the same reason:
    // it works on the task's own arguments. app is held by reference and must outlive the task.
    app.spawn_task([&app, body = found->body, name = found->name, args = std::move(invocation.args),
                    respond = std::move(invocation.respond)] {
        ArgReader reader(name, args);
        respond(body(app, reader));
    });
    return true;
}

}  // namespace kestro
