// The real program under a display, in temporary home and data folders.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>

#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

QCoreApplication& qapp() {
    static int argc = 1;
    static char name[] = "program_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class Program {
public:
    Program(const kestro::testing::TempDir& tmp, int debug_port) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto dir = [&](const char* name) {
            fs::create_directories(tmp.path() / name);
            fs::permissions(tmp.path() / name, fs::perms::owner_all);
            return QString::fromStdString((tmp.path() / name).string());
        };
        env.insert("HOME", dir("home"));
        env.insert("XDG_DATA_HOME", dir("data"));
        env.insert("XDG_CONFIG_HOME", dir("config"));
        env.insert("XDG_CACHE_HOME", dir("cache"));
        env.insert("XDG_RUNTIME_DIR", dir("run"));
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (debug_port > 0) env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString::number(debug_port));
        env_ = env;
    }

    void set(const QString& name, const QString& value) { env_.insert(name, value); }
    void unset(const QString& name) { env_.remove(name); }

    void start(QProcess& p) const {
        p.setProcessEnvironment(env_);
        p.setProgram(QString(KESTRO_BINARY_DIR) + "/kestro");
        p.start();
    }

private:
    QProcessEnvironment env_;
};

bool wait_for_output(QProcess& p, QByteArray& seen, const QByteArray& text, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout_ms) {
        p.waitForReadyRead(100);
        seen += p.readAllStandardError();
        if (seen.contains(text)) return true;
        if (p.state() == QProcess::NotRunning) return false;
    }
    return false;
}

int free_port() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QJsonArray debug_targets(int port) {
    QNetworkAccessManager net;
    QNetworkReply* reply = net.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/json/list").arg(port))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const auto doc = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return doc.array();
}

TEST(Program, StartsWithThreePagesAndHandsASecondLaunchToTheFirst) {
    qapp();
    kestro::testing::TempDir tmp;
    const int port = free_port();
    Program program(tmp, port);

    QProcess first;
    program.start(first);
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray log;
    ASSERT_TRUE(wait_for_output(first, log, "fullscreen-overlay: enabled", 30000)) << log.toStdString();
    EXPECT_TRUE(wait_for_output(first, log, "monitor: ", 15000)) << log.toStdString();

    QElapsedTimer t;
    t.start();
    int pages = 0;
    while (t.elapsed() < 15000 && pages < 3) {
        pages = 0;
        for (const auto& target : debug_targets(port)) {
            if (target.toObject().value("url").toString() == "orvika://localhost/index.html") ++pages;
        }
    }
    EXPECT_EQ(pages, 3);

    QProcess second;
    program.start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(wait_for_output(first, log, "single-instance: secondary launch forwarded to primary instance\n", 10000))
        << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(first.readAllStandardOutput().isEmpty());

    first.kill();
    first.waitForFinished(10000);
}

TEST(Program, OnAWaylandSessionRunsThroughXWaylandAndSaysWhatTheDesktopLacks) {
    qapp();
    kestro::testing::TempDir tmp;
    Program program(tmp, 0);
    // A Wayland session whose socket is gone, beside a working X display.
    program.set("WAYLAND_DISPLAY", "kestro-test-no-such-wayland-socket");
    program.set("XDG_SESSION_TYPE", "wayland");
    program.unset("QT_QPA_PLATFORM");
    QProcess p;
    program.start(p);
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray log;
    ASSERT_TRUE(wait_for_output(p, log, "fullscreen-overlay: enabled", 30000)) << log.toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_EQ(log.count("display: Wayland session; running through XWayland (xcb)"), 1) << log.toStdString();
    // No tray host on this display: one line says so.
    EXPECT_EQ(log.count("tray: no system tray available"), 1) << log.toStdString();
    p.kill();
    p.waitForFinished(10000);
}

TEST(Program, AsRootWithTheSandboxOnEndsWithOneLineOfItsOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    qapp();
    kestro::testing::TempDir tmp;
    Program program(tmp, 0);
    program.unset("QTWEBENGINE_DISABLE_SANDBOX");
    program.unset("QTWEBENGINE_CHROMIUM_FLAGS");
    QProcess p;
    program.start(p);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0);
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("sandbox cannot run as root")) << err.toStdString();
    EXPECT_TRUE(err.contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << err.toStdString();
}

}  // namespace
