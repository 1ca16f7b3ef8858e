#pragma once

// How start-up drives the application framework without knowing it: plugins
// are switched on in order, the setup step and the command handler installed,
// then the application is built from the manifest and run.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/result.h"

namespace kestro::shell {
struct Manifest;
}

namespace kestro::platform {

enum class Plugin {
    SingleInstance,
    DeepLink,
    Autostart,
    Store,
    Dialog,
    Fs,
    Opener,
    Updater,
    Process,
    Panel,
};

// Answers one command: JSON text on success, the error text otherwise.
// May be called from any thread, exactly once.
using Responder = std::function<void(Result<std::string>)>;

struct Invocation {
    std::string command;
    nlohmann::json args;  // always an object
    std::string window;   // label of the calling window
    Responder respond;
};

using SetupFn = std::function<Result<void>(AppHandle&)>;
using InvokeHandler = std::function<bool(AppHandle&, Invocation&)>;
using SecondInstanceFn = std::function<void(AppHandle&, std::vector<std::string> args, std::string cwd)>;

enum class RunEvent { Ready, ExitRequested, Exit };
using RunEventFn = std::function<void(AppHandle&, RunEvent)>;

class AppBuilder {
public:
    virtual ~AppBuilder() = default;
    virtual void plugin(Plugin which) = 0;
    virtual void on_second_instance(SecondInstanceFn fn) = 0;
    virtual void setup(SetupFn fn) = 0;
    virtual void invoke_handler(InvokeHandler fn) = 0;
    // Creates the manifest's windows (hidden) and the plugins; a second
    // launch ends here when the single-instance plugin hands it over.
    virtual Result<void> build(std::shared_ptr<const shell::Manifest> manifest) = 0;
    // Runs the event loop; returns the exit status.
    virtual int run(RunEventFn on_event) = 0;
};

}  // namespace kestro::platform
