#include "qt/tray_icon.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qt/ui_thread.h"
#include "shell/tray.h"

namespace kestro::qt {

QImage image_from_rgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        QImage empty(1, 1, QImage::Format_RGBA8888);
        empty.fill(Qt::transparent);
        return empty;
    }
    QImage view(rgba.data(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4),
                QImage::Format_RGBA8888);
    return view.copy();
}

namespace {

// Paints the one frame it holds, scaled to fit and centred on whole device pixels without smoothing, so
// pixel art stays crisp at the size the tray gives. A plain pixmap icon would put a scaled copy of every
// frame into the global pixmap cache, six new entries a second.
class FrameIconEngine final : public QIconEngine {
public:
    explicit FrameIconEngine(QImage image) : image_(std::move(image)) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        QSize fit = image_.size();
        if (fit.width() > size.width() || fit.height() > size.height()) fit.scale(size, Qt::KeepAspectRatio);
        return fit;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The slot in device pixels, cut to the painted device: a tray may give less than it was asked for.
        // Whole device pixels inward: at a fractional scale the logical size rounds up past what is there.
        const auto down = [dpr](int v) { return static_cast<int>(std::floor(v * dpr + 1e-6)); };
        QRect slot(down(rect.x()), down(rect.y()), down(rect.width()), down(rect.height()));
        if (const QPaintDevice* device = painter->device())
            slot &= QRect(0, 0, down(device->width()), down(device->height()));
        if (slot.isEmpty() || image_.isNull()) return;
        const QSize side = image_.size().scaled(slot.size(), Qt::KeepAspectRatio);
        // A replayed cycle paints the same icons over and over: each keeps its frame at the slot's size.
        if (painted_.size() != side) painted_ = scale_nearest(image_, side);
        const QImage& frame = painted_;
        const QPoint at(slot.x() + (slot.width() - side.width()) / 2, slot.y() + (slot.height() - side.height()) / 2);
        painter->save();
        // Drawn in device pixels, one to one: any scale left in the painter would resample the frame.
        painter->setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawImage(at, frame);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize fit = actualSize(size, mode, state);
        if (fit.isEmpty()) return {};
        // A StatusNotifier host asks for every size again after each change; a replayed frame has them made.
        for (const auto& [at, made] : pixmaps_)
            if (at == fit) return made;
        QPixmap made = QPixmap::fromImage(fit == image_.size() ? image_ : scale_nearest(image_, fit));
        if (pixmaps_.size() < kKeptSizes) pixmaps_.emplace_back(fit, made);
        return made;
    }

    QIconEngine* clone() const override { return new FrameIconEngine(image_); }
    [[nodiscard]] QString key() const override { return QStringLiteral("kestro-frame"); }

    [[nodiscard]] bool isNull() override { return image_.isNull(); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {image_.size()}; }

private:
    static constexpr size_t kKeptSizes = 4;
    QImage image_;
    QImage painted_;
    std::vector<std::pair<QSize, QPixmap>> pixmaps_;
};

}  // namespace

QImage scale_nearest(const QImage& image, QSize size) {
    if (size.isEmpty() || image.isNull()) return {};
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint8_t> rgba(static_cast<size_t>(source.width()) * source.height() * 4);
    for (int y = 0; y < source.height(); ++y) {
        std::memcpy(rgba.data() + static_cast<size_t>(y) * source.width() * 4, source.constScanLine(y),
                    static_cast<size_t>(source.width()) * 4);
    }
    const auto scaled =
        tray::scale_nearest(rgba, static_cast<uint32_t>(source.width()), static_cast<uint32_t>(source.height()),
                            static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
    return image_from_rgba(scaled, static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
}

QIcon frame_icon(QImage image) {
    return QIcon(new FrameIconEngine(std::move(image)));
}

bool status_notifier_host_registered() {
    static const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher).value()) return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

std::vector<uint32_t> status_notifier_host_pids() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names) return {};
    const QDBusReply<QStringList> registered = names->registeredServiceNames();
    if (!registered.isValid()) return {};
    std::vector<uint32_t> out;
    for (const QString& name : registered.value()) {
        // Hosts own "org.kde.StatusNotifierHost-<something>" while they show items.
        if (!name.startsWith(QStringLiteral("org.kde.StatusNotifierHost"))) continue;
        const QDBusReply<uint> pid = names->servicePid(name);
        if (pid.isValid() && pid.value() != 0) out.push_back(pid.value());
    }
    return out;
}

QtTrayIcon::QtTrayIcon(platform::TraySpec spec, QObject* owner, std::optional<tray::TrayHost> host) : id_(spec.id) {
    icon_ = new QSystemTrayIcon(owner);
    // Qt picks D-Bus or XEmbed once, as the first tray icon is made, by the same question.
    const bool over_dbus = host ? *host == tray::TrayHost::status_notifier : status_notifier_host_registered();
    host_ = over_dbus ? tray::TrayHost::status_notifier : tray::TrayHost::xembed;
    gap_ms_ = static_cast<qint64>(tray::picture_gap_ms(host_));
    change_gap_ms_ = static_cast<qint64>(tray::change_gap_ms(host_));
    menu_ = new QMenu();
    icon_->setIcon(QIcon(QPixmap::fromImage(image_from_rgba(spec.icon.rgba, spec.icon.width, spec.icon.height))));
    icon_->setToolTip(QString::fromStdString(spec.tooltip));
    auto handler = std::make_shared<std::function<void(const std::string&)>>(std::move(spec.on_menu_event));
    for (const auto& item : spec.menu) {
        if (item.separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromStdString(item.label));
        action->setObjectName(QString::fromStdString(item.id));
        QObject::connect(action, &QAction::triggered, action, [handler, id = item.id] {
            if (*handler) (*handler)(id);
        });
    }
    icon_->setContextMenu(menu_);
    // A left click opens the same menu as a right click: the icon has nothing else to do.
    QObject::connect(icon_, &QSystemTrayIcon::activated, menu_,
                     [menu = menu_](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && menu) menu->popup(QCursor::pos());
                     });
    // The toolkit registers the icon with the watcher once; one that starts anew (a panel restarted) would
    // never hear of it, and the icon would be gone from the tray until the program restarts.
    if (host_ == tray::TrayHost::status_notifier) {
        auto* watcher =
            new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration, icon_);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, icon_, [icon = icon_] {
            if (!icon || !icon->isVisible()) return;
            icon->hide();
            icon->show();
        });
    }
    // A StatusNotifier host never says where the icon is; a click on it does. Qt passes on none of the
    // coordinates the host sends with it, so the pointer tells where the click was.
    if (host_ == tray::TrayHost::status_notifier && spec.on_icon_clicked) {
        QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                         [clicked = std::move(spec.on_icon_clicked)](QSystemTrayIcon::ActivationReason) {
                             const QPoint at = QCursor::pos();
                             clicked({static_cast<double>(at.x()), static_cast<double>(at.y())});
                         });
    }
    icon_->show();
}

QtTrayIcon::~QtTrayIcon() {
    // The replay steps this object; a timeout already queued must not reach it once it is gone.
    if (cycle_timer_) QObject::disconnect(cycle_timer_, nullptr, nullptr, nullptr);
    if (gap_timer_) QObject::disconnect(gap_timer_, nullptr, nullptr, nullptr);
    if (menu_) menu_->deleteLater();
    if (icon_) icon_->deleteLater();
}

Result<void> QtTrayIcon::set_icon_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
    if (rgba.size() != static_cast<size_t>(width) * height * 4) return fail("tray: picture size does not match");
    QImage image = image_from_rgba(rgba, width, height);
    run_on_ui_blocking([this, image] {
        stop_cycle();
        present({frame_icon(image), image}, change_gap_ms_);
    });
    return {};
}

Result<void> QtTrayIcon::play_icon_cycle(std::vector<std::vector<uint8_t>> frames, uint32_t width, uint32_t height,
                                         double period_ms) {
    if (frames.empty() || !(period_ms > 0)) return fail("tray: empty cycle");
    for (const auto& f : frames)
        if (f.size() != static_cast<size_t>(width) * height * 4) return fail("tray: picture size does not match");
    // Decoded once here, off the UI thread; a frame equal to the one before it is not handed to the tray again.
    auto steps = std::make_shared<std::vector<CycleStep>>(frames.size());
    const auto picture = [&](size_t i) {
        QImage image = image_from_rgba(frames[i], width, height);
        return Picture{frame_icon(image), image};
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& before = frames[(i + frames.size() - 1) % frames.size()];
        if (frames.size() > 1 && frames[i] == before) continue;
        (*steps)[i].picture = picture(i);
    }
    // Every frame alike: the first one shows and nothing steps.
    if (!(*steps)[0].picture) (*steps)[0].picture = picture(0);
    const int interval = static_cast<int>(std::lround(tray::cycle_step_ms(host_, period_ms)));
    run_on_ui_blocking([this, steps, interval] {
        stop_cycle();
        if (!icon_) return;
        cycle_ = std::move(*steps);
        cycle_at_ = 0;
        present(*cycle_[0].picture, change_gap_ms_);
        const bool moves =
            std::any_of(cycle_.begin() + 1, cycle_.end(), [](const CycleStep& s) { return s.picture.has_value(); });
        if (!moves) return;
        if (!cycle_timer_) {
            cycle_timer_ = new QTimer(icon_);
            // The cadence is the animation's own; a coarse timer would let it drift by up to 5 %.
            cycle_timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(cycle_timer_, &QTimer::timeout, icon_, [this] { advance_cycle(); });
        }
        cycle_timer_->start(interval);
    });
    return {};
}

void QtTrayIcon::stop_cycle() {
    if (cycle_timer_) cycle_timer_->stop();
    cycle_.clear();
    cycle_at_ = 0;
}

void QtTrayIcon::advance_cycle() {
    if (cycle_.empty() || !icon_) return;
    cycle_at_ = (cycle_at_ + 1) % cycle_.size();
    if (const auto& step = cycle_[cycle_at_]; step.picture) present(*step.picture, gap_ms_);
}

void QtTrayIcon::present(const Picture& picture, qint64 gap) {
    if (!icon_) return;
    // What the tray shows already: nothing to hand over, and whatever waited is outdated.
    if (picture.image == shown_) {
        waiting_.reset();
        return;
    }
    const qint64 since = since_shown_.isValid() ? since_shown_.elapsed() : gap;
    if (since < gap) {
        waiting_ = picture;
        waiting_gap_ = gap;
        if (!gap_timer_) {
            gap_timer_ = new QTimer(icon_);
            gap_timer_->setSingleShot(true);
            QObject::connect(gap_timer_, &QTimer::timeout, icon_, [this] { present_waiting(); });
        }
        // A sooner turn for the newest picture (a new movement after a cycle's step) moves the timer up.
        const int due = static_cast<int>(gap - since);
        if (!gap_timer_->isActive() || gap_timer_->remainingTime() > due) gap_timer_->start(due);
        return;
    }
    waiting_.reset();
    icon_->setIcon(picture.icon);
    shown_ = picture.image;
    since_shown_.start();
}

void QtTrayIcon::present_waiting() {
    if (!waiting_) return;
    const Picture picture = std::move(*waiting_);
    waiting_.reset();
    present(picture, waiting_gap_);
}

Result<void> QtTrayIcon::set_tooltip(std::string_view text) {
    QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    run_on_ui_blocking([this, t] {
        if (icon_) icon_->setToolTip(t);
    });
    return {};
}

std::optional<QRect> QtTrayIcon::shown_geometry() const {
    if (!icon_) return std::nullopt;
    const QRect g = icon_->geometry();
    return g.isEmpty() ? std::nullopt : std::optional<QRect>(g);
}

Result<std::optional<platform::ScreenRect>> QtTrayIcon::rect() const {
    return run_on_ui_blocking([this]() -> Result<std::optional<platform::ScreenRect>> {
        const std::optional<QRect> shown = shown_geometry();
        if (!shown) return std::optional<platform::ScreenRect>{};
        const QRect g = *shown;
        const QScreen* screen = QGuiApplication::screenAt(g.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        const double dpr = screen ? screen->devicePixelRatio() : 1.0;
        platform::ScreenRect r;
        r.position = {static_cast<int32_t>(std::lround(g.x() * dpr)), static_cast<int32_t>(std::lround(g.y() * dpr))};
        r.size = {static_cast<uint32_t>(std::lround(g.width() * dpr)),
                  static_cast<uint32_t>(std::lround(g.height() * dpr))};
        return std::optional<platform::ScreenRect>(r);
    });
}

void QtPanel::set_floating(bool on) {
    floating_ = on;
    if (set_on_top_) run_on_ui_blocking([this, on] { set_on_top_(on); });
}

}  // namespace kestro::qt
