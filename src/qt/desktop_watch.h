#pragma once

// Tells when the desktop around the pet changed: a monitor added, removed or resized, a panel mapped, moved
// or gone, the work area changed, a StatusNotifier host come or gone. Bursts of changes come as one call,
// once they have stopped for a moment.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

#include <functional>

class QScreen;

namespace kestro::qt {

class DesktopWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopWatch)

public:
    // `changed` runs on the UI thread.
    DesktopWatch(std::function<void()> changed, QObject* parent);
    ~DesktopWatch() override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    void watch_screen(QScreen* screen);
    void soon();

    std::function<void()> changed_;
    QTimer quiet_;
};

}  // namespace kestro::qt
