#include "qt/desktop_watch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QScreen>

#include "qt/screens.h"
#include "qt/x11_desktop.h"

#if __has_include(<xcb/xcb.h>)
#define KESTRO_XCB_EVENTS 1
#include <xcb/xcb.h>
#endif

namespace kestro::qt {

namespace {

// Long enough for a panel's map, move and strut to come as one change; short enough to follow at once.
constexpr int kQuietMs = 300;

}  // namespace

DesktopWatch::DesktopWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        forget_cached_strips();
        // A window system that set its own interest in the root window anew would drop ours.
        x11::watch_root_windows();
        if (changed_) changed_();
    });
    for (QScreen* s : QGuiApplication::screens()) watch_screen(s);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watch_screen(s);
        soon();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { soon(); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { soon(); });
    // A StatusNotifier host that restarts, maybe on another monitor or edge, registers its names again.
    auto* hosts = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifier*"), QDBusConnection::sessionBus(),
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(hosts, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { soon(); });
    x11::watch_root_windows();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DesktopWatch::~DesktopWatch() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

void DesktopWatch::watch_screen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { soon(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { soon(); });
}

void DesktopWatch::soon() {
    quiet_.start();
}

bool DesktopWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
#ifdef KESTRO_XCB_EVENTS
    if (type != "xcb_generic_event_t" || !message) return false;
    switch (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) {
        // Windows mapped, gone, moved or reparented (a tray icon docking), and root properties such as the
        // work area and the client list.
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_PROPERTY_NOTIFY: soon(); break;
        default: break;
    }
#else
    (void)type;
    (void)message;
#endif
    return false;
}

}  // namespace kestro::qt
