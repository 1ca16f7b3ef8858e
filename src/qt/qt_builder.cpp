#include "qt/qt_builder.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/private_socket.h"
#include "qt/app_icon.h"
#include "qt/exit_signals.h"
#include "qt/qt_app.h"
#include "qt/scheme.h"
#include "qt/single_instance.h"
#include "shell/manifest.h"
#include "shell/session.h"

static void init_kestro_web_resources() {
    Q_INIT_RESOURCE(kestro_web);
}

namespace kestro::qt {

void init_embedded_pages() {
    init_kestro_web_resources();
}

namespace {
constexpr int kMallocArenas = 4;
// The pages find the full collection under this name (web/src/pet/collector.ts).
constexpr const char* kCollectorFlag = "--js-flags=--expose-gc-as=__kestroCollectGarbage";

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}
}  // namespace

void set_engine_flags() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto add = [&flags](const char* flag) { flags += QByteArray(flags.isEmpty() ? "" : " ") + flag; };
    for (const char* flag : {"--process-per-site", "--disable-background-timer-throttling",
                             "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"}) {
        if (!flags.contains(flag)) add(flag);
    }
    // A full collection the pet page runs every thirty seconds (the pages' DOM objects are freed only by full
    // collections, which the script engine alone starts far too seldom). Script flags the user gives
    // stay as they are, and the page then leaves collecting to the engine.
    if (!flags.contains("--js-flags")) add(kCollectorFlag);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // The monitor starts a thread per source every round, and each new thread may open another malloc
    // arena that keeps its pages; a few arenas serve these threads and the engine's processes,
    // which read the variable when they start.
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX")) {
        qputenv("MALLOC_ARENA_MAX", QByteArray::number(kMallocArenas));
        ::mallopt(M_ARENA_MAX, kMallocArenas);
    }
    const auto scene = shell::choose_scene_backend(process_env, shell::has_graphics_device());
    for (const auto& [name, value] : scene.set) qputenv(name.c_str(), QByteArray::fromStdString(value));
    if (scene.note) std::fprintf(stderr, "%s\n", scene.note->c_str());
    // The engine shares its OpenGL context with Qt's; drawn in software there is none to share, and
    // asking for one would load the software rasteriser and LLVM all the same.
    if (qgetenv("QT_QUICK_BACKEND") != "software") QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool QtBuilder::claim_single_instance(const shell::Manifest& manifest, const std::vector<std::string>& args) {
    // Never a shared folder such as /tmp: another user could listen there first or plant a socket.
    std::vector<QString> folders;
    std::string why;
    const auto note = [&why](const std::string& text) { why += (why.empty() ? "" : "; ") + text; };
    if (auto runtime = platform::private_runtime_folder()) {
        folders.push_back(QString::fromStdString(*runtime + "/" + manifest.identifier));
    } else {
        note("no private runtime folder (" + runtime.error() + ")");
    }
    // Every launch also meets here, so one without a runtime folder (su, cron, some containers and
    // display managers) finds the program a desktop session started, and the other way round.
    if (auto cache = platform::private_cache_folder(manifest.identifier + "/instance")) {
        folders.push_back(QString::fromStdString(*cache));
    } else {
        note("no private cache folder (" + cache.error() + ")");
    }
    single_ = std::make_unique<SingleInstance>(std::move(folders),
                                               [this](std::vector<std::string> second_args, std::string cwd) {
                                                   if (on_second_ && app_)
                                                       on_second_(*app_, std::move(second_args), std::move(cwd));
                                               });
    const auto role = single_->claim(args, QDir::currentPath().toStdString());
    if (role == SingleInstance::Role::Secondary) return true;
    if (!single_->error().empty()) note(single_->error());
    if (role == SingleInstance::Role::Failed) {
        std::fprintf(stderr, "single-instance: %s; later launches start on their own\n", why.c_str());
        single_.reset();
    } else if (!why.empty()) {
        std::fprintf(stderr, "single-instance: %s; later launches are handed over in %s\n", why.c_str(),
                     single_->listening_folders().front().toStdString().c_str());
    }
    return false;
}

QtBuilder::QtBuilder(int& argc, char** argv) : argc_(argc), argv_(argv) {}

QtBuilder::~QtBuilder() = default;

Result<void> QtBuilder::build(std::shared_ptr<const shell::Manifest> manifest) {
    if (const auto missing = shell::missing_display(process_env)) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        std::exit(1);
    }
    const std::vector<std::string> args(argv_ + std::min(argc_, 1), argv_ + argc_);
    if (auto refusal = shell::sandbox_refusal(process_env, ::geteuid() == 0, args)) return fail(*refusal);
    const auto display = shell::choose_display(process_env);
    if (display.platform) qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*display.platform));
    if (display.note) std::fprintf(stderr, "%s\n", display.note->c_str());

    set_engine_flags();
    register_page_scheme();
    qapp_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(QString::fromStdString(manifest->product_name));
    QCoreApplication::setApplicationVersion(QString::fromStdString(manifest->version));
    set_desktop_identity();
    init_embedded_pages();

    if (plugins_.contains(platform::Plugin::SingleInstance)) {
        if (claim_single_instance(*manifest, args)) {
            secondary_ = true;
            return {};
        }
    }

    AppOptions options;
    options.plugins = plugins_;
    AppPaths paths = default_paths(manifest->identifier);
    app_ = std::make_unique<QtApp>(std::move(manifest), std::move(paths), std::move(options));
    if (single_) app_->set_single_instance_release([this] { single_->release(); });
    return {};
}

int QtBuilder::run(platform::RunEventFn on_event) {
    if (secondary_) return 0;
    QtApp* app = app_.get();
    app->set_invoke_handler(invoke_);
    install_exit_signals(app, [app] { app->exit(0); });
    QTimer::singleShot(0, app, [this, app, on_event] {
        auto fail_setup = [](const std::string& why) {
            std::fprintf(stderr, "Failed to setup app: %s\n", why.c_str());
            QCoreApplication::exit(101);
        };
        if (auto windows = app->create_windows(); !windows) return fail_setup(windows.error());
        if (setup_) {
            if (auto done = setup_(*app); !done) return fail_setup(done.error());
        }
        if (on_event) on_event(*app, platform::RunEvent::Ready);
    });
    const int code = qapp_->exec();
    if (on_event) on_event(*app, platform::RunEvent::Exit);
    // Take the pages down cleanly, then leave without waiting for the
    // monitoring thread, which ends with the process.
    single_.reset();
    app->shutdown();
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace kestro::qt
