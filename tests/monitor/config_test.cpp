/*
 * Checks how TOML provider texts become ProviderConfig values, how a folder of them is loaded, and
 * how a path template is resolved for a platform. Many parsing cases start from the valid text
 * built by provider(), change one spot, and compare the parsed fields or the message handed back
 * by parse_error(). The loading cases write such texts into a temporary folder, run
 * load_providers() with standard error captured, and check both the ids that survive and the lines
 * reported. The last test runs the same loader over the providers kept in the source tree, so
 * editing those can fail here too.
 */
#include "monitor/config.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/text.h"
#include "support/temp_dir.h"

namespace kestro::monitor::config {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A small valid provider; `extra` is appended so a case can add tables.
std::string provider(const std::string& id, const std::string& meta_extra = "", const std::string& extra = "") {
    return "[meta]\nid = \"" + id + "\"\nname = \"" + id + " tool\"\ncategory = \"agent\"\n" + meta_extra +
           "\n[detect]\nadapter = \"jsonl\"\n[detect.paths]\nmacos = \"${HOME}/." + id +
           "\"\n[activity]\nadapter = \"jsonl\"\n[activity.jsonl]\nfile_pattern = \"*.jsonl\"\n"
           "timestamp_field = \"ts\"\n" +
           extra;
}

std::string parse_error(std::string_view text) {
    auto parsed = parse_provider(text);
    // "(parsed)" does not start with "TOML parse error", so a text that is accepted where an error
    // is expected fails the prefix match.
    return parsed ? std::string("(parsed)") : parsed.error();
}

std::vector<std::string> ids(const std::vector<ProviderConfig>& providers) {
    std::vector<std::string> out;
    for (const auto& p : providers) out.push_back(p.meta.id);
    return out;
}

// The text leaves out priority, match_mode and the fallback's enabled and cpu_active_threshold, so
// the checks on them show the defaults: 5, ExactOrContains, true and unset. The process threshold
// is written as the integer 7 and has to arrive as the float 7.0.
TEST(ProviderFiles, MapsEveryTableWithItsDefaults) {
    auto parsed = parse_provider(provider("claude", "", R"(
[activity.process]
names = ["claude"]
cpu_active_threshold = 7
[activity.status_map]
busy = "active_high"
[process_fallback]
names = ["claude", "node"]
parent_exclude = ["code"]
[[variants]]
id = "a"
name = "A"
extension_id = "ext.a"
)"));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->meta.priority, 5u);
    EXPECT_EQ(parsed->detect.paths->at("macos"), "${HOME}/.claude");
    EXPECT_EQ(parsed->activity.jsonl->file_pattern, "*.jsonl");
    EXPECT_EQ(parsed->activity.process->cpu_active_threshold, 7.0f);
    EXPECT_EQ(parsed->activity.process->match_mode, ProcessMatchMode::ExactOrContains);
    EXPECT_EQ(parsed->activity.status_map->at("busy"), "active_high");
    // Stops the test when the table is absent, because the lines below dereference the optional.
    ASSERT_TRUE(parsed->process_fallback);
    EXPECT_TRUE(parsed->process_fallback->enabled);
    EXPECT_FALSE(parsed->process_fallback->cpu_active_threshold);
    EXPECT_EQ(parsed->process_fallback->parent_exclude, std::vector<std::string>{"code"});
    ASSERT_EQ(parsed->variants->size(), 1u);
    EXPECT_EQ((*parsed->variants)[0].extension_id, "ext.a");
    // The text has no [activity.sqlite], so its optional stays empty instead of being filled with
    // defaults.
    EXPECT_FALSE(parsed->activity.sqlite);
}

TEST(ProviderFiles, UnknownKeysAtAnyLevelChangeNothing) {
    const auto plain = parse_provider(provider("x"));
    // "top" has to come before the first header, otherwise it would be a key of that table and not
    // of the document.
    const auto noisy = parse_provider(
        "top = [1, {a = 2}]\n"
        "[meta]\nid = \"x\"\nname = \"x tool\"\ncategory = \"agent\"\nextra = { deep = [true] }\n"
        "[detect]\nadapter = \"jsonl\"\n[detect.paths]\nmacos = \"${HOME}/.x\"\nwindows = \"C:/x\"\n"
        "[activity]\nadapter = \"jsonl\"\nmood = 1.5\n[activity.jsonl]\nfile_pattern = \"*.jsonl\"\n"
        "timestamp_field = \"ts\"\nunused = 0\n[unknown_table]\nk = 1\n");
    ASSERT_TRUE(plain && noisy) << (noisy ? "" : noisy.error());
    auto expected = *plain;
    // [detect.paths] is a table with free keys, so "windows" is kept as data and must be added to
    // the expected value. The other additions (top, extra, mood, unused and [unknown_table]) have
    // to vanish, which comparing the whole struct proves.
    expected.detect.paths->emplace("windows", "C:/x");
    EXPECT_EQ(*noisy, expected);
}

TEST(ProviderFiles, RejectsBrokenFilesWithTheReadersDescription) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // Each text has a fault whose wording is pinned. The u32 cases sit just outside the range, at
    // -1 and 4294967296. Where [meta] and [activity] are both absent, the message names `meta`.
    // The [activity.sqlite] case shows that a sub-table is validated even though the adapter is
    // "jsonl". In the control character case the TOML escapes decode to a real newline, an escape
    // byte and a quote, and the message must show them escaped again, so a value cannot break the
    // line or colour a terminal.
    const Case cases[] = {
        {"negative priority", provider("x", "priority = -1"), "invalid value: integer `-1`, expected u32"},
        {"priority too large", provider("x", "priority = 4294967296"),
         "invalid value: integer `4294967296`, expected u32"},
        {"float priority", provider("x", "priority = 1.5"), "invalid type: floating point `1.5`, expected u32"},
        {"table as text", "meta = \"x\"\n", "invalid type: string \"x\", expected struct MetaConfig"},
        {"control characters stay quoted", "meta = \"a\\n\\u001b[31m\\\"\"\n",
         "invalid type: string \"a\\n\\u{1b}[31m\\\"\", expected struct MetaConfig"},
        {"process without names", provider("x", "", "[activity.process]\ncpu_active_threshold = 1.0\n"),
         "missing field `names`"},
        {"fallback without names", provider("x", "", "[process_fallback]\nenabled = true\n"), "missing field `names`"},
        {"only meta reported", "[detect]\nadapter = \"x\"\n", "missing field `meta`"},
        {"mode in other case", provider("x", "", "[activity.process]\nnames = [\"a\"]\nmatch_mode = \"Exact_Only\"\n"),
         "unknown variant `Exact_Only`, expected `exact_only` or `exact_or_contains`"},
        {"name list with a number", provider("x", "", "[process_fallback]\nnames = [\"a\", 3]\n"),
         "invalid type: integer `3`, expected a string"},
        {"threshold as text", provider("x", "", "[process_fallback]\nnames = []\ncpu_active_threshold = \"5\"\n"),
         "invalid type: string \"5\", expected f32"},
        {"variants as table", provider("x", "", "[variants]\nid = \"a\"\n"), "invalid type: map, expected a sequence"},
        {"unused sub-table still checked", provider("x", "", "[activity.sqlite]\nlatest_query = \"q\"\n"),
         "missing field `timestamp_field`"},
        {"key defined twice", provider("x", "id = \"y\""), "TOML parse error at line"},
        {"not TOML", "{\"meta\": 1}", "TOML parse error at line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(parse_error(c.text), AllOf(StartsWith("TOML parse error"), HasSubstr(c.message)));
    }
}

TEST(ProviderFiles, ReportsTheFirstWrongValueInDocumentOrderNotKeyOrder) {
    // "name" sorts after "category" but is written first.
    EXPECT_THAT(parse_error("[meta]\nname = 1\ncategory = 2\nid = \"x\"\n"),
                HasSubstr("invalid type: integer `1`, expected a string"));
    EXPECT_THAT(parse_error("[meta]\nname = 1\ncategory = 2\nid = \"x\"\n"), HasSubstr("line 2"));
}

TEST(ProviderFiles, AcceptsValueFormsTheFormatAllows) {
    // process_fallback is written ahead of the provider text because at the end it would become a
    // key of [activity.jsonl]. The values cover an inline table in place of a header, an integer
    // 30 for a float field, and 4294967295, the largest u32.
    auto parsed = parse_provider(
        "process_fallback = { names = [\"a\"], enabled = false, cpu_active_threshold = 30, "
        "match_mode = \"exact_only\" }\n" +
        provider("x", "priority = 4294967295"));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->meta.priority, 4294967295u);
    EXPECT_FALSE(parsed->process_fallback->enabled);
    EXPECT_EQ(parsed->process_fallback->cpu_active_threshold, 30.0f);
    EXPECT_EQ(parsed->process_fallback->match_mode, ProcessMatchMode::ExactOnly);
    // Dotted keys alone build the three required tables without any header. The text also shows
    // that [detect.paths] and the tables below [activity] may be absent.
    EXPECT_TRUE(
        parse_provider("meta.id = \"d\"\nmeta.name = \"D\"\nmeta.category = \"c\"\n"
                       "detect.adapter = \"x\"\nactivity.adapter = \"git_status\"\n"));
}

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A header of that many parts: "[a.a.a]".
std::string dotted_header(size_t parts) {
    // parts must be at least 1, since parts - 1 would wrap around for 0. For 3 the pieces are "[",
    // "a.a." and "a]", which gives "[a.a.a]".
    return "[" + repeated("a.", parts - 1) + "a]\n";
}

TEST(ProviderFiles, RefusesDeepNestingBeforeTheReaderRecursesIntoIt) {
    // A reader that recursed once per bracket would need 50,000 nested calls for this text, enough
    // to endanger the stack. The depth therefore has to be refused before such a reader sees it.
    const std::string deep = repeated("[", 50'000);
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // empty: the provider is read
    };
    // The limit is inclusive: 32 parts or levels pass. In "[a.a.a" part k sits at column 2k, so
    // part 32 is at column 64 and the error points at the dot after it, column 65. The string
    // cases try to hide the brackets that follow. Four closing quotes mean that one belongs to the
    // text; a scan that stops after three takes the last as a new string and misses the nesting.
    // An escaped quote or a # inside a string could mislead it likewise. The last case is the
    // reverse: brackets in strings and comments must not count.
    const Case cases[] = {
        {"header of 50,000 parts", dotted_header(50'000) + provider("x"),
         "TOML parse error at line 1, column 65: key of more than 32 parts"},
        {"dotted key of 50,000 parts", provider("x") + repeated("k.", 49'999) + "k = 1\n", "key of more than 32 parts"},
        {"arrays 50,000 deep", provider("x") + "a = " + deep + "\n", "nested more than 32 levels deep"},
        {"inline tables 50,000 deep", provider("x") + "a = " + repeated("{b=", 50'000) + "\n",
         "nested more than 32 levels deep"},
        {"multi-line string ending in extra quotes", provider("x") + "a = [\"\"\"q\"\"\"\", " + deep + "\n",
         "nested more than 32 levels deep"},
        {"literal string ending in extra quotes", provider("x") + "a = [\'\'\'q\'\'\'\', " + deep + "\n",
         "nested more than 32 levels deep"},
        {"escaped quote inside a string", provider("x") + "a = [\"\\\"\", " + deep + "\n",
         "nested more than 32 levels deep"},
        {"comment mark inside a string", provider("x") + "a = [\"#\", " + deep + "\n",
         "nested more than 32 levels deep"},
        {"header of 32 parts", dotted_header(32) + "k = 1\n" + provider("x"), ""},
        {"arrays 32 deep", provider("x") + "a = " + repeated("[", 32) + repeated("]", 32) + "\n", ""},
        {"brackets and dots inside strings and comments",
         provider("x", "note = \"" + repeated("[{.", 100) + "\"\n# " + repeated("[{.", 100) + "\n") + "t = \'\'\'\n" +
             repeated("[{.", 100) + "\n\'\'\'\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.message.empty()) {
            EXPECT_EQ(parse_error(c.text), "(parsed)");
        } else {
            EXPECT_THAT(parse_error(c.text), AllOf(StartsWith("TOML parse error at line "), HasSubstr(c.message)));
        }
    }
}

std::string with_name_and_path(const std::string& name, const std::string& path) {
    // Both values go into the TOML unescaped, so a quote or backslash in them would change the
    // document instead of the text.
    return "[meta]\nid = \"x\"\nname = \"" + name +
           "\"\ncategory = \"agent\"\n[detect]\nadapter = \"jsonl\"\n"
           "[detect.paths]\nlinux = \"" +
           path + "\"\n[activity]\nadapter = \"jsonl\"\n";
}

TEST(ProviderFiles, RefusesAnOverLongTextInAnyField) {
    // The limit itself is allowed and one byte more is refused. The expected message spells out
    // 4097 and 4096, so changing kProviderTextMaxBytes means changing that text as well.
    const std::string limit(kProviderTextMaxBytes, 'n');
    const std::string over = limit + "n";
    const std::string too_long = "string of 4097 bytes, longer than the 4096 allowed";
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    // The long text is tried in a plain field, a path table, a list, a query of an adapter that is
    // not selected, and the free-form status map, because the limit has to hold wherever a string
    // can appear.
    const Case cases[] = {
        {"name and path at the limit", with_name_and_path(limit, limit), false},
        {"display name", with_name_and_path(over, "p"), true},
        {"path", with_name_and_path("n", over), true},
        {"process name in a list", provider("x", "", "[process_fallback]\nnames = [\"a\", \"" + over + "\"]\n"), true},
        {"query", provider("x", "", "[activity.sqlite]\nlatest_query = \"" + over + "\"\ntimestamp_field = \"t\"\n"),
         true},
        {"status map entry", provider("x", "", "[activity.status_map]\nbusy = \"" + over + "\"\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            EXPECT_THAT(parse_error(c.text), AllOf(StartsWith("TOML parse error at line "), HasSubstr(too_long)));
        } else {
            EXPECT_EQ(parse_error(c.text), "(parsed)");
        }
    }
}

// Gives each test its own folder and a way to read what the loader prints. Tests fill the folder
// through put() first and then call load().
class LoadProviders : public ::testing::Test {
protected:
    std::vector<ProviderConfig> load(std::string* errors = nullptr) {
        ::testing::internal::CaptureStderr();
        auto providers = load_providers(dir.path() / "providers");
        // Has to run even when the caller passes no errors, because it ends the capture.
        // GoogleTest allows one capture of standard error at a time, so a capture left open would
        // abort the next load(). Messages nobody asked for are dropped here.
        const std::string captured = ::testing::internal::GetCapturedStderr();
        if (errors) *errors = captured;
        return providers;
    }
    void put(const std::string& name, const std::string& text) { dir.write("providers/" + name, text); }

    testing::TempDir dir;
};

TEST_F(LoadProviders, SortsByPriorityHighestFirstKeepingFileNameOrderForTies) {
    put("c.toml", provider("c"));
    put("a.toml", provider("a"));
    put("b.toml", provider("b", "priority = 7"));
    put("z.toml", provider("z", "priority = 0"));
    put("m.toml", provider("m", "priority = 4294967295"));
    // a and c have no priority and take the default 5, below b with 7 and above z with 0. They
    // tie, so file name order decides between them, although c was written first.
    EXPECT_EQ(ids(load()), (std::vector<std::string>{"m", "b", "a", "c", "z"}));
}

TEST_F(LoadProviders, LeavesOutBadFilesWithTheirMessageAndLoadsTheRest) {
    put("a.toml", provider("a"));
    put("bad.toml", provider("bad", "priority = -3"));
    put("broken.toml", "[meta\n");
    // The byte 0xE9 followed by a newline is not valid UTF-8. It sits in a comment, yet the whole
    // file is refused, and as a read failure, not a parse failure.
    put("latin1.toml", "# caf\xe9\n" + provider("latin1"));
    put("same.toml", provider("a"));
    std::filesystem::create_directories(dir.path() / "providers/folder.toml");
    std::string errors;
    const auto providers = load(&errors);
    // a.toml and same.toml carry the same id and both are kept, so the loader does not remove
    // duplicates. Code that looks up a provider by id has to allow for that.
    EXPECT_EQ(ids(providers), (std::vector<std::string>{"a", "a"}));
    const auto folder = (dir.path() / "providers").string();
    EXPECT_THAT(errors, HasSubstr("monitor: failed to parse " + folder +
                                  "/bad.toml: TOML parse error at line 5, column 12: invalid value: integer "
                                  "`-3`, expected u32\n"));
    EXPECT_THAT(errors, HasSubstr("monitor: failed to parse " + folder + "/broken.toml: TOML parse error at line 1"));
    EXPECT_THAT(errors, HasSubstr("monitor: failed to read " + folder + "/folder.toml: Is a directory\n"));
    EXPECT_THAT(errors, HasSubstr("monitor: failed to read " + folder + "/latin1.toml: "));
    // Four entries fail and four newlines are printed, so each failure takes exactly one line and
    // the good files add none.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 4);
}

TEST_F(LoadProviders, FilesThatAreNotRegularOrTooLargeAreLeftOutAtOnce) {
    const auto folder = dir.path() / "providers";
    put("a.toml", provider("a"));
    // The comment alone is two bytes over the limit before its newline. The provider after it is
    // valid, so size is the sole reason to refuse the file.
    put("big.toml", "# " + std::string(kProviderFileMaxBytes, 'x') + "\n" + provider("big"));
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never
    // reaches an end. A loader that opened and read either one plainly would not come back.
    ASSERT_EQ(::mkfifo((folder / "fifo.toml").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.toml");
    put("z.toml", provider("z"));

    // Should the loader wait on the FIFO, a writer lets it go so the test ends.
    std::mutex mutex;
    std::condition_variable done;
    bool loaded = false;
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting and after each wake, so a load that finishes
        // before this thread starts waiting is not missed.
        if (done.wait_for(lock, std::chrono::seconds(5), [&] { return loaded; })) return;
        // With O_NONBLOCK the open fails at once when nobody is reading the FIFO, so the rescue
        // cannot get stuck itself. If the loader is blocked, the open succeeds and the close then
        // gives it end of file.
        const int fd = ::open((folder / "fifo.toml").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    const auto started = std::chrono::steady_clock::now();
    std::string errors;
    const auto providers = load(&errors);
    const auto took = std::chrono::steady_clock::now() - started;
    {
        std::lock_guard lock(mutex);
        loaded = true;
    }
    done.notify_one();
    // The thread refers to locals of this test, so it must end before they go. The checks come
    // after the join, because an assertion that returned earlier would destroy a joinable thread
    // and terminate the program.
    rescue.join();

    // One second is well below the five the rescue waits, so a load that had to be rescued still
    // fails the test.
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(ids(providers), (std::vector<std::string>{"a", "z"}));
    const std::string shown = folder.string();
    EXPECT_THAT(errors, HasSubstr("monitor: failed to read " + shown + "/big.toml: larger than 1 MiB\n"));
    EXPECT_THAT(errors, HasSubstr("monitor: failed to read " + shown + "/fifo.toml: not a regular file\n"));
    EXPECT_THAT(errors, HasSubstr("monitor: failed to read " + shown + "/zero.toml: not a regular file\n"));
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3);
}

TEST_F(LoadProviders, AProviderTooDeepOrTooLongIsLeftOutAndTheOthersLoad) {
    put("a.toml", provider("a"));
    put("deep.toml", dotted_header(50'000) + provider("deep"));
    put("long.toml", provider("long", "", "[activity.process]\nnames = [\"" + std::string(100'000, 'n') + "\"]\n"));
    put("z.toml", provider("z"));
    std::string errors;
    EXPECT_EQ(ids(load(&errors)), (std::vector<std::string>{"a", "z"}));
    const std::string shown = (dir.path() / "providers").string();
    EXPECT_THAT(errors, HasSubstr("monitor: failed to parse " + shown +
                                  "/deep.toml: TOML parse error at line 1, column 65: key of more than 32 parts\n"));
    EXPECT_THAT(errors, HasSubstr("monitor: failed to parse " + shown +
                                  "/long.toml: TOML parse error at line 16, "
                                  "column 10: string of 100000 bytes, longer than the 4096 allowed\n"));
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);
}

// All four texts are valid providers, so nothing but the file's name or place can keep one out.
// The entries left out are not treated as failures of the folder.
TEST_F(LoadProviders, ReadsOnlyLowerCaseTomlFilesDirectlyInTheFolder) {
    put("upper.TOML", provider("upper"));
    put("sub/nested.toml", provider("nested"));
    put("notes.txt", provider("txt"));
    put("ok.toml", provider("ok"));
    EXPECT_EQ(ids(load()), std::vector<std::string>{"ok"});
}

TEST_F(LoadProviders, MissingFolderGivesNothingAndSaysNothing) {
    std::string errors;
    // Nothing was put beforehand, so there is no providers folder to list. That counts as having
    // no providers, not as an error.
    EXPECT_TRUE(load(&errors).empty());
    EXPECT_EQ(errors, "");
}

TEST_F(LoadProviders, SurvivesForeignDocuments) {
    // Documents written for another reader must only ever be rejected, never crash or hang.
    const std::filesystem::path corpus = std::filesystem::path(KESTRO_CORPORA_DIR) / "json-test-suite/test_parsing";
    // Iterating over a folder that does not exist would throw, so a wrong corpus path is reported
    // here first.
    ASSERT_TRUE(std::filesystem::is_directory(corpus));
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        EXPECT_FALSE(parse_provider(bytes.str())) << entry.path();
        ++count;
    }
    // A loop over an empty folder would pass without checking anything. The count makes sure the
    // corpus was really there.
    EXPECT_GT(count, 300u);
}

TEST(ResolvePath, ExpandsThePlaceholdersOfThePlatformsTemplate) {
    const PathEnvironment env{"/home/u", std::nullopt, "/xdg"};
    const PathEnvironment bare{std::nullopt, std::nullopt, std::nullopt};
    struct Case {
        const char* platform;
        const char* templ;
        const PathEnvironment* env;
        std::optional<std::string> expected;
    };
    // An unset home falls back to "~", so ${APP_SUPPORT} on linux without an XDG folder gives
    // "~/.config". An unset ${APPDATA} becomes empty text, leaving "/Code". Only the braced, known
    // placeholders are replaced: "~", "$HOME" and "${USER}" stay as written. ${HOME} is replaced
    // each time it occurs, so "${HOME}/a/${HOME}" gives "/home/u/a//home/u" with its double slash.
    const Case cases[] = {
        {"macos", "${HOME}/a/${HOME}", &env, "/home/u/a//home/u"},
        {"macos", "${APP_SUPPORT}/Code/User", &env, "/home/u/Library/Application Support/Code/User"},
        {"linux", "${APP_SUPPORT}/Code/User", &env, "/xdg/Code/User"},
        {"linux", "${APP_SUPPORT}/Code", &bare, "~/.config/Code"},
        {"macos", "${APPDATA}/Code", &env, "/Code"},
        {"macos", "~/.claude", &env, "~/.claude"},
        {"macos", "$HOME/.claude", &env, "$HOME/.claude"},
        {"macos", "${USER}/x", &env, "${USER}/x"},
        {"macos", "${HOME}/.codex", &bare, "~/.codex"},
        {"windows", "${HOME}", &env, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.templ);
        // The template is stored under the platform asked for, except for windows, where it goes
        // under macos. That case therefore finds no entry and must give nothing instead of
        // borrowing another platform's path. The std::string makes the comparison one of text, not
        // of pointers.
        DetectConfig detect{"x", TextTable{{c.platform == std::string("windows") ? "macos" : c.platform, c.templ}}};
        EXPECT_EQ(resolve_path(detect, c.platform, *c.env), c.expected);
    }
    // No path table and an empty one are different values but give the same result, nothing.
    EXPECT_EQ(resolve_path(DetectConfig{"x", std::nullopt}, "macos", env), std::nullopt);
    EXPECT_EQ(resolve_path(DetectConfig{"x", TextTable{}}, "linux", env), std::nullopt);
    const PathEnvironment appdata{"/h", "C:/Users/u/AppData", std::nullopt};
    // ${APPDATA} is filled from the environment even though the platform is macos, so the
    // placeholder is not tied to the platform.
    EXPECT_EQ(resolve_path(DetectConfig{"x", TextTable{{"macos", "${APPDATA}/Code"}}}, "macos", appdata),
              "C:/Users/u/AppData/Code");
}

}  // namespace
}  // namespace kestro::monitor::config

namespace kestro::monitor::config {
namespace {

TEST(ShippedProviders, LoadCleanlyWithBothPlatformsAndTheIdsOthersLookFor) {
    std::string errors;
    ::testing::internal::CaptureStderr();
    const auto providers = load_providers(std::filesystem::path(KESTRO_SOURCE_DIR) / "providers");
    errors = ::testing::internal::GetCapturedStderr();
    // A file that failed to load would merely be absent from the list, so the empty error output
    // is what shows that none was skipped.
    EXPECT_EQ(errors, "");
    std::vector<std::string> agents;
    for (const auto& p : providers) {
        SCOPED_TRACE(p.meta.id);
        // What a provider must carry depends on its adapter. A jsonl one needs its own table, a
        // path on both platforms and an enabled process fallback; a new adapter name ends up in
        // the last branch and fails there.
        if (p.activity.adapter == "jsonl") {
            agents.push_back(p.meta.id);
            ASSERT_TRUE(p.activity.jsonl);
            EXPECT_TRUE(resolve_path(p.detect, "macos"));
            EXPECT_TRUE(resolve_path(p.detect, "linux"));
            EXPECT_TRUE(p.process_fallback && p.process_fallback->enabled);
        } else if (p.activity.adapter == "vscode_ext" || p.activity.adapter == "git_status") {
            EXPECT_TRUE(resolve_path(p.detect, "macos"));
            EXPECT_TRUE(resolve_path(p.detect, "linux"));
            if (p.activity.adapter == "vscode_ext") {
                ASSERT_TRUE(p.variants);
                EXPECT_FALSE(p.variants->empty());
            }
        } else {
            EXPECT_EQ(p.activity.adapter, "process");
            ASSERT_TRUE(p.activity.process);
            // Names have to be stored in lower case already; a capital letter in a shipped file
            // fails here.
            for (const auto& name : p.activity.process->names) EXPECT_EQ(name, text::to_lower(name));
        }
    }
    ASSERT_EQ(agents.size(), 3u);
    // Each pattern must match a different id, in any order, so two ids containing the same word
    // cannot stand in for a missing one.
    EXPECT_THAT(agents,
                ::testing::UnorderedElementsAre(HasSubstr("claude"), HasSubstr("codex"), HasSubstr("openclaw")));
}

}  // namespace
}  // namespace kestro::monitor::config
