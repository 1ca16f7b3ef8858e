/*
 * Turns calls on a window into work handed to run_on_ui_blocking, whose lambda returns the result.
 * The QPointer is tested inside the lambda, not before the hand-over, because the widget may be
 * destroyed in between; a null one gives the kNotFound failure, or plain false from moved_by_user.
 * Positions and sizes leave in physical pixels, the widget's logical ones times its device pixel
 * ratio, and leave out the room grown around the window.
 */
#include "qt/window_handle.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdint>

#include "qt/screens.h"
#include "qt/ui_thread.h"

namespace kestro::qt {

namespace {

const char* kNotFound = "window not found";

}  // namespace

// The lambda holds its own copies of both arguments. The Room returned carries the insets really
// given, floored to whole pixels, so a fitted 12.7 comes back as 12.
Result<platform::Room> QtWindow::set_room(const platform::Insets& wanted, const platform::RoomShapes& shapes) {
    return run_on_ui_blocking([this, wanted, shapes]() -> Result<platform::Room> {
        if (!window_) return fail(kNotFound);
        return window_->set_room(wanted, shapes);
    });
}

Result<void> QtWindow::show() {
    return run_on_ui_blocking([this]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        window_->show();
        return {};
    });
}

Result<void> QtWindow::hide() {
    return run_on_ui_blocking([this]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        window_->hide();
        return {};
    });
}

Result<bool> QtWindow::is_visible() const {
    return run_on_ui_blocking([this]() -> Result<bool> {
        if (!window_) return fail(kNotFound);
        return window_->isVisible();
    });
}

Result<void> QtWindow::set_focus() {
    return run_on_ui_blocking([this]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        window_->raise();
        window_->activateWindow();
        window_->setFocus();
        return {};
    });
}

Result<platform::PhysicalPosition> QtWindow::outer_position() const {
    return run_on_ui_blocking([this]() -> Result<platform::PhysicalPosition> {
        if (!window_) return fail(kNotFound);
        const double dpr = window_->devicePixelRatioF();
        const QRect own = window_->own_area();
        // The frame's offset from the geometry is added to the own area, so the room doesn't shift
        // the result. With geometry at (100,200), room 40 left and 30 top, and the frame at
        // (98,170), this is (140,230) + (-2,-30) = (138,200), or (207,300) at a ratio of 1.5.
        const QPoint p = own.topLeft() + (window_->frameGeometry().topLeft() - window_->geometry().topLeft());
        return platform::PhysicalPosition{static_cast<int32_t>(std::lround(p.x() * dpr)),
                                          static_cast<int32_t>(std::lround(p.y() * dpr))};
    });
}

Result<platform::PhysicalSize> QtWindow::outer_size() const {
    return run_on_ui_blocking([this]() -> Result<platform::PhysicalSize> {
        if (!window_) return fail(kNotFound);
        const double dpr = window_->devicePixelRatioF();
        // Only the frame's extra size is added to the own area: 320x240 inside a 400x300 geometry
        // with a 404x332 frame gives 324x272.
        const QSize s = window_->own_area().size() + (window_->frameGeometry().size() - window_->geometry().size());
        return platform::PhysicalSize{static_cast<uint32_t>(std::lround(s.width() * dpr)),
                                      static_cast<uint32_t>(std::lround(s.height() * dpr))};
    });
}

Result<void> QtWindow::set_position(platform::PhysicalPosition position) {
    return run_on_ui_blocking([this, position]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        const double dpr = window_->devicePixelRatioF();
        // Physical pixels are divided by the ratio and rounded, so x = 301 at 1.5 becomes 201.
        window_->move_own_area(
            {static_cast<int>(std::lround(position.x / dpr)), static_cast<int>(std::lround(position.y / dpr))});
        return {};
    });
}

Result<void> QtWindow::set_logical_position(platform::LogicalPosition position) {
    return run_on_ui_blocking([this, position]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        // Already logical, so the ratio must not be applied here; fractions are only rounded.
        window_->move_own_area({static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y))});
        return {};
    });
}

bool QtWindow::moved_by_user() const {
    return run_on_ui_blocking([this] { return window_ && window_->moved_by_user(); });
}

Result<double> QtWindow::scale_factor() const {
    return run_on_ui_blocking([this]() -> Result<double> {
        if (!window_) return fail(kNotFound);
        return window_->devicePixelRatioF();
    });
}

Result<std::optional<platform::Monitor>> QtWindow::current_monitor() const {
    return run_on_ui_blocking([this]() -> Result<std::optional<platform::Monitor>> {
        if (!window_) return fail(kNotFound);
        const QScreen* screen = window_->screen();
        // No screen is a success holding an empty optional, which callers must tell apart from the
        // failure for a window that is gone.
        if (!screen) return std::optional<platform::Monitor>{};
        return std::optional<platform::Monitor>(monitor_of(screen));
    });
}

Result<std::optional<platform::Monitor>> QtWindow::primary_monitor() const {
    return run_on_ui_blocking([this]() -> Result<std::optional<platform::Monitor>> {
        // The primary screen doesn't depend on the window, yet the call still fails once the
        // window is gone.
        if (!window_) return fail(kNotFound);
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::optional<platform::Monitor>{};
        return std::optional<platform::Monitor>(monitor_of(screen));
    });
}

}  // namespace kestro::qt
