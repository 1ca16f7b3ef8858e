// What a page can reach besides itself: the skin files the scheme hands out,
// where a window may navigate, which folders the opener may reveal.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qt/shell_fixture.h"

namespace kestro::qt {
namespace {

// Requests are made by scripts inside the page itself, so the answers are those a real page would
// get.
class PageConfinementTest : public ShellTest {
protected:
    // Skins written below this folder are served to pages under /skins/.
    fs::path data() const { return tmp_.path() / "data"; }

    // "<status> <content type> <nosniff header>", or "error" when the request failed.
    std::string fetch(const char* label, const QString& url) {
        // The script stores its outcome in the page's calls table under this key, where result()
        // picks it up. Counting calls_ up keeps one request's answer from being taken for
        // another's.
        const QString key = "f" + QString::number(++calls_);
        js(page(label), QString(R"((() => {
            const r = new XMLHttpRequest();
            r.onload = () => { calls['%1'] = { ok: true, value: r.status + ' ' + r.getResponseHeader('Content-Type') +
                ' ' + r.getResponseHeader('X-Content-Type-Options') }; };
            r.onerror = () => { calls['%1'] = { ok: false, value: 'error' }; };
            r.open('GET', '%2');
            r.send();
        })())")
                            .arg(key, url));
        // The value is JSON text, so a string arrives with its quotes: a failed request gives
        // "error" including the quotation marks.
        return result(label, key).value;
    }

    // Runs the event loop for the whole time instead of waiting for a condition. It serves the
    // checks that nothing happened, where there is no event to wait for.
    void settle(int ms = 500) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

TEST_F(PageConfinementTest, SkinFoldersServePicturesAndJsonOnlyAndNeverADocument) {
    fs::create_directories(data() / "skins" / "mine");
    for (const char* name : {"pet.png", "evil.svg", "evil.html", "evil.js", "evil.css", "notes.txt"}) {
        // Every file gets the same SVG text, even pet.png, so the expected answers depend on the
        // file name and not on the content.
        std::ofstream(data() / "skins" / "mine" / name) << "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
    }
    std::ofstream(data() / "skins" / "mine" / "skin.json") << "{}";
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    const std::string nosniff = "nosniff";
#else
    // getResponseHeader returns null for an absent header, and joining that to a string spells
    // "null".
    const std::string nosniff = "null";  // this Qt cannot add a header to a scheme's answer
#endif
    struct Case {
        const char* url;
        std::string answer;  // empty: refused
    };
    const Case cases[] = {
        {"/skins/mine/pet.png", "200 image/png " + nosniff},
        {"/skins/mine/skin.json", "200 application/json " + nosniff},
        {"/skins/demo/skin.json", "200 application/json " + nosniff},
        {"/skins/mine/evil.svg", ""},
        {"/skins/mine/evil.html", ""},
        {"/skins/mine/evil.js", ""},
        {"/skins/mine/evil.css", ""},
        {"/skins/mine/notes.txt", ""},
        {"/skins/demo/evil.svg", ""},
        {"/skins/demo/evil.html", ""},
        {"/skins/mine/EVIL.SVG", ""},
        // Our own page assets stay as they were.
        {"/test.js", "200 text/javascript " + nosniff},
        {"/index.html", "200 text/html " + nosniff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string got = fetch("pet", c.url);
        if (c.answer.empty()) {
            // A refusal may show up as a failed request or as another status; only an answer
            // starting with 200 fails the check.
            EXPECT_FALSE(got.starts_with("\"200")) << got;
        } else {
            EXPECT_EQ(got, "\"" + c.answer + "\"");
        }
    }
}

// The marker is a property of the window's current document. If it survives, the page was never
// replaced; if it is undefined, a fresh document was loaded.
TEST_F(PageConfinementTest, AWindowStaysOnItsOwnPageAndKeepsAnswering) {
    fs::create_directories(data() / "skins" / "mine");
    std::ofstream(data() / "skins" / "mine" / "pet.png") << "png";
    const QUrl own = page("pet")->url();
    ASSERT_EQ(own.toString().toStdString(), "orvika://localhost/index.html");

    // about:blank the window cannot refuse: it is left for its own page again, which answers.
    js(page("pet"), "window.marker = 'blank'; location.href = 'about:blank'");
    // A missing marker alone would also be true on about:blank, so the wait asks for channelReady
    // too, which shows that the page is back with its bridge.
    EXPECT_TRUE(wait_until(page("pet"), "window.channelReady && window.marker === undefined"));
    EXPECT_EQ(page("pet")->url(), own);
    EXPECT_TRUE(call("pet", "plugin:app|name").ok);

    // These cover skin files, a script of our own, our own page with a query added, and a data URL
    // whose script would leave evilRan on the top window.
    const char* targets[] = {
        "/skins/demo/evil.svg",
        "/skins/demo/evil.html",
        "/skins/mine/pet.png",
        "/skins/demo/skin.json",
        "/test.js",
        "/index.html?elsewhere",
        "data:text/html,<script>top.evilRan = true</script>",
    };
    // A new number for each target keeps a marker from an earlier round from passing for this
    // one's.
    int marker = 0;
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        js(page("pet"), QString("window.marker = %1; location.href = '%2'").arg(++marker).arg(target));
        settle();
        EXPECT_EQ(page("pet")->url(), own);
        // Still the same document, with its bridge.
        EXPECT_EQ(js(page("pet"), "window.marker").toInt(), marker);
        EXPECT_TRUE(call("pet", "plugin:app|name").ok);
    }
    EXPECT_FALSE(js(page("pet"), "window.evilRan === true").toBool());

    // A frame gets no document of its own, not even one of our pages.
    js(page("pet"),
       "const f = document.createElement('iframe'); f.src = '/skins/demo/evil.svg'; "
       "document.body.appendChild(f); const g = document.createElement('iframe'); "
       "g.src = '/index.html'; document.body.appendChild(g)");
    settle();
    // A frame starts out on about:blank, so finding that address twice means neither src was
    // loaded.
    EXPECT_EQ(
        js(page("pet"), "Array.from(document.querySelectorAll('iframe'), f => f.contentWindow.location.href).join(' ')")
            .toString()
            .toStdString(),
        "about:blank about:blank");
    EXPECT_FALSE(js(page("pet"), "window.evilRan === true").toBool());

    // Its own page it may load again.
    js(page("pet"), "location.reload()");
    // The marker still holds 7 from the last target until the reload replaces the document, so
    // this cannot succeed on the old page.
    EXPECT_TRUE(wait_until(page("pet"), "window.channelReady && window.marker === undefined"));
    EXPECT_TRUE(call("pet", "plugin:app|name").ok);
}

TEST_F(PageConfinementTest, RevealShowsTheProgramsOwnFoldersOnly) {
    // A stand-in for the desktop's opener records what it was asked to show.
    const fs::path bin = tmp_.path() / "bin";
    const fs::path shown = tmp_.path() / "shown.txt";
    fs::create_directories(bin);
    // Each call appends its first argument as one line, so the file lists the requests in order
    // and does not exist before the first one.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << shown.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + qgetenv("PATH"));
    // Polls until the file holds at least this many lines, since the opener may write after the
    // call was answered. After five seconds it returns what is there, so a failed comparison shows
    // what did arrive.
    const auto shown_text = [&](size_t lines) {
        QElapsedTimer t;
        t.start();
        std::string text;
        while (t.elapsed() < 5000) {
            std::ifstream in(shown);
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return text;
    };

    fs::create_directories(data() / "skins" / "mine");
    std::ofstream(data() / "skins" / "mine" / "pet.png") << "png";
    // The link's own path lies inside the data folder but its target does not, so a check of the
    // path's text alone would let it through.
    fs::create_directory_symlink("/etc", data() / "skins" / "linked");
    const auto reveal = [&](const fs::path& p) {
        return call("social", "plugin:opener|reveal_item_in_dir", "{\"path\":\"" + p.string() + "\"}");
    };
    const auto refusal = [](const fs::path& p) {
        return "\"forbidden path: " + p.string() + " is outside the folders the program shows\"";
    };

    // The absent file under /etc gets the same refusal as the folder that exists, so the answer
    // does not tell a page what is there. The ".." path starts inside the data folder and climbs
    // out.
    for (const fs::path& p : {fs::path("/etc"), fs::path("/etc/no-such-file-here"), data() / "skins" / "linked",
                              data() / ".." / "home", fs::path("relative/path")}) {
        SCOPED_TRACE(p.string());
        const Answer a = reveal(p);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, refusal(p));
    }
    // Inside the program's own folder a missing path is named as such, unlike the ones above.
    EXPECT_EQ(reveal(data() / "missing").value, "\"path not found: " + (data() / "missing").string() + "\"");
    // Must come before the permitted reveals, which create the file: it leaves a wrongly started
    // opener time to write.
    settle(300);
    EXPECT_FALSE(fs::exists(shown));

    EXPECT_TRUE(reveal(data()).ok);
    EXPECT_TRUE(reveal(data() / "skins" / "mine" / "pet.png").ok);
    // The opener is handed resolved paths, so the expected text needs the canonical form in case
    // the temporary folder is reached through a link.
    const std::string root = fs::canonical(data()).string();
    // A folder is shown itself, while a file is shown through the folder that holds it:
    // skins/mine/pet.png gives skins/mine.
    EXPECT_EQ(shown_text(2), "file://" + root + "\nfile://" + root + "/skins/mine\n");
}

}  // namespace
}  // namespace kestro::qt
