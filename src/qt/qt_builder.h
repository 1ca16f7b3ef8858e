#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/builder.h"

class QApplication;

namespace kestro::qt {

class QtApp;
class SingleInstance;

// Makes the embedded front end available as ":/kestro_web".
void init_embedded_pages();

// Adds the engine flags the pet needs to QTWEBENGINE_CHROMIUM_FLAGS: one
// renderer for our same-site pages, and no throttling of hidden pages'
// timers (the hidden pet page keeps the tray frames going). Without a graphics
// device it also has the windows drawn in software. Call before the application
// object exists.
void set_engine_flags();

class QtBuilder final : public platform::AppBuilder {
public:
    QtBuilder(int& argc, char** argv);
    ~QtBuilder() override;

    void plugin(platform::Plugin which) override { plugins_.insert(which); }
    void on_second_instance(platform::SecondInstanceFn fn) override { on_second_ = std::move(fn); }
    void setup(platform::SetupFn fn) override { setup_ = std::move(fn); }
    void invoke_handler(platform::InvokeHandler fn) override { invoke_ = std::move(fn); }
    Result<void> build(std::shared_ptr<const shell::Manifest> manifest) override;
    int run(platform::RunEventFn on_event) override;

private:
    // True when this launch was handed to the running program and is to end.
    bool claim_single_instance(const shell::Manifest& manifest, const std::vector<std::string>& args);

    int& argc_;
    char** argv_;
    std::set<platform::Plugin> plugins_;
    platform::SecondInstanceFn on_second_;
    platform::SetupFn setup_;
    platform::InvokeHandler invoke_;
    std::unique_ptr<QApplication> qapp_;
    std::unique_ptr<QtApp> app_;
    std::unique_ptr<SingleInstance> single_;
    bool secondary_ = false;
};

}  // namespace kestro::qt
