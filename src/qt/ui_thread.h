#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <optional>
#include <type_traits>
#include <utility>

namespace kestro::qt {

[[nodiscard]] inline bool on_ui_thread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs f on the UI thread and waits for its result; inline when already there.
// Only for calls that come from helper threads, which the UI thread never
// waits for.
template <class F>
auto run_on_ui_blocking(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_ui_thread() || !QCoreApplication::instance()) return f();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        std::optional<R> out;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { out.emplace(f()); }, Qt::BlockingQueuedConnection);
        return std::move(*out);
    }
}

// Queues f to the UI thread; never waits.
template <class F>
void post_to_ui(F&& f) {
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::QueuedConnection);
    }
}

}  // namespace kestro::qt
