// The tray under a real tray host: the icon and its menu in both languages,
// the menu acting on the windows, frames sent by a page, and quitting while
// the monitor probes. Each process leaves as the program does: the
// application is shut down and the process ends with _exit once the results
// are written, so no exit handler runs while the engine still draws.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "app/commands.h"
#include "monitor/engine.h"
#include "qt/shell_fixture.h"
#include "qt/tray_host.h"
#include "qt/tray_icon.h"
#include "shell/tray.h"

namespace kestro::qt {
namespace {

class TrayTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (HasFatalFailure()) return;
        // The pages reach the program's own commands, as in the real program.
        app_->set_invoke_handler(dispatch_command);
    }

    // The placement thread that setup_tray detaches holds the application, so
    // it is shut down as the program does and never destroyed: the process
    // ends with _exit.
    void TearDown() override {
        platform::forget_all_stores_for_testing();
        app_->shutdown();
        (void)app_.release();
    }

    std::shared_ptr<QtTrayIcon> tray() { return std::dynamic_pointer_cast<QtTrayIcon>(app_->tray_by_id("main")); }

    QAction* action(const QString& text) {
        for (QAction* a : tray()->menu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    QRgb icon_pixel() {
        const QImage image = tray()->icon()->icon().pixmap(16, 16).toImage();
        return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
    }
};

class TrayLanguageTest : public TrayTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TrayLanguageTest, DocksTheIconWithItsMenuAndTooltip) {
    const bool chinese = GetParam();
    ASSERT_TRUE(tray::setup_tray(*app_, chinese, 60'000));
    auto icon = tray();
    ASSERT_TRUE(icon);
    const QStringList labels_zh{"显示岚豆", "隐藏岚豆", "", "控制面板", "", "退出"};
    const QStringList labels_en{"Show Orvika", "Hide Orvika", "", "Control Panel", "", "Quit"};
    QStringList labels;
    for (QAction* a : icon->menu()->actions()) labels << (a->isSeparator() ? QString() : a->text());
    EXPECT_EQ(labels, chinese ? labels_zh : labels_en);
    EXPECT_EQ(icon->icon()->toolTip(), chinese ? QString("岚豆") : QString("Orvika"));
    EXPECT_TRUE(icon->icon()->isVisible());
    // Docked in the host at the top of the screen, with the embedded artwork.
    ASSERT_TRUE(spin_until([&] { return !icon->icon()->geometry().isEmpty(); })) << "the icon never docked";
    EXPECT_LT(icon->icon()->geometry().y(), 24);
    const QImage picture = icon->icon()->icon().pixmap(64, 64).toImage();
    EXPECT_GT(picture.width(), 1);
}

INSTANTIATE_TEST_SUITE_P(Languages, TrayLanguageTest, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Chinese" : "English"; });

TEST_F(TrayTest, MenuEntriesShowHideAndToggleTheWindows) {
    ASSERT_TRUE(tray::setup_tray(*app_, false, 60'000));
    auto pet = app_->get_window("pet");
    auto tasks = app_->get_window("tasks");
    auto social = app_->get_window("social");
    const auto shown = [](auto& w) { return w->is_visible().value_or(false); };
    action("Show Orvika")->trigger();
    ASSERT_TRUE(spin_until([&] { return shown(pet); }));
    EXPECT_FALSE(shown(tasks));
    action("Hide Orvika")->trigger();
    ASSERT_TRUE(spin_until([&] { return !shown(pet); }));
    action("Control Panel")->trigger();
    ASSERT_TRUE(spin_until([&] { return shown(tasks); }));
    EXPECT_FALSE(shown(pet));
    action("Control Panel")->trigger();
    ASSERT_TRUE(spin_until([&] { return !shown(tasks); }));
    EXPECT_FALSE(shown(social));
}

TEST_F(TrayTest, AFrameFromThePetPageReplacesTheIconAndABadOneIsRefused) {
    ASSERT_TRUE(tray::setup_tray(*app_, false, 60'000));
    const QRgb before = icon_pixel();
    // A 2 x 2 opaque red frame in base64, as the pet page sends them.
    const std::string red = R"({"rgba":"/wAA//8AAP//AAD//wAA/w==","width":2,"height":2})";
    const Answer bad = call("pet", "update_tray_icon", R"({"rgba":"AQID","width":2,"height":2})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, R"("rgba length 3 != expected 16")");
    EXPECT_EQ(icon_pixel(), before);
    const Answer good = call("pet", "update_tray_icon", red);
    ASSERT_TRUE(good.ok) << good.value;
    EXPECT_EQ(good.value, "null");
    EXPECT_EQ(icon_pixel(), qRgba(255, 0, 0, 255));
}

TEST_F(TrayTest, ACycleShowsEachFrameInTurnAtItsPeriodUntilASingleFrameStopsIt) {
    ASSERT_TRUE(tray::setup_tray(*app_, false, 60'000));
    // Red, green, green again and blue, 1 x 1, a step every 200 ms: the repeated green holds for two.
    const Answer played =
        call("pet", "update_tray_icon",
             R"({"frames":["/wAA/w==","AP8A/w==","AP8A/w==","AAD//w=="],"width":1,"height":1,"periodMs":200})");
    ASSERT_TRUE(played.ok) << played.value;
    const QRgb red = qRgba(255, 0, 0, 255), green = qRgba(0, 255, 0, 255), blue = qRgba(0, 0, 255, 255);
    std::vector<std::pair<QRgb, std::chrono::steady_clock::time_point>> seen;
    const auto watch = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            const QRgb now = icon_pixel();
            if (seen.empty() || seen.back().first != now) seen.emplace_back(now, std::chrono::steady_clock::now());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    watch(std::chrono::milliseconds(2000));
    std::vector<QRgb> order;
    for (const auto& [pixel, at] : seen) order.push_back(pixel);
    ASSERT_GE(order.size(), 5u);
    const std::vector<QRgb> expected{red, green, blue, red, green, blue, red, green, blue};
    EXPECT_TRUE(std::equal(order.begin(), order.end(), expected.begin() + 0) ||
                std::equal(order.begin(), order.end(), expected.begin() + 1) ||
                std::equal(order.begin(), order.end(), expected.begin() + 2));
    // Three changes later the same colour comes back: one whole cycle, four steps of 200 ms. Never quicker
    // than the period; a loaded machine may be late.
    const auto cycle = std::chrono::duration_cast<std::chrono::milliseconds>(seen[4].second - seen[1].second).count();
    EXPECT_GE(cycle, 760) << "one cycle took " << cycle << " ms";
    EXPECT_LE(cycle, 1600) << "one cycle took " << cycle << " ms";

    const Answer white = call("pet", "update_tray_icon", R"({"rgba":"/////w==","width":1,"height":1})");
    ASSERT_TRUE(white.ok) << white.value;
    seen.clear();
    watch(std::chrono::milliseconds(700));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().first, qRgba(255, 255, 255, 255));
}

// What each kind of host is handed: an XEmbed tray every new picture and every step of a cycle at its
// period; a StatusNotifier host a new picture only once its gap has passed since the last, and a cycle
// held on its first frame meanwhile. Neither is handed a picture identical to the one it shows.
class TrayHostKindTest : public ::testing::TestWithParam<tray::TrayHost> {
protected:
    static std::vector<uint8_t> pixel(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
    static QRgb shown(const QtTrayIcon& tray) {
        const QImage image = tray.icon()->icon().pixmap(8, 8).toImage();
        return image.pixel(image.width() / 2, image.height() / 2);
    }
};

TEST_P(TrayHostKindTest, HandsOverOnlyNewPicturesAndOnlyAsOftenAsTheHostAllows) {
    qapp();
    const bool sni = GetParam() == tray::TrayHost::status_notifier;
    QObject owner;
    platform::TraySpec spec;
    spec.id = "kinds";
    spec.icon = {pixel(0, 0, 0), 1, 1};
    QtTrayIcon tray(std::move(spec), &owner, GetParam());
    EXPECT_EQ(tray.host(), GetParam());

    // The first picture from a page shows at once on either host.
    ASSERT_TRUE(tray.set_icon_rgba(pixel(255, 0, 0), 1, 1));
    EXPECT_EQ(shown(tray), qRgb(255, 0, 0));
    const qint64 red = tray.icon()->icon().cacheKey();
    ASSERT_TRUE(tray.set_icon_rgba(pixel(255, 0, 0), 1, 1));
    EXPECT_EQ(tray.icon()->icon().cacheKey(), red) << "the same picture was handed over again";

    // A second picture straight after: an XEmbed tray shows it, a StatusNotifier host waits for its gap.
    ASSERT_TRUE(tray.set_icon_rgba(pixel(0, 255, 0), 1, 1));
    EXPECT_EQ(shown(tray), sni ? qRgb(255, 0, 0) : qRgb(0, 255, 0));

    // A cycle: blue, then white, at the fastest period the pages use.
    ASSERT_TRUE(tray.play_icon_cycle({pixel(0, 0, 255), pixel(255, 255, 255)}, 1, 1, tray::kMinCyclePeriodMs));
    std::set<QRgb> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < end) {
        seen.insert(shown(tray));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (sni)
        EXPECT_EQ(seen, std::set<QRgb>{qRgb(255, 0, 0)}) << "a StatusNotifier host was handed a picture within its gap";
    else EXPECT_EQ(seen, (std::set<QRgb>{qRgb(0, 0, 255), qRgb(255, 255, 255)}));
}

TEST_F(TrayHostKindTest, APictureHeldBackForTheGapShowsOnceItPassesAndALaterOneTakesItsPlace) {
    qapp();
    QObject owner;
    platform::TraySpec spec;
    spec.id = "held";
    spec.icon = {pixel(0, 0, 0), 1, 1};
    QtTrayIcon tray(std::move(spec), &owner, tray::TrayHost::status_notifier);
    tray.set_picture_gap_for_testing(300);
    ASSERT_TRUE(tray.set_icon_rgba(pixel(255, 0, 0), 1, 1));
    ASSERT_TRUE(tray.set_icon_rgba(pixel(0, 255, 0), 1, 1));
    ASSERT_TRUE(tray.set_icon_rgba(pixel(0, 0, 255), 1, 1));
    std::vector<QRgb> seen{shown(tray)};
    ASSERT_TRUE(spin_until([&] {
        if (seen.back() != shown(tray)) seen.push_back(shown(tray));
        return seen.back() == qRgb(0, 0, 255);
    }));
    EXPECT_EQ(seen, (std::vector<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255)}));

    // Back to what shows while another waits: the one waiting is dropped and nothing changes after the gap.
    ASSERT_TRUE(tray.set_icon_rgba(pixel(255, 255, 255), 1, 1));
    ASSERT_TRUE(tray.set_icon_rgba(pixel(0, 0, 255), 1, 1));
    const qint64 blue = tray.icon()->icon().cacheKey();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(tray.icon()->icon().cacheKey(), blue);
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayHostKindTest,
                         ::testing::Values(tray::TrayHost::xembed, tray::TrayHost::status_notifier),
                         [](const auto& param_info) {
                             return std::string(param_info.param == tray::TrayHost::xembed ? "XEmbed"
                                                                                           : "StatusNotifier");
                         });

// Answers slowly so a round is under way when quit is chosen.
class SlowAdapter final : public monitor::ActivityAdapter {
public:
    explicit SlowAdapter(std::atomic<bool>& probing) : probing_(probing) {}
    std::optional<monitor::ProbeResult> probe() override {
        probing_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return std::nullopt;
    }

private:
    std::atomic<bool>& probing_;
};

TEST_F(TrayTest, QuitEndsTheLoopWithStatusZeroWhileTheMonitorProbes) {
    ASSERT_TRUE(tray::setup_tray(*app_, false, 60'000));
    static std::atomic<bool> probing{false};
    std::vector<monitor::ProviderAdapters> providers(1);
    providers[0].id = "slow";
    providers[0].name = "Slow";
    providers[0].adapters.push_back(std::make_unique<SlowAdapter>(probing));
    auto engine = monitor::MonitorEngine::from_adapters(std::move(providers), nullptr);
    std::shared_ptr<platform::AppHandle> handle(app_.get(), [](platform::AppHandle*) {});
    auto runner = monitor::start_monitor(handle, engine, 50);
    ASSERT_TRUE(spin_until([] { return probing.load(); }));
    QTimer::singleShot(0, [this] { action("Quit")->trigger(); });
    QTimer::singleShot(10'000, [] { QCoreApplication::exit(99); });  // quit never came
    EXPECT_EQ(qapp().exec(), 0);
    runner.stop();
}

}  // namespace
}  // namespace kestro::qt

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kestro::qt::TrayHost);
    kestro::qt::leave_like_the_program(RUN_ALL_TESTS());
}
