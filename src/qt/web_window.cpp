#include "qt/web_window.h"

#include <QCloseEvent>
#include <QRegion>
#include <QFile>
#include <QGuiApplication>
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

}  // namespace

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
    if (has_room_) {
        // The pet stays where it was put: centred on the same point, on the same top edge in the upper half
        // of its screen (under a menu bar) and on the same bottom edge in the lower half (above a panel).
        const QRect old = own_area();
        const QScreen* s = QGuiApplication::screenAt(old.center());
        const bool upper = !s || old.center().y() < s->geometry().center().y();
        const int x = old.x() + (old.width() - size.width()) / 2;
        const int y = upper ? old.y() : old.y() + old.height() - size.height();
        place_own_area(QRect(QPoint(x, y), size));
        if (auto hook = std::exchange(first_resize_, nullptr)) hook();
        return;
    }
    if (config_.resizable) {
        resize(size);
    } else {
        setFixedSize(size);
    }
    if (auto hook = std::exchange(first_resize_, nullptr)) hook();
}

void WebWindow::move_own_area(QPoint top_left) {
    if (!has_room_) {
        move(top_left);
        return;
    }
    place_own_area(QRect(top_left, own_area().size()));
}

platform::Room WebWindow::set_room(const platform::Insets& wanted, std::vector<platform::AreaRect> shapes) {
    has_room_ = true;
    wanted_ = wanted;
    shapes_ = std::move(shapes);
    place_own_area(own_area());
    const QRect area = own_area();
    return {platform::Insets{static_cast<double>(room_.top()), static_cast<double>(room_.left()),
                             static_cast<double>(room_.right()), static_cast<double>(room_.bottom())},
            space_around(area)};
}

platform::Insets WebWindow::space_around(QRect area) const {
    const QScreen* s = QGuiApplication::screenAt(area.center());
    if (!s) s = screen();
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return {};
    const QRect work = s->availableGeometry();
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
    if (shapes_.empty()) {
        clearMask();
        return;
    }
    QRegion region;
    for (const auto& r : shapes_) {
        const QRectF f(r.x + room_.left(), r.y + room_.top(), r.width, r.height);
        region += f.toAlignedRect();
    }
    region &= rect();
    // Nothing left to draw would make the window vanish for good; keep its own area instead.
    if (region.isEmpty()) region = QRect(QPoint(room_.left(), room_.top()), own_area().size());
    setMask(region);
}

void WebWindow::emit_room() {
    if (!events_ || !has_room_) return;
    const platform::Insets got{static_cast<double>(room_.top()), static_cast<double>(room_.left()),
                               static_cast<double>(room_.right()), static_cast<double>(room_.bottom())};
    events_(config_.label, "window-room", shell::room_json({got, space_around(own_area())}));
}

void WebWindow::set_always_on_top(bool on) {
    if (always_on_top() == on) return;
    const bool was_visible = isVisible();
    config_.always_on_top = on;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing flags unmaps the window; bring it back as it was.
    if (was_visible) show();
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
    if (!placing_) emit_room();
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
    const QRect w = screen->availableGeometry();
    m.name = screen->name().toStdString();
    m.position = {static_cast<int32_t>(std::lround(g.x() * dpr)), static_cast<int32_t>(std::lround(g.y() * dpr))};
    m.size = {static_cast<uint32_t>(std::lround(g.width() * dpr)), static_cast<uint32_t>(std::lround(g.height() * dpr))};
    m.work_position = {static_cast<int32_t>(std::lround(w.x() * dpr)), static_cast<int32_t>(std::lround(w.y() * dpr))};
    m.work_size = {static_cast<uint32_t>(std::lround(w.width() * dpr)), static_cast<uint32_t>(std::lround(w.height() * dpr))};
    m.scale_factor = dpr;
    return m;
}

Result<platform::Room> QtWindow::set_room(const platform::Insets& wanted, const std::vector<platform::AreaRect>& shapes) {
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
