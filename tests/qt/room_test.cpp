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
    const QPoint middle = work.center() - QPoint(40, 60);
    w->move_own_area(middle);
    const std::vector<AreaRect> shapes = {{0, 0, 80, 120}, {-92, -66, 264, 78}};
    auto room = w->set_room({66, 92, 92, 26}, platform::RoomShapes{shapes, {}, {}});
    EXPECT_EQ(room.insets, (Insets{66, 92, 92, 26}));
    EXPECT_EQ(w->geometry(), QRect(middle.x() - 92, middle.y() - 66, 80 + 184, 120 + 92));
    EXPECT_EQ(w->own_area(), QRect(middle, QSize(80, 120)));
    EXPECT_EQ(w->mask(), QRegion(92, 66, 80, 120) + QRegion(0, 0, 264, 78));
    // What the shell and the pages read and set is the own area.
    EXPECT_EQ(handle->outer_position().value(), (platform::PhysicalPosition{middle.x(), middle.y()}));
    EXPECT_EQ(handle->outer_size().value(), (platform::PhysicalSize{80, 120}));
    const QPoint upper = work.topLeft() + QPoint(300, 200);
    EXPECT_TRUE(handle->set_logical_position({static_cast<double>(upper.x()), static_cast<double>(upper.y())}));
    EXPECT_EQ(w->own_area().topLeft(), upper);

    // The size rule sizes the own area, centred where it was, on its top edge in the upper half of the screen.
    w->set_logical_size(64, 70);
    EXPECT_EQ(w->own_area(), QRect(upper + QPoint(8, 0), QSize(64, 70)));
    // In the lower half it keeps its bottom edge.
    const QPoint lower(upper.x(), work.bottom() - 300);
    w->move_own_area(lower);
    w->set_logical_size(80, 86);
    EXPECT_EQ(w->own_area(), QRect(lower.x() - 8, lower.y() + 70 - 86, 80, 86));
    w->set_logical_size(64, 70);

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
