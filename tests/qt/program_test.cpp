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

#include "qt/program_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kestro::testing::Program;
using kestro::testing::wait_for_output;

// Qt allows one application object in a process, so the tests share the static one that the helper
// makes on the first call. QProcess and the network request below rely on it.
QCoreApplication& qapp() {
    return kestro::testing::process_qapp();
}

// Port 0 lets the system pick an unused port, which serverPort then reports. The server is
// destroyed on return, and that gives the port up so the started program can listen on it.
int free_port() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QJsonArray debug_targets(int port) {
    // A blocking fetch: the local event loop runs until the reply has finished. finished is
    // emitted for a failed request too, so the loop also ends while the program does not listen
    // yet. A body that is no JSON array gives an empty array, which lets the caller simply ask
    // again.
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
    // Both lines may arrive in one read. log keeps what was read before, so the text is still
    // found here.
    EXPECT_TRUE(wait_for_output(first, log, "monitor: ", 15000)) << log.toStdString();

    QElapsedTimer t;
    t.start();
    int pages = 0;
    while (t.elapsed() < 15000 && pages < 3) {
        // The count starts again at each poll, so pages seen in two polls do not add up to three.
        // With more than three the loop ends as well, and the comparison below fails.
        pages = 0;
        for (const auto& target : debug_targets(port)) {
            if (target.toObject().value("url").toString() == "orvika://localhost/index.html") ++pages;
        }
    }
    EXPECT_EQ(pages, 3);

    QProcess second;
    // It has the same environment and so the same folders as the first, which is how it finds the
    // running one. It must end by itself with status 0 while the first logs the hand-over.
    program.start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(wait_for_output(first, log, "single-instance: secondary launch forwarded to primary instance\n", 10000))
        << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(first.readAllStandardOutput().isEmpty());

    // The first run does not end by itself, so it is killed and waited for before its folders are
    // removed with tmp.
    first.kill();
    first.waitForFinished(10000);
}

// Starts the program, sees it come up and keep running, ends it and gives
// what it wrote on standard error until then.
QByteArray log_of_a_started_run(const Program& program) {
    QProcess p;
    program.start(p);
    EXPECT_TRUE(p.waitForStarted(5000));
    QByteArray log;
    // ASSERT_TRUE needs a function returning void, so these are EXPECT checks. A failed wait
    // therefore still reaches the kill below.
    EXPECT_TRUE(wait_for_output(p, log, "fullscreen-overlay: enabled", 30000)) << log.toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    p.kill();
    p.waitForFinished(10000);
    // Reading stops once the awaited text is seen. A line the callers count must be written before
    // that text or in the same read.
    return log;
}

TEST(Program, OnAWaylandSessionRunsThroughXWaylandAndSaysWhatTheDesktopLacks) {
    qapp();
    kestro::testing::TempDir tmp;
    Program program(tmp, 0);
    // A Wayland session whose socket is gone, beside a working X display.
    program.set("WAYLAND_DISPLAY", "kestro-test-no-such-wayland-socket");
    program.set("XDG_SESSION_TYPE", "wayland");
    // A platform inherited from the test's own environment would settle the choice that this test
    // leaves to the program.
    program.unset("QT_QPA_PLATFORM");
    const QByteArray log = log_of_a_started_run(program);
    // Counting instead of searching makes a repeated line fail as well as an absent one.
    EXPECT_EQ(log.count("display: Wayland session; running through XWayland (xcb)"), 1) << log.toStdString();
    // No tray host on this display: one line says so.
    EXPECT_EQ(log.count("tray: no system tray available"), 1) << log.toStdString();
}

TEST(Program, ALaunchWithoutARuntimeFolderIsHandedToTheProgramOfASessionThatHasOne) {
    qapp();
    kestro::testing::TempDir tmp;
    Program session(tmp, 0);
    QProcess first;
    session.start(first);
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray log;
    ASSERT_TRUE(wait_for_output(first, log, "fullscreen-overlay: enabled", 30000)) << log.toStdString();
    // A first launch has nobody to hand over to and says nothing about it, so the line awaited
    // further down can only come from the second launch.
    EXPECT_FALSE(log.contains("single-instance:")) << log.toStdString();

    // The same user from a su shell or cron: the same folders, no XDG_RUNTIME_DIR.
    Program bare(tmp, 0);
    // Built on the same tmp, it shares home, data, config and cache with the first. The one
    // difference is the missing runtime folder, so the two have to meet through another folder.
    bare.unset("XDG_RUNTIME_DIR");
    QProcess second;
    bare.start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray said = second.readAllStandardError();
    EXPECT_FALSE(said.contains("single-instance:")) << said.toStdString();
    EXPECT_TRUE(wait_for_output(first, log, "single-instance: secondary launch forwarded to primary instance\n", 10000))
        << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

// Starts the program, which should end by itself at once, and gives its exit
// status and its standard error, which holds one line.
std::pair<int, QByteArray> run_to_its_end(const Program& program, const QStringList& args = {}) {
    QProcess p;
    program.start(p, args);
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    const QByteArray err = p.readAllStandardError();
    // One newline means exactly one finished line: text without a line end counts 0 and two lines
    // count 2.
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    return {p.exitCode(), err};
}

TEST(Program, WithoutADisplayEndsWithOneLineSayingWhatToSet) {
    qapp();
    for (const QStringList& args : {QStringList{}, QStringList{"--show", "now"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        kestro::testing::TempDir tmp;
        Program program(tmp, 0);
        // The constructor copies the environment of the test itself, so the display it runs on has
        // to be taken out by name. Each argument list gets new folders, so nothing carries over
        // from the run before.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) program.unset(name);
        const auto [code, err] = run_to_its_end(program, args);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(err.startsWith("display: no display found; set DISPLAY")) << err.toStdString();
    }
}

TEST(Program, AsRootWithTheSandboxOnEndsWithOneLineOfItsOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    qapp();
    kestro::testing::TempDir tmp;
    Program program(tmp, 0);
    // The constructor sets this variable for each Program, so it is removed to have the sandbox
    // on. Engine flags inherited from the test's environment could change that again and go too.
    program.unset("QTWEBENGINE_DISABLE_SANDBOX");
    program.unset("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto [code, err] = run_to_its_end(program);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(err.contains("sandbox cannot run as root")) << err.toStdString();
    EXPECT_TRUE(err.contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << err.toStdString();
}

}  // namespace
