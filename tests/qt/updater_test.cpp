// Self-update against a feed on loopback: only a package signed by the key
// setting, as the version the feed offers, replaces the program file.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fstream>
#include <map>

#include "qt/shell_fixture.h"
#include "qt/updater_plugin.h"
#include "shell/update_feed.h"
#include "support/minisign_signer.h"

namespace kestro::qt {
namespace {

// How a hostile server answers a path: without end, a byte at a time, by
// sending the client elsewhere, or back to the same path.
enum class Answering { Endless, Trickle, RedirectOffThisMachine, RedirectLoop };

// Answers GET requests from a fixed table of paths.
class TinyHttp {
public:
    // Port 0 lets the system pick a free port, which base() then reports. Connections are served
    // from the Qt event loop, so an answer goes out only while the test's thread is processing
    // events.
    TinyHttp() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // The socket frees itself once the connection ends, and the handlers and timer
                // tied to it go with it.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in pieces, so the bytes are gathered per socket until
                    // the blank line that ends the headers. A GET carries no body, so the request
                    // is complete at that point.
                    buffer_[s] += s->readAll();
                    if (!buffer_[s].contains("\r\n\r\n")) return;
                    ++requests;
                    // The second word of the request line is the path: "GET /pkg HTTP/1.1" gives
                    // "/pkg".
                    const QByteArray path = buffer_[s].split(' ').value(1);
                    buffer_.erase(s);
                    // This table is looked up before `files`, so answer_with() overrides a path
                    // that publish() has already filled.
                    if (auto hostile = hostile_.find(path.toStdString()); hostile != hostile_.end()) {
                        answer(s, hostile->second, path);
                        return;
                    }
                    auto it = files.find(path.toStdString());
                    const QByteArray body = it == files.end() ? QByteArray() : QByteArray::fromStdString(it->second);
                    s->write((it == files.end() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                             QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the queued bytes have been written, so the answer is not
                    // cut short.
                    s->disconnectFromHost();
                });
            }
        });
    }
    [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }

    // Holds for every later request to the path until forget() is called.
    void answer_with(const std::string& path, Answering how) { hostile_[path] = how; }
    // `requests` is left running on purpose of the totals: a test that calls this between cases
    // counts requests over all of them.
    void forget() {
        files.clear();
        hostile_.clear();
        sent = 0;
    }

    std::map<std::string, std::string> files;
    int requests = 0;
    qint64 sent = 0;  // body bytes the hostile answers got out before the client hung up

private:
    void answer(QTcpSocket* s, Answering how, const QByteArray& path) {
        switch (how) {
            case Answering::RedirectLoop:
                // Points back at the path just asked for, so each redirect the client follows
                // comes in as one more counted request.
                s->write("HTTP/1.1 302 Found\r\nLocation: " + QByteArray::fromStdString(base()) + path +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
                return;
            case Answering::RedirectOffThisMachine:
                // Names under .invalid are reserved and do not resolve, so no real server can be
                // reached even if the client follows this.
                s->write(
                    "HTTP/1.1 302 Found\r\nLocation: http://updates.example.invalid/pkg\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
                return;
            case Answering::Endless: {
                // No length: the body ends only when the client hangs up.
                s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                // Refills the socket each time some bytes have left, and holds off while more than
                // 1 MiB is queued, so a client that stops reading does not make the queue grow
                // without limit. `sent` counts a chunk when it is queued, so it can run ahead of
                // what the client has received.
                const auto more = [this, s] {
                    if (s->state() != QAbstractSocket::ConnectedState || s->bytesToWrite() > (1 << 20)) return;
                    const QByteArray chunk(256 << 10, 'x');
                    s->write(chunk);
                    sent += chunk.size();
                };
                QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
                more();
                return;
            }
            case Answering::Trickle: {
                // Promises 100000 bytes and delivers about ten a second, which would take nearly
                // three hours, so the client has to be the one to give up.
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
                // The socket owns the timer, so the trickle stops when the socket is deleted.
                auto* timer = new QTimer(s);
                QObject::connect(timer, &QTimer::timeout, s, [this, s] {
                    s->write("{");
                    ++sent;
                });
                timer->start(100);
                return;
            }
        }
    }

    std::map<std::string, Answering> hostile_;
    QTcpServer server_;
    // Requests still being received; an entry is dropped as soon as its headers are complete.
    std::map<QTcpSocket*, QByteArray> buffer_;
};

// Runs the shell with its feed on a local TinyHttp and signer_'s public key in the manifest. The
// usual course of a test is publish(), then a check from the social page, then an install with the
// resource id the check returned. Derived fixtures call this adjust() and change one setting
// around it.
class UpdaterTest : public ShellTest {
protected:
    void adjust(shell::Manifest& m, AppPaths& paths) override {
        // The application object has to exist before TinyHttp, whose sockets and timers depend on
        // its event loop.
        qapp();
        http_ = std::make_unique<TinyHttp>();
        m.updater.endpoints = {http_->base() + "/releases/latest.json"};
        m.updater.pubkey = testing::b64(signer_.pub_file());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // anything reads it.
        std::ofstream(paths.program) << "old program";
    }

    void TearDown() override {
        // The bounds live outside the fixture, so narrowed ones would carry over into the next
        // test in this process.
        set_update_bounds({});
        ShellTest::TearDown();
    }

    // Serves the package at /pkg and a feed that offers it for this machine's target. An empty
    // `url` means that same /pkg; another value changes only what the feed says. The arguments go
    // into the JSON as they are, so they must not need escaping.
    void publish(const std::string& package, const std::string& signature, const std::string& version = "9.0.0",
                 const std::string& url = "") {
        http_->files["/pkg"] = package;
        http_->files["/releases/latest.json"] =
            R"({"version":")" + version + R"(","notes":"new","pub_date":"2026-12-01T00:00:00Z","platforms":{")" +
            shell_target() + R"(":{"url":")" + (url.empty() ? http_->base() + "/pkg" : url) + R"(","signature":")" +
            signature + R"("}}})";
    }

    // The resource id a successful check answered.
    static std::string rid_of(const Answer& check) {
        // The six characters of "rid": are skipped and the digits after them taken, so "rid":12}
        // gives 12.
        const size_t at = check.value.find("\"rid\":") + 6;
        return check.value.substr(at, check.value.find_first_not_of("0123456789", at) - at);
    }

    // Files beside the program other than the program itself: what a failed download left behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        // The trailing dot in the prefix keeps a file named just "program" out of the list.
        for (const auto& e : fs::directory_iterator(app_->paths().program.parent_path()))
            if (e.path().filename().string().starts_with("program.")) out.push_back(e.path().filename().string());
        return out;
    }

    static std::string shell_target() { return shell::update_target(); }

    // Reads the file byte for byte; a file that cannot be opened gives an empty string.
    std::string program_text() const {
        std::ifstream in(app_->paths().program);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    testing::Signer signer_;
    std::unique_ptr<TinyHttp> http_;
};

TEST_F(UpdaterTest, InstallsASignedPackageAndReportsProgress) {
    // The version stands in the signature's comment behind another tab-separated field, so the
    // updater has to pick it out from among several.
    publish("new program", testing::b64(signer_.sig_file("new program", "timestamp:1\tversion:9.0.0")));
    Answer check = call("social", "plugin:updater|check");
    ASSERT_TRUE(check.ok) << check.value;
    EXPECT_NE(check.value.find("\"currentVersion\":\"" KESTRO_VERSION "\""), std::string::npos) << check.value;
    EXPECT_NE(check.value.find("\"version\":\"9.0.0\""), std::string::npos);
    const std::string rid = check.value.substr(check.value.find("\"rid\":") + 6, 1);

    Answer installed = call("social", "plugin:updater|download_and_install", "{\"rid\":" + rid + "}");
    ASSERT_TRUE(installed.ok) << installed.value;
    EXPECT_EQ(program_text(), "new program");
    EXPECT_TRUE(
        wait_until(page("social"), "events.some(e => e[0] === 'updater-progress' && e[1].event === 'Started')"));
    EXPECT_TRUE(
        js(page("social"), "events.some(e => e[0] === 'updater-progress' && e[1].event === 'Finished')").toBool());
    // Progress goes to the page that asked for the install, not to the others.
    EXPECT_FALSE(js(page("pet"), "events.some(e => e[0] === 'updater-progress')").toBool());
    EXPECT_TRUE(js(page("social"), "window.__KESTRO_UPDATES_OFF__ === undefined").toBool());
}

TEST_F(UpdaterTest, RefusesAPackageTheKeyDidNotSignOrSignedAsAnotherVersion) {
    testing::Signer stranger;
    // With the same key id the stranger's signature cannot be turned away for naming another key;
    // the signature check itself has to fail.
    stranger.id = signer_.id;
    struct Case {
        const char* name;
        std::string signature;
        std::string error;
    };
    // Each case has one thing wrong: the first names the offered version but uses the wrong key,
    // the second uses the right key but names 0.4.4 where the feed offers 9.0.0.
    const Case cases[] = {
        {"another key", testing::b64(stranger.sig_file("old program", "version:9.0.0")),
         "the update's signature is not valid: signature does not match the data"},
        // An old, validly signed package cannot be passed off as the new version.
        {"an old release", testing::b64(signer_.sig_file("old program", "version:0.4.4")),
         "the update is signed as version 0.4.4, but the feed offers 9.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("old program", c.signature);
        // adjust() wrote "old program", the same text as this package, so a wrongful install would
        // go unnoticed without a different text here.
        std::ofstream(app_->paths().program) << "current program";
        Answer check = call("social", "plugin:updater|check");
        // The check succeeds in both cases, because the signature is judged only at install.
        ASSERT_TRUE(check.ok) << check.value;
        const size_t at = check.value.find("\"rid\":") + 6;
        const std::string rid = check.value.substr(at, check.value.find_first_not_of("0123456789", at) - at);

        Answer installed = call("social", "plugin:updater|download_and_install", "{\"rid\":" + rid + "}");
        EXPECT_FALSE(installed.ok);
        EXPECT_EQ(installed.value, "\"" + c.error + "\"");
        EXPECT_EQ(program_text(), "current program");
    }
}

// A feed without the key that signs it is no feed: updates are off.
class UpdatesOffTest : public UpdaterTest {
protected:
    void adjust(shell::Manifest& m, AppPaths& paths) override {
        UpdaterTest::adjust(m, paths);
        // The endpoint stays set, so the missing key alone is what turns updates off.
        m.updater.pubkey.clear();
    }
};

TEST_F(UpdatesOffTest, TheCheckSaysSoWithoutARequestAndThePagesKnowBeforeTheyRun) {
    publish("new program", testing::b64(signer_.sig_file("new program")));
    Answer check = call("social", "plugin:updater|check");
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.value, "\"updates are not set up in this build\"");
    // The feed is published and reachable, so a count of zero shows the refusal came before any
    // network use.
    EXPECT_EQ(http_->requests, 0);
    for (const char* label : {"pet", "social", "tasks"}) {
        EXPECT_TRUE(js(page(label), "window.__KESTRO_UPDATES_OFF__ === true").toBool()) << label;
    }
}

// A copy under /usr is the package manager's to update.
class SystemCopyTest : public UpdaterTest {
protected:
    void adjust(shell::Manifest& m, AppPaths& paths) override {
        UpdaterTest::adjust(m, paths);
        // Set after the base adjust(), which writes the program file: the write goes to the
        // original path and nothing is created under /usr.
        paths.program = "/usr/lib/kestro-test-not-installed/kestro";
    }
};

TEST_F(SystemCopyTest, ThePagesKnowBeforeTheyRunAndTheCheckAsksForNothing) {
    publish("new program", testing::b64(signer_.sig_file("new program", "version:9.0.0")));
    for (const char* label : {"pet", "social", "tasks"}) {
        EXPECT_TRUE(js(page(label), "window.__KESTRO_UPDATES_BY_SYSTEM__ === true").toBool()) << label;
        // The two flags are separate: a system copy reports who updates it and does not also claim
        // that updates are off.
        EXPECT_TRUE(js(page(label), "window.__KESTRO_UPDATES_OFF__ === undefined").toBool()) << label;
    }
    Answer check = call("social", "plugin:updater|check");
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.value,
              "\"updates come from the system's package manager: "
              "/usr/lib/kestro-test-not-installed/kestro lies under /usr\"");
    EXPECT_EQ(http_->requests, 0);
}

class ProgramFolderTest : public UpdaterTest {
protected:
    void adjust(shell::Manifest& m, AppPaths& paths) override {
        // Set before the base adjust(), the reverse of SystemCopyTest, because the program file
        // must be written into this folder. The folder is the test's own, so it can be removed
        // later.
        paths.program = paths.temp / "bin" / "kestro";
        fs::create_directories(paths.program.parent_path());
        UpdaterTest::adjust(m, paths);
    }
};

TEST_F(ProgramFolderTest, NothingIsDownloadedThatCouldNotReplaceTheProgram) {
    publish("new program", testing::b64(signer_.sig_file("new program", "version:9.0.0")));
    Answer check = call("social", "plugin:updater|check");
    ASSERT_TRUE(check.ok) << check.value;
    // The one request is the feed. The count must still be 1 after the install attempt, which
    // shows that the folder is tested before the package is fetched.
    EXPECT_EQ(http_->requests, 1);
    const std::string rid = check.value.substr(check.value.find("\"rid\":") + 6, 1);

    // The program went away (or became read-only) since the check.
    fs::remove_all(app_->paths().program.parent_path());
    Answer installed = call("social", "plugin:updater|download_and_install", "{\"rid\":" + rid + "}");
    EXPECT_FALSE(installed.ok);
    EXPECT_EQ(installed.value, "\"updates come from the system's package manager: " + app_->paths().program.string() +
                                   " is not writable by this user\"");
    EXPECT_EQ(http_->requests, 1) << "the package was not fetched";
}

TEST_F(UpdaterTest, AHostileFeedEndsTheCheckWithItsErrorBeforeMemoryOrTimeRunOut) {
    shell::UpdateBounds narrow;
    // Keeps the trickle case short: it ends after 1.5 seconds.
    narrow.feed_deadline = std::chrono::milliseconds(1500);
    set_update_bounds(narrow);
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string error;
    };
    const Case cases[] = {
        {"a body without end", [&] { http_->answer_with("/releases/latest.json", Answering::Endless); },
         "update check failed: the answer is larger than 1 MiB"},
        // A byte every 100 ms would keep a timeout that restarts with each byte waiting for ever.
        {"a byte at a time", [&] { http_->answer_with("/releases/latest.json", Answering::Trickle); },
         "update check failed: no complete answer within 1500 ms"},
        {"a redirect to itself", [&] { http_->answer_with("/releases/latest.json", Answering::RedirectLoop); },
         "update check failed: too many redirects (more than 10)"},
        {"a version of 10 KB", [&] { publish("p", "s", "1.0.0-" + std::string(10000, 'a')); },
         "the update feed's version is longer than 64 characters"},
        {"a package on this machine's disk", [&] { publish("p", "s", "9.0.0", "file:///etc/passwd"); },
         "the update package must be an https:// address: file:///etc/passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before serve(), or it would wipe the answer just set up. It also resets
        // `sent`, so the limit below applies to each case alone.
        http_->forget();
        c.serve();
        Answer check = call("social", "plugin:updater|check");
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.value, "\"" + c.error + "\"");
        // The client stopped reading at its cap; what the server got out is socket buffers, not the body.
        EXPECT_LT(http_->sent, 32 << 20);
    }
    // The loop costs 11 requests, the first and ten followed redirects. The other four cases cost
    // one each, for the feed alone, which makes 15.
    EXPECT_EQ(http_->requests, 3 + 11 + 1) << "the loop was followed 10 times, the file: package not fetched";
}

TEST_F(UpdaterTest, AHostilePackageServerEndsTheDownloadWithItsErrorAndLeavesNoFile) {
    struct Case {
        const char* name;
        Answering how;
        uint64_t min_bytes_per_second;
        std::string error;
        std::string error_end = {};  // when set, `error` is how the text starts and this how it ends
    };
    // The trickle server sends a byte every 100 ms.
    const Case cases[] = {
        {"a package without end", Answering::Endless, 1024, "update download failed: the answer is larger than 4 MiB"},
        {"a byte at a time", Answering::Trickle, 1024,
         "update download failed: slower than 1 KiB/s: ", " bytes in 500 ms"},
        {"a trickle faster than the least rate", Answering::Trickle, 4,
         "update download failed: no complete answer within 1500 ms"},
        {"sent off this machine over plain http", Answering::RedirectOffThisMachine, 1024,
         "update download failed: the update package must be an https:// address: "
         "http://updates.example.invalid/pkg"},
        {"sent back to itself", Answering::RedirectLoop, 1024,
         "update download failed: too many redirects (more than 10)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::UpdateBounds narrow;
        narrow.package_bytes = 4 << 20;
        narrow.package_deadline = std::chrono::milliseconds(1500);
        narrow.package_stall_window = std::chrono::milliseconds(500);
        narrow.package_min_bytes_per_second = c.min_bytes_per_second;
        set_update_bounds(narrow);
        http_->forget();
        publish("unused", testing::b64(signer_.sig_file("new program", "version:9.0.0")));
        // Comes after publish() and replaces only the package's answer. The feed stays well
        // formed, so the check succeeds and the failure falls in the download.
        http_->answer_with("/pkg", c.how);
        Answer check = call("social", "plugin:updater|check");
        ASSERT_TRUE(check.ok) << check.value;

        Answer installed = call("social", "plugin:updater|download_and_install", "{\"rid\":" + rid_of(check) + "}");
        EXPECT_FALSE(installed.ok);
        if (c.error_end.empty()) {
            EXPECT_EQ(installed.value, "\"" + c.error + "\"");
        } else {
            EXPECT_TRUE(installed.value.starts_with("\"" + c.error) && installed.value.ends_with(c.error_end + "\""))
                << installed.value;
        }
        // Allows 32 MiB against a package cap of 4 MiB, leaving room for data queued in socket
        // buffers on both sides.
        EXPECT_LT(http_->sent, 32 << 20);
        EXPECT_EQ(program_text(), "old program");
        // A download that breaks off must also remove its partial file from beside the program.
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

class PlainHttpFeedTest : public UpdaterTest {
protected:
    void adjust(shell::Manifest& m, AppPaths& paths) override {
        UpdaterTest::adjust(m, paths);
        // Only the host differs in kind from the other tests: their feed is plain http as well,
        // but on loopback, where it is accepted.
        m.updater.endpoints = {"http://updates.example.invalid/releases/latest.json"};
    }
};

TEST_F(PlainHttpFeedTest, AFeedOffThisMachineIsReadOverHttpsOnly) {
    Answer check = call("social", "plugin:updater|check");
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.value,
              "\"the update feed must be an https:// address: http://updates.example.invalid/releases/latest.json\"");
}

}  // namespace
}  // namespace kestro::qt
