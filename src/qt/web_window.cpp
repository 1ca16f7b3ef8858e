#include "qt/web_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "qt/bridge.h"
#include "qt/screens.h"
#include "qt/x11_desktop.h"
#include "shell/room.h"

namespace kestro::qt {

namespace {

QString channel_script(const QString& label) {
    QFile file(":/qtwebchannel/qwebchannel.js");
    QString source;
    if (file.open(QIODevice::ReadOnly)) source = QString::fromUtf8(file.readAll());
    // The label is one of the manifest's plain names; quoted as a JS string all the same.
    QString quoted = label;
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    QString out = source + "\nwindow.__KESTRO_WINDOW_LABEL__ = \"" + quoted + "\";\n";
    // A benchmark's setting: the pet falls asleep after this many idle milliseconds instead of ten minutes,
    // so the sleeping pet can be measured in a short run. Only whole positive numbers pass.
    bool ok = false;
    const qlonglong sleepy = qEnvironmentVariable("KESTRO_SLEEPY_AFTER_MS").toLongLong(&ok);
    if (ok && sleepy > 0) out += "window.__KESTRO_SLEEPY_AFTER_MS__ = " + QString::number(sleepy) + ";\n";
    return out;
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
    for (const QRect& r : logical)
        out += QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
    return out;
}

// How long after a window shows its window manager may still move it into the place it picks.
constexpr qint64 kMapPlacementMs = 1000;

const QScreen* screen_for(const QRect& area, const QWidget* fallback) {
    const QScreen* s = QGuiApplication::screenAt(area.center());
    if (!s && fallback) s = fallback->screen();
    if (!s) s = QGuiApplication::primaryScreen();
    return s;
}

}  // namespace

void put_page_script(QWebEnginePage& page, const QString& name, const QString& source) {
    QWebEngineScriptCollection& scripts = page.scripts();
    for (const QWebEngineScript& old : scripts.find(name)) scripts.remove(old);
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    scripts.insert(script);
}

WebWindow::WebWindow(const shell::WindowConfig& config, QWebEngineProfile* profile, Bridge* bridge, EventSink events)
    : config_(config),
      label_(QString::fromStdString(config.label)),
      profile_(profile),
      channel_(new QWebChannel(this)),
      bridge_(bridge),
      events_(std::move(events)) {
    bridge_->setParent(this);
    channel_->registerObject("bridge", bridge_);
    page_ = make_page();
    put_page_script(*page_, "kestro-bridge", channel_script(label_));

    setWindowTitle(QString::fromStdString(config.title));
    if (config.transparent) setAttribute(Qt::WA_TranslucentBackground);
    apply_flags();
    set_logical_size(config.width, config.height);
    if (config.x && config.y)
        move_to({static_cast<int>(std::lround(*config.x)), static_cast<int>(std::lround(*config.y))});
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

WebPage* WebWindow::make_page() {
    auto* page = new WebPage(label_, profile_, this);
    setPage(page);
    page->setWebChannel(channel_);
    auto* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Every page paints its own background (an opaque window's page covers all of it). Behind a page with
    // an opaque background colour the engine's display compositor wakes on every display frame, some 65
    // times a second, even while the window is hidden and nothing changes.
    page->setBackgroundColor(Qt::transparent);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (page != page_) return;
                std::fprintf(stderr, "page: %s: its renderer ended (status %d, code %d)\n", qPrintable(label_),
                             static_cast<int>(status), code);
                // Once the engine is done with the renderer that ended: a page made while it is still
                // tearing that one down is handed the same renderer, and ends with it.
                QTimer::singleShot(0, this, [this, page] {
                    if (page == page_) renew_page();
                });
            });
    return page;
}

void WebWindow::renew_page() {
    if (!renew_allowed_ || !renew_allowed_() || url_.isEmpty()) return;
    // A renderer that ends again and again (one that fails as the page loads) is not started forever.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    renewals_.erase(
        std::remove_if(renewals_.begin(), renewals_.end(), [now](qint64 at) { return now - at > kRenewWindowMs; }),
        renewals_.end());
    if (renewals_.size() >= kRenewalsInWindow) {
        std::fprintf(stderr, "page: %s: not loaded again, its renderer ended %zu times within a minute\n",
                     qPrintable(label_), renewals_.size());
        return;
    }
    renewals_.push_back(now);
    // Loaded anew in the same page, a window that is not showing gets none of its document scripts on this
    // engine: a new page takes the window, with the old one's scripts, channel and settings.
    WebPage* old = page_;
    const QList<QWebEngineScript> scripts = old->scripts().toList();
    old->setWebChannel(nullptr);
    page_ = make_page();
    for (const QWebEngineScript& script : scripts) page_->scripts().insert(script);
    if (renewed_) renewed_(*page_);
    old->deleteLater();
    page_->set_own_page(url_);
    page_->load(url_);
}

void WebWindow::load_page(const QString& origin) {
    const QUrl url(origin + QString::fromStdString(config_.url));
    url_ = url;
    page_->set_own_page(url);
    page_->load(url);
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
    if (isVisible()) move_to(area.topLeft());
    if (auto hook = std::exchange(first_resize_, nullptr)) hook();
}

void WebWindow::move_to(QPoint top_left) {
    intended_ = top_left;
    move(top_left);
}

void WebWindow::move_own_area(QPoint top_left) {
    if (!has_room_) {
        move_to(top_left);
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
        return platform::AreaRect{static_cast<double>(r.x()), static_cast<double>(r.y()),
                                  static_cast<double>(r.width()), static_cast<double>(r.height())};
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
    move_to(target.topLeft());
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
    apply_stacking(on, on && x11::window_manager());
}

void WebWindow::set_over_full_screen(bool on) {
    apply_stacking(true, on && x11::window_manager());
}

void WebWindow::apply_stacking(bool on_top, bool bypass) {
    if (always_on_top() == on_top && windowFlags().testFlag(Qt::X11BypassWindowManagerHint) == bypass) return;
    const bool was_visible = isVisible();
    const QRect area = own_area();
    config_.always_on_top = on_top;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on_top);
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
        if (QWindow* handle = windowHandle(); handle && handle->startSystemMove()) moved_by_user_ = true;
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
            } else if (const QPoint to = QCursor::pos() - drag_offset_; to != geometry().topLeft()) {
                moved_by_user_ = true;
                move_to(to);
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
            move_to(kept.topLeft());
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
    // A window where we did not put it was moved by the user (a window manager's move, a tool): it stays.
    // A window manager placing a window it has just mapped is no user.
    if (!placing_ && intended_ && isVisible() && (pos() - *intended_).manhattanLength() > 2) {
        if (shown_.isValid() && shown_.elapsed() < kMapPlacementMs) {
            intended_ = pos();
        } else {
            moved_by_user_ = true;
        }
    }
    // Moved by someone else (a drag): the space around the pet changed, the page may lay out anew.
    if (!placing_) {
        emit_room();
        if (config_.label == "pet") settle_later();
    }
    const double dpr = devicePixelRatioF();
    const QPoint p = has_room_ ? own_area().topLeft() : frameGeometry().topLeft();
    events_(config_.label, "window-moved",
            "{\"x\":" + std::to_string(std::lround(p.x() * dpr)) +
                ",\"y\":" + std::to_string(std::lround(p.y() * dpr)) + "}");
}

void WebWindow::showEvent(QShowEvent* event) {
    QWebEngineView::showEvent(event);
    shown_.start();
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

}  // namespace kestro::qt
