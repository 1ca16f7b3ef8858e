#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "shell/tray.h"

namespace kestro::qt {

[[nodiscard]] QImage image_from_rgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);
// `image` scaled to `size` by taking the nearest source pixel, as tray frames are scaled.
[[nodiscard]] QImage scale_nearest(const QImage& image, QSize size);
// An icon that draws one tray frame and keeps no scaled copies anywhere.
[[nodiscard]] QIcon frame_icon(QImage image);

// Whether the session bus has a StatusNotifier watcher with a host behind it, which is when Qt shows tray
// icons over D-Bus rather than in an XEmbed tray. Asks the bus; done once, when a tray icon is made.
[[nodiscard]] bool status_notifier_host_registered();
// The processes of the StatusNotifier hosts on the session bus: a panel of one of them shows our icon.
[[nodiscard]] std::vector<uint32_t> status_notifier_host_pids();

// A tray icon with its menu; safe to call from any thread. Over a StatusNotifier host new pictures are
// handed over no more often than tray::picture_gap_ms allows, the latest one waiting for its turn; a
// picture identical to the one shown is never handed over again. `host` is found out when not given.
class QtTrayIcon final : public platform::TrayIcon {
public:
    QtTrayIcon(platform::TraySpec spec, QObject* owner, std::optional<tray::TrayHost> host = std::nullopt);
    ~QtTrayIcon() override;

    [[nodiscard]] std::string id() const override { return id_; }
    Result<void> set_icon_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) override;
    Result<void> play_icon_cycle(std::vector<std::vector<uint8_t>> frames, uint32_t width, uint32_t height,
                                 double period_ms) override;
    Result<void> set_tooltip(std::string_view text) override;
    [[nodiscard]] Result<std::optional<platform::ScreenRect>> rect() const override;
    [[nodiscard]] bool reports_rect() const override { return host_ == tray::TrayHost::xembed; }
    // Where the icon shows on screen, in logical pixels; nothing while no tray shows it. UI thread only.
    [[nodiscard]] std::optional<QRect> shown_geometry() const;

    [[nodiscard]] QSystemTrayIcon* icon() const { return icon_.data(); }
    [[nodiscard]] QMenu* menu() const { return menu_.data(); }
    [[nodiscard]] tray::TrayHost host() const { return host_; }
    // Tests wait less than the host's gap for a picture held back. UI thread only.
    void set_picture_gap_for_testing(int ms) { gap_ms_ = change_gap_ms_ = ms; }

private:
    // A picture and the icon that draws it.
    struct Picture {
        QIcon icon;
        QImage image;
    };
    // One step of a replayed cycle: its picture, or none where the frame repeats the one before.
    struct CycleStep {
        std::optional<Picture> picture;
    };
    void stop_cycle();     // UI thread
    void advance_cycle();  // UI thread
    // Hands the picture over once `gap` ms have passed since the last one. UI thread.
    void present(const Picture& picture, qint64 gap);
    void present_waiting();  // UI thread

    tray::TrayHost host_;
    qint64 gap_ms_ = 0;         // between the steps of a cycle
    qint64 change_gap_ms_ = 0;  // before a new picture or cycle from the pages
    // The picture the tray shows, when it was handed over, and the one waiting for the gap to pass.
    QImage shown_;
    QElapsedTimer since_shown_;
    std::optional<Picture> waiting_;
    qint64 waiting_gap_ = 0;
    QPointer<QTimer> gap_timer_;

    std::string id_;
    QPointer<QSystemTrayIcon> icon_;
    QPointer<QMenu> menu_;
    QPointer<QTimer> cycle_timer_;
    std::vector<CycleStep> cycle_;
    size_t cycle_at_ = 0;
};

// The pet window's panel flags; "floating" keeps the window above other programs' full-screen windows too.
class QtPanel final : public platform::Panel {
public:
    explicit QtPanel(std::function<void(bool)> set_on_top) : set_on_top_(std::move(set_on_top)) {}
    void set_floating(bool on) override;
    void set_works_when_modal(bool on) override { works_when_modal_ = on; }
    void set_hides_on_deactivate(bool on) override { hides_on_deactivate_ = on; }
    void set_becomes_key_only_if_needed(bool on) override { becomes_key_only_if_needed_ = on; }

    [[nodiscard]] bool floating() const { return floating_; }

private:
    std::function<void(bool)> set_on_top_;
    bool floating_ = false;
    bool works_when_modal_ = false;
    bool hides_on_deactivate_ = false;
    bool becomes_key_only_if_needed_ = false;
};

}  // namespace kestro::qt
