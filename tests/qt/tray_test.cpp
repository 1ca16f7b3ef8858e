// The tray under a real tray host: the icon, its menu in both languages, the
// menu actions and quitting while the monitor probes.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "monitor/mod.h"
#include "qt/shell_fixture.h"
#include "platform/qt/qt_app.h"
#include "platform/qt/qt_builder.h"
#include "platform/qt/scheme.h"
#include "platform/qt/tray_icon.h"
#include "platform/store.h"
#include "shell/manifest.h"
#include "support/temp_dir.h"
#include "tray.h"

namespace kestro::qt {
namespace {

bool spin_until(const std::function<bool()>& done, int timeout_ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One tray host for the whole suite, on the display the test runs on.
class TrayHost : public ::testing::Environment {
public:
    void SetUp() override {
        qapp();
        host_.setProgram("trayer");
        host_.setArguments({"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                            "--height", "24"});
        host_.start();
        ASSERT_TRUE(host_.waitForStarted(5000)) << "trayer did not start";
        ASSERT_TRUE(spin_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "no system tray on this display";
    }
    void TearDown() override {
        host_.kill();
        host_.waitForFinished(2000);
    }

private:
    QProcess host_;
};

const auto* const kTrayHost = ::testing::AddGlobalTestEnvironment(new TrayHost);

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto manifest = shell::parse_manifest(shell::embedded_manifest_json());
        ASSERT_TRUE(manifest) << manifest.error();
        AppPaths paths;
        paths.app_data = tmp_.path() / "data";
        paths.resources = tmp_.path() / "resources";
        paths.temp = tmp_.path() / "tmp";
        paths.home = tmp_.path() / "home";
        paths.config_home = tmp_.path() / "config";
        paths.cache = tmp_.path() / "cache";
        for (const auto& p : {paths.app_data, paths.resources, paths.temp, paths.home}) fs::create_directories(p);
        AppOptions options;
        options.pages_root = QString(KESTRO_SOURCE_DIR) + "/tests/qt/pages";
        app_ = std::make_shared<QtApp>(std::make_shared<shell::Manifest>(std::move(*manifest)), paths, options);
        // The placement thread that setup_tray detaches holds the app, as the
        // program's does, so no app of this suite is ever destroyed.
        static std::vector<std::shared_ptr<QtApp>> keep_alive;
        keep_alive.push_back(app_);
        ASSERT_TRUE(app_->create_windows());
    }

    void TearDown() override {
        platform::forget_all_stores_for_testing();
        app_->shutdown();
    }

    std::shared_ptr<QtTrayIcon> tray() { return std::dynamic_pointer_cast<QtTrayIcon>(app_->tray_by_id("main")); }

    QAction* action(const QString& text) {
        for (QAction* a : tray()->menu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    testing::TempDir tmp_;
    std::shared_ptr<QtApp> app_;
};

TEST_F(TrayTest, ShowsTheIconWithItsMenuInEitherLanguage) {
    struct Case {
        bool chinese;
        QStringList labels;
        QString tooltip;
    };
    const Case cases[] = {
        {true, {"显示岚豆", "隐藏岚豆", "", "控制面板", "", "退出"}, "岚豆"},
        {false, {"Show Orvika", "Hide Orvika", "", "Control Panel", "", "Quit"}, "Orvika"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chinese ? "zh" : "en");
        if (c.chinese == false) {
            TearDown();
            SetUp();
        }
        ASSERT_TRUE(tray::setup_tray(*app_, c.chinese, 60'000));
        auto icon = tray();
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->icon()->isVisible());
        EXPECT_EQ(icon->icon()->toolTip(), c.tooltip);
        QStringList labels;
        for (QAction* a : icon->menu()->actions()) labels << (a->isSeparator() ? QString() : a->text());
        EXPECT_EQ(labels, c.labels);
        // The embedded artwork decoded: not the 1 x 1 fallback.
        EXPECT_FALSE(icon->icon()->icon().pixmap(64, 64).toImage().isNull());
    }
}

TEST_F(TrayTest, MenuEntriesShowHideAndToggleTheWindows) {
    ASSERT_TRUE(tray::setup_tray(*app_, false, 60'000));
    auto pet = app_->get_window("pet");
    auto tasks = app_->get_window("tasks");
    action("Show Orvika")->trigger();
    ASSERT_TRUE(spin_until([&] { return pet->is_visible().value_or(false); }));
    action("Hide Orvika")->trigger();
    ASSERT_TRUE(spin_until([&] { return !pet->is_visible().value_or(true); }));
    action("Control Panel")->trigger();
    ASSERT_TRUE(spin_until([&] { return tasks->is_visible().value_or(false); }));
    action("Control Panel")->trigger();
    ASSERT_TRUE(spin_until([&] { return !tasks->is_visible().value_or(true); }));
}

// Answers slowly so a round is under way when quit is chosen.
class SlowAdapter final : public monitor::ActivityAdapter {
public:
    std::optional<monitor::ProbeResult> probe() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return std::nullopt;
    }
};

TEST_F(TrayTest, QuitEndsTheLoopWithStatusZeroWhileTheMonitorProbes) {
    ASSERT_TRUE(tray::setup_tray(*app_, false, 60'000));
    std::vector<monitor::ProviderAdapters> providers(1);
    providers[0].id = "slow";
    providers[0].name = "Slow";
    providers[0].adapters.push_back(std::make_unique<SlowAdapter>());
    auto engine = monitor::MonitorEngine::from_adapters(std::move(providers), nullptr);
    auto runner = monitor::start_monitor(app_, engine, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QTimer::singleShot(0, [this] { action("Quit")->trigger(); });
    EXPECT_EQ(qapp().exec(), 0);
    runner.stop();
}

}  // namespace
}  // namespace kestro::qt
