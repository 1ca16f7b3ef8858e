/*
 * Sets up the application on the caller's builder, then hands control to its event loop. The
 * plugins, the setup hook and the command handler are registered first, then the embedded manifest
 * is parsed on a separate thread, and the build uses the result. A failure to start that thread,
 * parse the manifest or build prints one line to stderr and returns 101; otherwise the event
 * loop's own status is returned.
 */
#include "app/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/setup.h"
#include "platform/result.h"
#include "shell/manifest.h"

namespace kestro {

namespace {

using platform::AppHandle;

void diag(const std::string& line) {
    // The line goes in as an argument, so a percent sign in an error text is printed as it is.
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Carries the result from the thread back to its starter. A null manifest marks failure, and the
// error then holds the parser's message.
struct ContextJob {
    std::shared_ptr<const shell::Manifest> manifest;
    std::string error;
};

void* assemble_context(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    auto parsed = shell::parse_manifest(shell::embedded_manifest_json());
    if (parsed) {
        job->manifest = std::make_shared<const shell::Manifest>(std::move(*parsed));
    } else {
        job->error = parsed.error();
    }
    return nullptr;
}

// The context embeds the manifest and the pages; it is assembled on a thread
// of its own with a generous stack, as the framework's generator expects.
Result<std::shared_ptr<const shell::Manifest>> assemble_on_big_stack(int& exit_status) {
    // The thread writes into this local through a pointer, so this function must not return before
    // the join.
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, assemble_context, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        exit_status = 101;
        // pthread_create returns its error number and does not set errno, hence strerror on rc.
        return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    }
    pthread_setname_np(thread, "kestro-context");
    // The join also makes the thread's writes visible here; reading the job earlier would be a
    // data race.
    pthread_join(thread, nullptr);
    if (!job.manifest) {
        exit_status = 101;
        return fail("the generated application context panicked during creation: " + job.error);
    }
    return job.manifest;
}

}  // namespace

void on_second_instance(AppHandle&, std::vector<std::string>, std::string) {
    diag("single-instance: secondary launch forwarded to primary instance");
}

void on_run_event(AppHandle&, platform::RunEvent) {}

int run(platform::AppBuilder& builder) {
    using platform::Plugin;
    builder.plugin(Plugin::SingleInstance);
    builder.on_second_instance(on_second_instance);
    builder.plugin(Plugin::DeepLink);
    builder.plugin(Plugin::Autostart);
    builder.plugin(Plugin::Store);
    builder.plugin(Plugin::Dialog);
    builder.plugin(Plugin::Fs);
    builder.plugin(Plugin::Opener);
    builder.plugin(Plugin::Updater);
    builder.plugin(Plugin::Process);
    builder.plugin(Plugin::Panel);
    builder.setup(setup_app);
    builder.invoke_handler(dispatch_command);

    int status = 0;
    auto manifest = assemble_on_big_stack(status);
    if (!manifest) {
        diag(manifest.error());
        // The helper has set status to 101 on both of its failure paths, so 0 cannot be returned
        // here.
        return status;
    }
    if (auto built = builder.build(*manifest); !built) {
        diag("error while building Orvika: " + built.error());
        return 101;
    }
    return builder.run(on_run_event);
}

}  // namespace kestro
