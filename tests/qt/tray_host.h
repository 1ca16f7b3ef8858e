#pragma once

// A real tray host (trayer) on the test's display, and the way GUI test
// processes leave: shut down, then _exit once the results are written, as the
// program does, so no exit handler runs while the engine still draws.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "qt/shell_fixture.h"

namespace kestro::qt {

inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Starts trayer at the top right of the screen; usable as a suite-wide
// environment or started by a test itself.
class TrayHost : public ::testing::Environment {
public:
    void SetUp() override {
        qapp();
        host_.setProgram("trayer");
        host_.setArguments(
            {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200", "--height", "24"});
        host_.start();
        ASSERT_TRUE(host_.waitForStarted(5000)) << "trayer did not start";
        ASSERT_TRUE(spin_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "no system tray on this display";
    }
    void TearDown() override {
        host_.kill();
        host_.waitForFinished(2000);
    }

private:
    QProcess host_;
};

[[noreturn]] inline void leave_like_the_program(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace kestro::qt
