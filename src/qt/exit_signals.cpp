/*
 * Carries a termination signal from its handler to the Qt event loop: the handler writes a byte to
 * one end of a socket pair, and a notifier on the other end reads it and calls on_signal. The
 * handler and note_exit_started set the same atomic flag.
 */
#include "qt/exit_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace kestro::qt {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read on the UI thread: a handler may do little more than write a byte.
int g_wake[2] = {-1, -1};
std::atomic<bool> g_exiting{false};

void on_exit_signal(int signal) {
    // Sets the flag and reads its old value in one step. With the flag already set, SIGTERM (15)
    // ends the process with status 143; _exit runs no destructors and may be called in a handler.
    if (g_exiting.exchange(true)) ::_exit(128 + signal);
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(g_wake[1], &byte, 1);
}

}  // namespace

void note_exit_started() {
    g_exiting = true;
}

void install_exit_signals(QObject* parent, std::function<void()> on_signal) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_wake) != 0) {
        std::perror("signals: no wake-up socket; SIGTERM and SIGHUP end the program without saving");
        return;
    }
    ::fcntl(g_wake[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [on_signal = std::move(on_signal)] {
        char byte = 0;
        if (::read(g_wake[0], &byte, 1) == 1) on_signal();
    });
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace kestro::qt
