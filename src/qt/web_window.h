#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "qt/web_page.h"
#include "shell/manifest.h"

class QWebChannel;
class QWebEngineProfile;

namespace kestro::qt {

class Bridge;

// Puts a script that runs as each document of the page is made, in place of any of the same name.
void put_page_script(QWebEnginePage& page, const QString& name, const QString& source);

// One manifest window: a top-level web view with its page, channel and bridge.
class WebWindow final : public QWebEngineView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebWindow)

public:
    using EventSink = std::function<void(const std::string& label, const std::string& event, std::string payload)>;

    WebWindow(const shell::WindowConfig& config, QWebEngineProfile* profile, Bridge* bridge, EventSink events);

    [[nodiscard]] const QString& label() const { return label_; }
    [[nodiscard]] Bridge* bridge() const { return bridge_; }
    [[nodiscard]] WebPage* web_page() const { return page_; }
    [[nodiscard]] const shell::WindowConfig& config() const { return config_; }

    void load_page(const QString& origin);
    // When the page's renderer ends (a crash, the kernel ending it for memory), a new page takes the window
    // and loads it again, if `allowed` says so then (not while the program ends); `renewed` sees the new
    // page, which has the old one's scripts, before it loads.
    void set_page_renewal(std::function<bool()> allowed, std::function<void(WebPage&)> renewed) {
        renew_allowed_ = std::move(allowed);
        renewed_ = std::move(renewed);
    }
    // Sizes the window's own area; any room grown around it stays.
    void set_logical_size(double width, double height);

    // The window's own area, logical pixels: its geometry without the room grown around it. Positions and
    // sizes the pages and the shell read or set are this area's, so anchors never follow the room.
    [[nodiscard]] QRect own_area() const { return geometry().marginsRemoved(room_); }
    void move_own_area(QPoint top_left);
    // Runs once, after the first size a page sets.
    void set_first_resize_hook(std::function<void()> hook) { first_resize_ = std::move(hook); }
    // Grows the window around its own area (never past the work area) and shapes it by `shapes`.
    platform::Room set_room(const platform::Insets& wanted, platform::RoomShapes shapes);
    // Moves the window with the pointer until the button is let go, the window manager or not.
    void start_drag();
    // The user has dragged the window somewhere, or drags it now, or something else moved it from where we put it.
    [[nodiscard]] bool moved_by_user() const { return dragging_ || moved_by_user_; }
    // A rectangle on screen (logical pixels) the grown window must never cover, such as the tray icon;
    // asked anew whenever the room is placed.
    void set_keep_clear(std::function<std::optional<QRect>()> keep) { keep_clear_ = std::move(keep); }
    void set_always_on_top(bool on);
    // Above ordinary windows always; above another program's full-screen window too when `on`.
    void set_over_full_screen(bool on);
    [[nodiscard]] bool always_on_top() const;
    void set_theme(std::optional<std::string> theme) { theme_ = std::move(theme); }
    [[nodiscard]] const std::optional<std::string>& theme() const { return theme_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    WebPage* make_page();
    void renew_page();
    void apply_flags();
    void apply_stacking(bool on_top, bool bypass);
    // Every move of ours goes here, so a move by anyone else is told apart.
    void move_to(QPoint top_left);
    void place_own_area(QRect area);
    [[nodiscard]] platform::Insets space_around(QRect area) const;
    void apply_mask();
    void emit_room();
    void end_drag();
    // After a move by someone else (a window manager, a tool), the own area back in the work area and the
    // room fitted anew, once the moves have stopped coming.
    void settle_later();

    shell::WindowConfig config_;
    QString label_;
    QWebEngineProfile* profile_;
    WebPage* page_ = nullptr;
    QWebChannel* channel_;
    QUrl url_;
    std::function<bool()> renew_allowed_;
    std::function<void(WebPage&)> renewed_;
    static constexpr qint64 kRenewWindowMs = 60'000;
    static constexpr size_t kRenewalsInWindow = 3;
    std::vector<qint64> renewals_;
    Bridge* bridge_;
    EventSink events_;
    std::optional<std::string> theme_;
    std::function<void()> first_resize_;
    std::function<std::optional<QRect>()> keep_clear_;
    bool has_room_ = false;
    bool placing_ = false;
    bool dragging_ = false;
    bool moved_by_user_ = false;
    std::optional<QPoint> intended_;
    QElapsedTimer shown_;
    bool settle_pending_ = false;
    bool composited_ = true;
    QPoint drag_offset_;
    QMargins room_;
    platform::Insets wanted_;
    platform::RoomShapes shapes_;
};

}  // namespace kestro::qt
