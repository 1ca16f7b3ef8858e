/*
 * Lets code outside the UI thread hold on to a window without owning it. The QPointer turns null
 * when the widget is destroyed, so a handle may outlive its window, and the calls that need the
 * widget then report that it is gone.
 */
#pragma once

#include <QPointer>

#include <optional>
#include <string>

#include "platform/app.h"
#include "qt/web_window.h"

namespace kestro::qt {

// The subsystems' view of a window; safe to call from any thread.
class QtWindow final : public platform::Window {
public:
    // The window must not be null, as its label is read here. The copy lets label() answer without
    // touching the widget, even after it is destroyed.
    explicit QtWindow(WebWindow* window) : window_(window), label_(window->label().toStdString()) {}

    [[nodiscard]] std::string label() const override { return label_; }
    Result<void> show() override;
    Result<void> hide() override;
    [[nodiscard]] Result<bool> is_visible() const override;
    Result<void> set_focus() override;
    [[nodiscard]] Result<platform::PhysicalPosition> outer_position() const override;
    [[nodiscard]] Result<platform::PhysicalSize> outer_size() const override;
    Result<void> set_position(platform::PhysicalPosition position) override;
    Result<void> set_logical_position(platform::LogicalPosition position) override;
    [[nodiscard]] Result<double> scale_factor() const override;
    [[nodiscard]] Result<std::optional<platform::Monitor>> current_monitor() const override;
    [[nodiscard]] Result<std::optional<platform::Monitor>> primary_monitor() const override;
    [[nodiscard]] bool moved_by_user() const override;
    Result<platform::Room> set_room(const platform::Insets& wanted, const platform::RoomShapes& shapes) override;

    // Hands out the bare pointer without the hop to the UI thread: null once the widget is gone,
    // and to be used on that thread only, as Qt requires of widgets.
    [[nodiscard]] WebWindow* widget() const { return window_.data(); }

private:
    QPointer<WebWindow> window_;
    std::string label_;
};

}  // namespace kestro::qt
