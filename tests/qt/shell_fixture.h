/*
 * Runs a QtApp made from the embedded manifest inside a temporary folder and lets a test work its
 * pages with JavaScript. SetUp makes the application object, the manifest, the folders and the
 * windows in that order, and goes on to the test once the pages report channelReady. A call starts
 * a script through js, the page files the answer under a key in window.calls, and result polls for
 * that key and reads it back. Answers arrive through the event loop of the test's thread, so any
 * waiting has to process events, as js and wait_until do.
 */
#pragma once

// The Qt shell in-process, with the bridge test page in all three windows,
// and helpers that drive the pages.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/store_registry.h"
#include "qt/qt_app.h"
#include "qt/qt_builder.h"
#include "qt/scheme.h"
#include "qt/web_window.h"
#include "shell/manifest.h"
#include "support/temp_dir.h"

namespace kestro::qt {

namespace fs = std::filesystem;

inline QApplication& qapp() {
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = {name, nullptr};
    // Web engine needs a custom scheme registered before the application object exists, so the
    // setup runs inside the initializer, once per process. QApplication keeps a reference to argc,
    // which is why argc and argv are static too. The object is never deleted.
    static QApplication* app = [] {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        set_engine_flags();
        register_page_scheme();
        return new QApplication(argc, argv);
    }();
    return *app;
}

inline QVariant js(QWebEnginePage* page, const QString& code) {
    QVariant out;
    bool done = false;
    // runJavaScript returns at once and hands the result to the callback later, so events are
    // processed below until it has run. A script without a value gives an invalid QVariant, which
    // toBool reads as false.
    page->runJavaScript(code, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return out;
}

inline bool wait_until(QWebEnginePage* page, const QString& condition, int timeout_ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout_ms) {
        // The !! makes a plain boolean of whatever the condition yields; an object or array would
        // not convert with toBool. Time is checked between passes, so a slow script can stretch
        // the wait.
        if (js(page, "!!(" + condition + ")").toBool()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return false;
}

// What one call answered: ok flag and value as JSON text.
struct Answer {
    bool ok = false;
    // Being JSON text, a string keeps its quotes: the answer Orvika reads "Orvika" here. An
    // undefined value gives an empty string.
    std::string value;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        qapp();
        auto manifest = shell::parse_manifest(shell::embedded_manifest_json());
        ASSERT_TRUE(manifest) << manifest.error();
        AppPaths paths = paths_for_test();
        // Runs before the folders are made and the manifest is moved into the application, so
        // changes to either still take effect.
        adjust(*manifest, paths);
        for (const auto& p : {paths.app_data, paths.resources, paths.temp, paths.home}) fs::create_directories(p);
        AppOptions options;
        options.pages_root = QString(KESTRO_SOURCE_DIR) + "/tests/qt/pages";
        options.plugins = {platform::Plugin::Store, platform::Plugin::Opener, platform::Plugin::Fs,
                           platform::Plugin::Updater};
        options.plugins.merge(extra_plugins());
        app_ = std::make_unique<QtApp>(std::make_shared<shell::Manifest>(std::move(*manifest)), paths, options);
        app_->set_invoke_handler([](platform::AppHandle&, platform::Invocation& inv) {
            // Returning false leaves the command unhandled, and the page gets a "not found"
            // answer.
            if (inv.command != "echo_later") return false;
            // Answers from another thread, as the pool commands do.
            std::thread([respond = inv.respond, args = inv.args] { respond(args.dump()); }).detach();
            return true;
        });
        ASSERT_TRUE(app_->create_windows());
        for (const char* label : {"pet", "social", "tasks"}) {
            ASSERT_TRUE(wait_until(page(label), "window.channelReady")) << label;
        }
    }

    // Lets a suite change the manifest and the paths before the application is made.
    virtual void adjust(shell::Manifest&, AppPaths&) {}
    // Plugins a suite needs beside the fixture's own.
    virtual std::set<platform::Plugin> extra_plugins() const { return {}; }

    // Gives the same paths on each call within a test, so a derived fixture can open files there
    // before SetUp has made the application.
    AppPaths paths_for_test() const {
        AppPaths paths;
        paths.app_data = tmp_.path() / "data";
        paths.resources = tmp_.path() / "resources";
        paths.temp = tmp_.path() / "tmp";
        paths.home = tmp_.path() / "home";
        paths.config_home = tmp_.path() / "config";
        paths.cache = tmp_.path() / "cache";
        paths.program = tmp_.path() / "program";
        return paths;
    }

    void TearDown() override {
        // The store registry is not part of the application object. Emptying it keeps a store of
        // this test from being handed to the next one.
        platform::forget_all_stores_for_testing();
        app_.reset();
    }

    QWebEnginePage* page(const char* label) { return app_->web_window(label)->page(); }

    Answer call(const char* label, const std::string& command, const std::string& args = "{}") {
        // One counter serves all windows and both kinds of request, so a key is not used twice in
        // a test and an old answer cannot pass for a new one.
        const QString key = "k" + QString::number(++calls_);
        // Test commands hold no quotes, so they are written into the script as they are.
        js(page(label),
           QString("call('%1', \"%2\", %3)").arg(key, QString::fromStdString(command), QString::fromStdString(args)));
        return result(label, key);
    }

    Answer result(const char* label, const QString& key) {
        EXPECT_TRUE(wait_until(page(label), "window.calls['" + key + "'] !== undefined")) << key.toStdString();
        Answer a;
        a.ok = js(page(label), "window.calls['" + key + "'].ok").toBool();
        a.value = js(page(label), "JSON.stringify(window.calls['" + key + "'].value)").toString().toStdString();
        return a;
    }

    Answer xhr(const char* label, const QString& url) {
        const QString key = "x" + QString::number(++calls_);
        js(page(label), "xhr('" + key + "', '" + url + "')");
        return result(label, key);
    }

    testing::TempDir tmp_;
    std::unique_ptr<QtApp> app_;
    int calls_ = 0;
};

}  // namespace kestro::qt
