/*
 * Checks the decisions taken from environment variables before the windows open: which Qt platform
 * to use, whether a display can be reached, whether root may start, and whether to draw in
 * software. The functions get their variables through a lookup built from a map, so the real
 * environment is neither read nor changed. Results are optional values or lists of variables to
 * set, often with a message for the user. The device search alone touches the disk, in a temporary
 * folder.
 */
#include "shell/session.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>

namespace kestro::shell {
namespace {

// The returned lookup owns its map, so it stays valid after the caller's copy is gone. An unset
// variable gives no value while an empty one gives an empty string; several cases below depend on
// that difference.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

TEST(ChooseDisplay, AWaylandSessionGoesThroughXWaylandUnlessThePlatformIsChosen) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        // No value means that the platform is left as it is, either by the user's setting or by
        // Qt's default.
        std::optional<std::string> platform;
        bool note;
    };
    // An empty QT_QPA_PLATFORM counts as set and stops the switch to xcb, but an empty
    // WAYLAND_DISPLAY counts as no Wayland session. Without DISPLAY there is no XWayland to switch
    // to, so only the note is given.
    const Case cases[] = {
        {"X session", {{"DISPLAY", ":0"}}, std::nullopt, false},
        {"Wayland with XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "xcb", true},
        {"the user's choice stands",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
         std::nullopt,
         false},
        {"an empty choice is a choice",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", ""}},
         std::nullopt,
         false},
        {"empty WAYLAND_DISPLAY is no Wayland session",
         {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}},
         std::nullopt,
         false},
        {"Wayland without XWayland says so and keeps Qt's choice",
         {{"WAYLAND_DISPLAY", "wayland-0"}},
         std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = choose_display(env_of(c.env));
        EXPECT_EQ(choice.platform, c.platform);
        EXPECT_EQ(choice.note.has_value(), c.note);
        if (choice.note) {
            // The note has to stay on one line.
            EXPECT_EQ(choice.note->find('\n'), std::string::npos);
            EXPECT_TRUE(choice.note->starts_with("display: Wayland session"));
        }
    }
}

TEST(MissingDisplay, OnlyAnXOrDefaultPlatformWithNothingToReachEndsTheStart) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool missing;
    };
    // Once xcb is chosen only DISPLAY counts, so a Wayland socket does not help there. With no
    // platform chosen either variable is enough, and offscreen needs neither.
    const Case cases[] = {
        {"nothing set", {}, true},
        {"empty DISPLAY", {{"DISPLAY", ""}}, true},
        {"an X display", {{"DISPLAY", ":0"}}, false},
        {"a Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {"X chosen on a Wayland session without XWayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}},
         true},
        {"X chosen with a display", {{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "xcb"}}, false},
        {"a platform that needs no display", {{"QT_QPA_PLATFORM", "offscreen"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto missing = missing_display(env_of(c.env));
        ASSERT_EQ(missing.has_value(), c.missing);
        if (missing) {
            EXPECT_TRUE(missing->starts_with("display: no display found; set DISPLAY")) << *missing;
            EXPECT_EQ(missing->find('\n'), std::string::npos);
        }
    }
}

TEST(SandboxRefusal, OnlyRootWithTheSandboxOnIsRefused) {
    struct Case {
        const char* name;
        bool root;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        bool refused;
    };
    // The variable turns the sandbox off by being present, even with an empty value. The engine
    // flag has to be found among other flags, and `--sandbox` must not be taken for
    // `--no-sandbox`.
    const Case cases[] = {
        {"a normal user keeps the sandbox", false, {}, {}, false},
        {"root with the sandbox on", true, {}, {}, true},
        {"root with the variable set", true, {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}, {}, false},
        {"root with the variable set but empty", true, {{"QTWEBENGINE_DISABLE_SANDBOX", ""}}, {}, false},
        {"root with the engine flag", true, {{"QTWEBENGINE_CHROMIUM_FLAGS", "--foo --no-sandbox"}}, {}, false},
        {"root with the argument", true, {}, {"--no-sandbox"}, false},
        {"root with another argument", true, {}, {"--sandbox"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = sandbox_refusal(env_of(c.env), c.root, c.args);
        ASSERT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            // The refusal tells the user which setting lets the start go on.
            EXPECT_NE(refusal->find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos);
        }
    }
}

TEST(SceneBackend, WithoutAGraphicsDeviceTheWindowsAreDrawnInSoftwareUnlessTheUserChose) {
    using Vars = std::vector<std::pair<std::string, std::string>>;
    // The list is compared as a vector, so the order of the two variables is part of the expected
    // result.
    const Vars software{{"QT_QUICK_BACKEND", "software"}, {"QT_XCB_GL_INTEGRATION", "none"}};
    struct Case {
        const char* name;
        bool device;
        std::map<std::string, std::string> env;
        Vars set;
    };
    // A chosen backend or graphics API stops both settings. A chosen X OpenGL integration stops
    // only its own, so QT_QUICK_BACKEND is still set to software.
    const Case cases[] = {
        {"a graphics device keeps OpenGL", true, {}, {}},
        {"no device: software, and no OpenGL loaded", false, {}, software},
        {"the user's backend stands", false, {{"QT_QUICK_BACKEND", "rhi"}}, {}},
        {"the user's graphics API stands", false, {{"QSG_RHI_BACKEND", "opengl"}}, {}},
        {"the user's X OpenGL choice stands",
         false,
         {{"QT_XCB_GL_INTEGRATION", "xcb_glx"}},
         {{"QT_QUICK_BACKEND", "software"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = choose_scene_backend(env_of(c.env), c.device);
        EXPECT_EQ(choice.set, c.set);
        // The note and the settings go together: the user is told exactly when something is
        // changed.
        EXPECT_EQ(choice.note.has_value(), !c.set.empty());
        if (choice.note) {
            EXPECT_TRUE(choice.note->starts_with("display: no graphics device"));
        }
    }
}

TEST(SceneBackend, FindsDrmAndNvidiaDevices) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs at the same time out of each other's folder, and
    // the removal below clears what an earlier process with the same id may have left.
    const fs::path dev = fs::temp_directory_path() / ("kestro-dev-" + std::to_string(::getpid()));
    fs::remove_all(dev);
    fs::create_directories(dev);
    EXPECT_FALSE(has_graphics_device(dev)) << "no dri folder";
    fs::create_directories(dev / "dri");
    EXPECT_FALSE(has_graphics_device(dev)) << "an empty dri folder";
    // The temporary stream closes at the end of the statement, so the file is there before the
    // next check. An ordinary file is enough, as the search is not expected to need a real device
    // node.
    std::ofstream(dev / "dri" / "renderD128").put('x');
    EXPECT_TRUE(has_graphics_device(dev));
    // The render node goes first, so that card0 has to be recognised without it.
    fs::remove(dev / "dri" / "renderD128");
    std::ofstream(dev / "dri" / "card0").put('x');
    EXPECT_TRUE(has_graphics_device(dev));
    // With the whole dri folder gone, nvidia0 is the only sign of a device left.
    fs::remove_all(dev / "dri");
    std::ofstream(dev / "nvidia0").put('x');
    EXPECT_TRUE(has_graphics_device(dev));
    fs::remove_all(dev);
}

}  // namespace
}  // namespace kestro::shell
