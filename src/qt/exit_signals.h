#pragma once

// SIGTERM (a service manager), SIGHUP (the end of a session) and SIGINT end the program the way
// Quit in the tray does. A signal that comes while an end is under way, however it began, ends
// the process at once.

#include <QObject>

#include <functional>

namespace kestro::qt {

// From now on the signals call on_signal on the UI thread (once per signal). Call once, with the
// application object made.
void install_exit_signals(QObject* parent, std::function<void()> on_signal);

// An end is under way: the next signal leaves without waiting for it.
void note_exit_started();

}  // namespace kestro::qt
