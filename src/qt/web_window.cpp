#include "qt/web_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QTimer>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>

#include "qt/bridge.h"
#include "qt/scheme.h"
#include "qt/ui_thread.h"
#include "qt/x11_desktop.h"
#include "shell/room.h"

namespace kestro::qt {

namespace {

const char* kNotFound = "window not found";

QString channel_script(const QString& label) {
    QFile file(":/qtwebchannel/qwebchannel.js");
    QString source;
    if (file.open(QIODevice::ReadOnly)) source = QString::fromUtf8(file.readAll());
    // The label is one of the manifest's plain names; quoted as a JS string all the same.
    QString quoted = label;
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    return source + "\nwindow.__KESTRO_WINDOW_LABEL__ = \"" + quoted + "\";\n";
}

QRect to_rect(const platform::AreaRect& r) {
    return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

platform::AreaRect to_area(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

// Rectangles relative to the own area, as a region of the window at `offset`, in the window's logical pixels.
QRegion region_of(const std::vector<platform::AreaRect>& rects, QPoint offset) {
    QRegion out;
    for (const auto& r : rects) out += QRectF(r.x + offset.x(), r.y + offset.y(), r.width, r.height).toAlignedRect();
    return out;
}

QRegion device_region(const QRegion& logical, double dpr) {
    QRegion out;
    for (const QRect& r : logical) out += QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
    return out;
}

// Panels do not move often; a drag asks many times a second.
const std::vector<QRect>& cached_strips() {
    static std::vector<QRect> strips;
    static QElapsedTimer age;
    if (!age.isValid() || age.elapsed() > 1000) {
        strips = x11::reserved_strips();
        age.start();
    }
    return strips;
}

const QScreen* screen_for(const QRect& area, const QWidget* fallback) {
    const QScreen* s = QGuiApplication::screenAt(area.center());
    if (!s && fallback) s = fallback->screen();
    if (!s) s = QGuiApplication::primaryScreen();
    return s;
}

}  // namespace

QRect work_area_of(const QScreen* screen) {
    if (!screen) return {};
    const double dpr = screen->devicePixelRatio();
    std::vector<platform::AreaRect> strips;
    for (const QRect& r : cached_strips()) {
        strips.push_back({r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr});
    }
    const platform::AreaRect work = shell::trim_work_area(to_area(screen->availableGeometry()), strips);
    return QRectF(work.x, work.y, work.width, work.height).toAlignedRect() & screen->availableGeometry();
}

WebPage::WebPage(QString label, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), label_(std::move(label)) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost);
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    return nullptr;
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
    if (console_) {
        console_(label_, static_cast<int>(level), message);
        return;
    }
    if (level == ErrorMessageLevel) {
        QString text = message;
        text.replace('\n', ' ');
        std::fprintf(stderr, "page: %s: %s (%s:%d)\n", qPrintable(label_), qPrintable(text), qPrintable(source),
                     line);
    }
}

WebWindow::WebWindow(const shell::WindowConfig& config, QWebEngineProfile* profile, Bridge* bridge,
                     EventSink events)
    : config_(config),
      label_(QString::fromStdString(config.label)),
      page_(new WebPage(label_, profile, this)),
      channel_(new QWebChannel(this)),
      bridge_(bridge),
      events_(std::move(events)) {
    bridge_->setParent(this);
    setPage(page_);
    channel_->registerObject("bridge", bridge_);
    page_->setWebChannel(channel_);

    QWebEngineScript script;
    script.setName("kestro-bridge");
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(channel_script(label_));
    page_->scripts().insert(script);

    auto* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    setWindowTitle(QString::fromStdString(config.title));
    if (config.transparent) {
        setAttribute(Qt::WA_TranslucentBackground);
        page_->setBackgroundColor(Qt::transparent);
    }
    apply_flags();
    set_logical_size(config.width, config.height);
    if (config.x && config.y) move(static_cast<int>(std::lround(*config.x)), static_cast<int>(std::lround(*config.y)));
}

void WebWindow::apply_flags() {
    Qt::WindowFlags flags = Qt::Window;
    if (config_.skip_taskbar) flags = Qt::Tool;
    if (!config_.decorations) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (config_.closable) flags |= Qt::WindowCloseButtonHint;
        if (config_.minimizable) flags |= Qt::WindowMinimizeButtonHint;
        if (config_.maximizable) flags |= Qt::WindowMaximizeButtonHint;
    }
    if (config_.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    if (!config_.shadow) flags |= Qt::NoDropShadowWindowHint;
    if (!config_.focus) flags |= Qt::WindowDoesNotAcceptFocus;
    setWindowFlags(flags);
}

void WebWindow::load_page(const QString& origin) {
    page_->load(QUrl(origin + QString::fromStdString(config_.url)));
}

void WebWindow::set_logical_size(double width, double height) {
    const QSize size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    // The pet stays where it was put: centred on the same point, on the same top edge in the upper half
    // of its screen (under a menu bar) and on the same bottom edge in the lower half (above a panel); a
    // larger pet is moved back into the work area rather than past its edge.
    const QRect old = has_room_ ? own_area() : geometry();
    const QScreen* s = screen_for(old, this);
    const bool upper = !s || old.center().y() < s->geometry().center().y();
    const int x = old.x() + (old.width() - size.width()) / 2;
    const int y = upper ? old.y() : old.y() + old.height() - size.height();
    QRect area(QPoint(x, y), size);
    if (s && isVisible()) area = to_rect(shell::keep_within(to_area(area), to_area(work_area_of(s))));
    if (has_room_) {
        place_own_area(area);
        if (auto hook = std::exchange(first_resize_, nullptr)) hook();
        return;
    }
    if (config_.resizable) {
        resize(size);
    } else {
        setFixedSize(size);
    }
    if (isVisible()) move(area.topLeft());
    if (auto hook = std::exchange(first_resize_, nullptr)) hook();
}

void WebWindow::move_own_area(QPoint top_left) {
    if (!has_room_) {
        move(top_left);
        return;
    }
    place_own_area(QRect(top_left, own_area().size()));
}

platform::Room WebWindow::set_room(const platform::Insets& wanted, platform::RoomShapes shapes) {
    has_room_ = true;
    wanted_ = wanted;
    shapes_ = std::move(shapes);
    place_own_area(own_area());
    const QRect area = own_area();
    return {platform::Insets{static_cast<double>(room_.top()), static_cast<double>(room_.left()),
                             static_cast<double>(room_.right()), static_cast<double>(room_.bottom())},
            space_around(area), composited_};
}

platform::Insets WebWindow::space_around(QRect area) const {
    const QScreen* s = screen_for(area, this);
    if (!s) return {};
    const QRect work = work_area_of(s);
    const auto gap = [](int v) { return static_cast<double>(std::max(0, v)); };
    const platform::Insets space{gap(area.top() - work.top()), gap(area.left() - work.left()),
                                 gap(work.x() + work.width() - (area.x() + area.width())),
                                 gap(work.y() + work.height() - (area.y() + area.height()))};
    const std::optional<QRect> keep = keep_clear_ ? keep_clear_() : std::nullopt;
    if (!keep) return space;
    const auto rect = [](QRect r) {
        return platform::AreaRect{static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
                                  static_cast<double>(r.height())};
    };
    return shell::keep_clear_of(rect(area), space, rect(*keep));
}

void WebWindow::place_own_area(QRect area) {
    const platform::Insets got = shell::fit_insets(wanted_, space_around(area));
    const auto whole = [](double v) { return static_cast<int>(std::floor(v)); };
    const QMargins room(whole(got.left), whole(got.top), whole(got.right), whole(got.bottom));
    const QRect target = area.marginsAdded(room);
    const bool changed = room != room_ || target != geometry();
    room_ = room;
    placing_ = true;
    if (config_.resizable) {
        resize(target.size());
    } else {
        setFixedSize(target.size());
    }
    move(target.topLeft());
    placing_ = false;
    apply_mask();
    if (changed) emit_room();
}

void WebWindow::apply_mask() {
    composited_ = !x11::active() || x11::compositing();
    const QPoint at(room_.left(), room_.top());
    // With a compositor the loose boxes keep shadows and glows; without one every transparent pixel would
    // show black, so only what is drawn is shown.
    QRegion shown = region_of(composited_ ? shapes_.bounds : shapes_.paint, at);
    if (shown.isEmpty() && !composited_) shown = region_of(shapes_.bounds, at);
    shown &= rect();
    const bool shaped = !shapes_.bounds.empty() || !shapes_.paint.empty() || !shapes_.input.empty();
    if (!shaped) {
        clearMask();
    } else {
        // Nothing left to draw would make the window vanish for good; keep its own area instead.
        if (shown.isEmpty()) shown = QRect(at, own_area().size());
        if (mask() != shown) setMask(shown);
    }
    // Only the drawn pixels take the pointer; the rest reaches the window below.
    const QRegion input = region_of(shapes_.input, at) & rect();
    x11::set_input_region(this, device_region(input, devicePixelRatioF()));
}

void WebWindow::emit_room() {
    if (!events_ || !has_room_) return;
    const platform::Insets got{static_cast<double>(room_.top()), static_cast<double>(room_.left()),
                               static_cast<double>(room_.right()), static_cast<double>(room_.bottom())};
    events_(config_.label, "window-room", shell::room_json({got, space_around(own_area()), composited_}));
}

void WebWindow::set_always_on_top(bool on) {
    // A window manager stacks a focused full-screen window above every window it keeps above the rest;
    // only a window it does not manage stays over it.
    const bool bypass = on && x11::window_manager();
    if (always_on_top() == on && windowFlags().testFlag(Qt::X11BypassWindowManagerHint) == bypass) return;
    const bool was_visible = isVisible();
    const QRect area = own_area();
    config_.always_on_top = on;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    flags.setFlag(Qt::X11BypassWindowManagerHint, bypass);
    setWindowFlags(flags);
    // Changing flags unmaps the window; bring it back as it was, where it was.
    if (was_visible) {
        show();
        if (has_room_) place_own_area(area);
    }
}

void WebWindow::start_drag() {
    if (!x11::active()) {
        if (QWindow* handle = windowHandle()) handle->startSystemMove();
        return;
    }
    // The window follows the pointer itself: no window manager, or one that does not manage it, would
    // leave a move asked of it undone. The press's own grab keeps the pointer's events coming here.
    if (dragging_ || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
    dragging_ = true;
    drag_offset_ = QCursor::pos() - geometry().topLeft();
    qApp->installEventFilter(this);
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
    if (dragging_) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        const bool ours = widget && widget->window() == this;
        if (ours && event->type() == QEvent::MouseMove) {
            if (!(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
                end_drag();
            } else {
                move(QCursor::pos() - drag_offset_);
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            end_drag();
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void WebWindow::end_drag() {
    if (!dragging_) return;
    dragging_ = false;
    qApp->removeEventFilter(this);
    settle_later();
}

void WebWindow::settle_later() {
    if (settle_pending_ || dragging_) return;
    settle_pending_ = true;
    QTimer::singleShot(150, this, [this] {
        settle_pending_ = false;
        if (dragging_ || !isVisible()) return;
        const QRect area = own_area();
        const QScreen* s = screen_for(area, this);
        const QRect kept = s ? to_rect(shell::keep_within(to_area(area), to_area(work_area_of(s)))) : area;
        if (has_room_) {
            place_own_area(kept);
        } else if (kept != area) {
            move(kept.topLeft());
        }
    });
}

bool WebWindow::always_on_top() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void WebWindow::closeEvent(QCloseEvent* event) {
    if (events_) events_(config_.label, "window-close-requested", "{}");
    // Every window outlives its close button: the pages hide and show them again.
    event->ignore();
    hide();
}

void WebWindow::moveEvent(QMoveEvent* event) {
    QWebEngineView::moveEvent(event);
    if (!events_) return;
    // Moved by someone else (a drag): the space around the pet changed, the page may lay out anew.
    if (!placing_) {
        emit_room();
        if (config_.label == "pet") settle_later();
    }
    const double dpr = devicePixelRatioF();
    const QPoint p = has_room_ ? own_area().topLeft() : frameGeometry().topLeft();
    events_(config_.label, "window-moved",
            "{\"x\":" + std::to_string(std::lround(p.x() * dpr)) + ",\"y\":" + std::to_string(std::lround(p.y() * dpr)) + "}");
}

void WebWindow::resizeEvent(QResizeEvent* event) {
    QWebEngineView::resizeEvent(event);
    if (!events_) return;
    const double dpr = devicePixelRatioF();
    const QSize size = own_area().size();
    events_(config_.label, "window-resized",
            "{\"width\":" + std::to_string(std::lround(size.width() * dpr)) +
                ",\"height\":" + std::to_string(std::lround(size.height() * dpr)) + "}");
}

platform::Monitor monitor_of(const QScreen* screen) {
    platform::Monitor m;
    const double dpr = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    const QRect w = work_area_of(screen);
    m.name = screen->name().toStdString();
    m.position = {static_cast<int32_t>(std::lround(g.x() * dpr)), static_cast<int32_t>(std::lround(g.y() * dpr))};
    m.size = {static_cast<uint32_t>(std::lround(g.width() * dpr)), static_cast<uint32_t>(std::lround(g.height() * dpr))};
    m.work_position = {static_cast<int32_t>(std::lround(w.x() * dpr)), static_cast<int32_t>(std::lround(w.y() * dpr))};
    m.work_size = {static_cast<uint32_t>(std::lround(w.width() * dpr)), static_cast<uint32_t>(std::lround(w.height() * dpr))};
    m.scale_factor = dpr;
    return m;
}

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
        const QPoint p = own.topLeft() + (window_->frameGeometry().topLeft() - window_->geometry().topLeft());
        return platform::PhysicalPosition{static_cast<int32_t>(std::lround(p.x() * dpr)),
                                          static_cast<int32_t>(std::lround(p.y() * dpr))};
    });
}

Result<platform::PhysicalSize> QtWindow::outer_size() const {
    return run_on_ui_blocking([this]() -> Result<platform::PhysicalSize> {
        if (!window_) return fail(kNotFound);
        const double dpr = window_->devicePixelRatioF();
        const QSize s = window_->own_area().size() + (window_->frameGeometry().size() - window_->geometry().size());
        return platform::PhysicalSize{static_cast<uint32_t>(std::lround(s.width() * dpr)),
                                      static_cast<uint32_t>(std::lround(s.height() * dpr))};
    });
}

Result<void> QtWindow::set_position(platform::PhysicalPosition position) {
    return run_on_ui_blocking([this, position]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        const double dpr = window_->devicePixelRatioF();
        window_->move_own_area({static_cast<int>(std::lround(position.x / dpr)), static_cast<int>(std::lround(position.y / dpr))});
        return {};
    });
}

Result<void> QtWindow::set_logical_position(platform::LogicalPosition position) {
    return run_on_ui_blocking([this, position]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        window_->move_own_area({static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y))});
        return {};
    });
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
        if (!screen) return std::optional<platform::Monitor>{};
        return std::optional<platform::Monitor>(monitor_of(screen));
    });
}

Result<std::optional<platform::Monitor>> QtWindow::primary_monitor() const {
    return run_on_ui_blocking([this]() -> Result<std::optional<platform::Monitor>> {
        if (!window_) return fail(kNotFound);
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::optional<platform::Monitor>{};
        return std::optional<platform::Monitor>(monitor_of(screen));
    });
}

}  // namespace kestro::qt
