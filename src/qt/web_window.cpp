#include "qt/web_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>

#include <cmath>
#include <cstdio>

#include "qt/bridge.h"
#include "qt/scheme.h"
#include "qt/ui_thread.h"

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
    if (config_.resizable) {
        resize(size);
    } else {
        setFixedSize(size);
    }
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
    const double dpr = devicePixelRatioF();
    const QPoint p = frameGeometry().topLeft();
    events_(config_.label, "window-moved",
            "{\"x\":" + std::to_string(std::lround(p.x() * dpr)) + ",\"y\":" + std::to_string(std::lround(p.y() * dpr)) + "}");
}

void WebWindow::resizeEvent(QResizeEvent* event) {
    QWebEngineView::resizeEvent(event);
    if (!events_) return;
    const double dpr = devicePixelRatioF();
    events_(config_.label, "window-resized",
            "{\"width\":" + std::to_string(std::lround(width() * dpr)) +
                ",\"height\":" + std::to_string(std::lround(height() * dpr)) + "}");
}

platform::Monitor monitor_of(const QScreen* screen) {
    platform::Monitor m;
    const double dpr = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    m.name = screen->name().toStdString();
    m.position = {static_cast<int32_t>(std::lround(g.x() * dpr)), static_cast<int32_t>(std::lround(g.y() * dpr))};
    m.size = {static_cast<uint32_t>(std::lround(g.width() * dpr)), static_cast<uint32_t>(std::lround(g.height() * dpr))};
    m.scale_factor = dpr;
    return m;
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
        const QPoint p = window_->frameGeometry().topLeft();
        return platform::PhysicalPosition{static_cast<int32_t>(std::lround(p.x() * dpr)),
                                          static_cast<int32_t>(std::lround(p.y() * dpr))};
    });
}

Result<platform::PhysicalSize> QtWindow::outer_size() const {
    return run_on_ui_blocking([this]() -> Result<platform::PhysicalSize> {
        if (!window_) return fail(kNotFound);
        const double dpr = window_->devicePixelRatioF();
        const QSize s = window_->frameGeometry().size();
        return platform::PhysicalSize{static_cast<uint32_t>(std::lround(s.width() * dpr)),
                                      static_cast<uint32_t>(std::lround(s.height() * dpr))};
    });
}

Result<void> QtWindow::set_position(platform::PhysicalPosition position) {
    return run_on_ui_blocking([this, position]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        const double dpr = window_->devicePixelRatioF();
        window_->move(static_cast<int>(std::lround(position.x / dpr)), static_cast<int>(std::lround(position.y / dpr)));
        return {};
    });
}

Result<void> QtWindow::set_logical_position(platform::LogicalPosition position) {
    return run_on_ui_blocking([this, position]() -> Result<void> {
        if (!window_) return fail(kNotFound);
        window_->move(static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)));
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
