// The pet window growing around its own area: anchors keep to the area, the screen edge holds the room in.

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>

#include "shell_fixture.h"

namespace kestro::qt {
namespace {

using platform::AreaRect;
using platform::Insets;

TEST_F(ShellTest, ThePetWindowGrowsAroundItsOwnAreaWithinTheWorkArea) {
    WebWindow* w = app_->web_window("pet");
    ASSERT_NE(w, nullptr);
    auto handle = app_->get_window("pet");
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();

    // In the middle of the screen the room is all granted, and only the drawn shapes are kept.
    w->move_own_area({600, 400});
    const std::vector<AreaRect> shapes = {{0, 0, 80, 120}, {-92, -66, 264, 78}};
    auto room = w->set_room({66, 92, 92, 26}, shapes);
    EXPECT_EQ(room.insets, (Insets{66, 92, 92, 26}));
    EXPECT_EQ(w->geometry(), QRect(600 - 92, 400 - 66, 80 + 184, 120 + 92));
    EXPECT_EQ(w->own_area(), QRect(600, 400, 80, 120));
    EXPECT_EQ(w->mask(), QRegion(92, 66, 80, 120) + QRegion(0, 0, 264, 78));
    // What the shell and the pages read and set is the own area.
    EXPECT_EQ(handle->outer_position().value(), (platform::PhysicalPosition{600, 400}));
    EXPECT_EQ(handle->outer_size().value(), (platform::PhysicalSize{80, 120}));
    EXPECT_TRUE(handle->set_logical_position({700, 450}));
    EXPECT_EQ(w->own_area().topLeft(), QPoint(700, 450));

    // The size rule sizes the own area, centred where it was.
    w->set_logical_size(64, 70);
    EXPECT_EQ(w->own_area(), QRect(708, 450, 64, 70));

    // Under a menu bar at the right edge: no room above or to the right, the rest stays.
    const QPoint corner(work.right() + 1 - 64, work.top() + 4);
    w->move_own_area(corner);
    EXPECT_EQ(w->own_area().topLeft(), corner);
    EXPECT_EQ(w->geometry().top(), work.top());
    EXPECT_EQ(w->geometry().right(), work.right());
    EXPECT_EQ(w->geometry().left(), corner.x() - 92);

    // Nothing drawn beyond the pet: the window is the own area again, unmasked.
    room = w->set_room({}, {});
    EXPECT_EQ(room.insets, Insets{});
    EXPECT_EQ(room.space.right, 0);
    EXPECT_EQ(w->geometry(), w->own_area());
    EXPECT_TRUE(w->mask().isEmpty());
}

}  // namespace
}  // namespace kestro::qt
