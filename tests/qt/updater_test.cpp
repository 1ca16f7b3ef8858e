// Self-update against a feed on loopback: only a package signed by the key
// setting, as the version the feed offers, replaces the program file.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <fstream>
#include <map>

#include "qt/shell_fixture.h"
#include "shell/update_feed.h"
#include "support/minisign_signer.h"

namespace kestro::qt {
namespace {

// Answers GET requests from a fixed table of paths.
class TinyHttp {
public:
    TinyHttp() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffer_[s] += s->readAll();
                    if (!buffer_[s].contains("\r\n\r\n")) return;
                    ++requests;
                    const QByteArray path = buffer_[s].split(' ').value(1);
                    auto it = files.find(path.toStdString());
                    const QByteArray body = it == files.end() ? QByteArray() : QByteArray::fromStdString(it->second);
                    s->write((it == files.end() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                             QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }

    std::map<std::string, std::string> files;
    int requests = 0;

private:
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffer_;
};

class UpdaterTest : public ShellTest {
protected:
    void adjust(shell::Manifest& m, AppPaths& paths) override {
        qapp();
        http_ = std::make_unique<TinyHttp>();
        m.updater.endpoints = {http_->base() + "/releases/latest.json"};
        m.updater.pubkey = testing::b64(signer_.pub_file());
        std::ofstream(paths.program) << "old program";
    }

    void publish(const std::string& package, const std::string& signature) {
        http_->files["/pkg"] = package;
        http_->files["/releases/latest.json"] =
            R"({"version":"9.0.0","notes":"new","pub_date":"2026-12-01T00:00:00Z","platforms":{")" + shell_target() +
            R"(":{"url":")" + http_->base() + R"(/pkg","signature":")" + signature + R"("}}})";
    }

    static std::string shell_target() { return shell::update_target(); }

    std::string program_text() const {
        std::ifstream in(app_->paths().program);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    testing::Signer signer_;
    std::unique_ptr<TinyHttp> http_;
};

TEST_F(UpdaterTest, InstallsASignedPackageAndReportsProgress) {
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
    EXPECT_FALSE(js(page("pet"), "events.some(e => e[0] === 'updater-progress')").toBool());
    EXPECT_TRUE(js(page("social"), "window.__KESTRO_UPDATES_OFF__ === undefined").toBool());
}

TEST_F(UpdaterTest, RefusesAPackageTheKeyDidNotSignOrSignedAsAnotherVersion) {
    testing::Signer stranger;
    stranger.id = signer_.id;
    struct Case {
        const char* name;
        std::string signature;
        std::string error;
    };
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
        std::ofstream(app_->paths().program) << "current program";
        Answer check = call("social", "plugin:updater|check");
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
        m.updater.pubkey.clear();
    }
};

TEST_F(UpdatesOffTest, TheCheckSaysSoWithoutARequestAndThePagesKnowBeforeTheyRun) {
    publish("new program", testing::b64(signer_.sig_file("new program")));
    Answer check = call("social", "plugin:updater|check");
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.value, "\"updates are not set up in this build\"");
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
        paths.program = "/usr/lib/kestro-test-not-installed/kestro";
    }
};

TEST_F(SystemCopyTest, ThePagesKnowBeforeTheyRunAndTheCheckAsksForNothing) {
    publish("new program", testing::b64(signer_.sig_file("new program", "version:9.0.0")));
    for (const char* label : {"pet", "social", "tasks"}) {
        EXPECT_TRUE(js(page(label), "window.__KESTRO_UPDATES_BY_SYSTEM__ === true").toBool()) << label;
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
        paths.program = paths.temp / "bin" / "kestro";
        fs::create_directories(paths.program.parent_path());
        UpdaterTest::adjust(m, paths);
    }
};

TEST_F(ProgramFolderTest, NothingIsDownloadedThatCouldNotReplaceTheProgram) {
    publish("new program", testing::b64(signer_.sig_file("new program", "version:9.0.0")));
    Answer check = call("social", "plugin:updater|check");
    ASSERT_TRUE(check.ok) << check.value;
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

class PlainHttpFeedTest : public UpdaterTest {
protected:
    void adjust(shell::Manifest& m, AppPaths& paths) override {
        UpdaterTest::adjust(m, paths);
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
