/*
 * Checks how daily step records are read, written, saved, loaded and pruned. The first tests work
 * only on StepRecord values and JSON text. The StepCommands fixture then runs save_steps,
 * load_steps and load_step_history against a FakeApp whose data folder lies in a temporary
 * directory, comparing the replies with the bytes of steps.json and the state of the open store.
 * Open stores are kept in a registry outside the fixture, so they are forgotten after each test,
 * and a test that wants failing renames must open the store itself before the first command.
 * StepHistory builds on this with helpers that fill the file with many days.
 */
#include "steps/step_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/store.h"
#include "platform/store_registry.h"
#include "support/fake_app.h"
#include "support/switchable_rename.h"
#include "support/temp_dir.h"

namespace kestro::steps {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

using testing::read_text;

// The date n days after 2020-01-01.
std::string day(int n) {
    using namespace std::chrono;
    // Counting in sys_days lets the calendar carry over months and leap days: day(59) is
    // 2020-02-29 and day(60) is 2020-03-01.
    const year_month_day ymd{sys_days{year{2020} / January / 1} + days{n}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

// The date inside the record is independent of the key it is filed under, which lets tests make
// the two differ.
json stored(const std::string& date, uint64_t steps = 100) {
    return {{"date", date}, {"steps", steps}, {"peakScore", 1.5}, {"activeMinutes", 3}};
}

// Both optional fields are set, and the providers are given out of order because std::map sorts
// them: "cursor" is written before "zed".
StepRecord full_record() {
    StepRecord r;
    r.date = "2024-03-05";
    r.steps = 1234;
    r.peak_score = 87.25;
    r.active_minutes = 61;
    r.hourly_steps = std::vector<uint64_t>{0, 10, 1224};
    r.provider_minutes = std::map<std::string, uint32_t>{{"zed", 1}, {"cursor", 60}};
    return r;
}

// The year rows follow the Gregorian leap rule: 2000 and 0 divide by 400 and have a February 29,
// 1900 does not. Other rows have the right length but a sign, slash or dash in the wrong place,
// which a lenient number parser could let through. Digits from other scripts are refused as well.
TEST(StepDates, AcceptsExactlyRealDaysWrittenYyyyMmDd) {
    const std::pair<std::string_view, bool> cases[] = {
        {"2024-02-29", true},  {"2000-02-29", true},  {"0000-02-29", true},      {"2024-04-30", true},
        {"2024-12-31", true},  {"9999-12-31", true},  {"0000-01-01", true},      {"2023-02-29", false},
        {"1900-02-29", false}, {"2024-04-31", false}, {"2024-01-32", false},     {"2024-00-10", false},
        {"2024-13-01", false}, {"2024-01-00", false}, {"2024-1-01", false},      {"2024-2-09", false},
        {"2024-001-1", false}, {"2024/01/01", false}, {"+024-01-01", false},     {"2024-01-01 ", false},
        {"", false},           {"2024-0a-01", false}, {"２０２４-01-01", false}, {"2024-0١-01", false},
        {"2024--1-01", false}, {"-024-01-01", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(is_valid_date(text), valid);
    }
}

// An absent optional drops its key, while a present but empty one is written as [] or {}.
TEST(StepRecordWriting, OptionalFieldsAreLeftOutOnlyWhenAbsent) {
    StepRecord bare{"2024-01-02", 5, 87, 3, std::nullopt, std::nullopt};
    // The text form keeps the record's own field order, while the json value sorts its keys. The
    // whole number 87 is written as 87.0 in both, so it stays a floating-point number when parsed
    // again.
    EXPECT_EQ(to_json_text(bare), R"({"date":"2024-01-02","steps":5,"peakScore":87.0,"activeMinutes":3})");
    EXPECT_EQ(to_json_value(bare).dump(), R"({"activeMinutes":3,"date":"2024-01-02","peakScore":87.0,"steps":5})");

    StepRecord empty = bare;
    // emplace() makes the optional hold an empty container, which does not compare equal to
    // nullopt. The round trip below would fail if the reader turned empty into absent.
    empty.hourly_steps.emplace();
    empty.provider_minutes.emplace();
    EXPECT_EQ(
        to_json_text(empty),
        R"({"date":"2024-01-02","steps":5,"peakScore":87.0,"activeMinutes":3,"hourlySteps":[],"providerMinutes":{}})");
    EXPECT_EQ(step_record_from_json(to_json_value(empty)), empty);
}

TEST(StepRecordWriting, BothFormsKeepTheirKeyOrderAndRoundTrip) {
    const StepRecord r = full_record();
    EXPECT_EQ(to_json_text(r), R"({"date":"2024-03-05","steps":1234,"peakScore":87.25,"activeMinutes":61,)"
                               R"("hourlySteps":[0,10,1224],"providerMinutes":{"cursor":60,"zed":1}})");
    // The keys are collected by iterating, so this compares their order as well as their names.
    std::vector<std::string> keys;
    const json value = to_json_value(r);
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"activeMinutes", "date", "hourlySteps", "peakScore", "providerMinutes",
                                              "steps"}));
    EXPECT_EQ(step_record_from_json(json::parse(to_json_text(r))), r);

    StepRecord odd = r;
    odd.peak_score = 0.1 + 0.2;  // needs all 17 digits to come back
    // The quote and the control character must be escaped to give valid JSON. The text is no date
    // at all, yet it reads back, because the reader does not check the date's form.
    odd.date = "quote\" and \x01 control";
    EXPECT_EQ(step_record_from_json(json::parse(to_json_text(odd))), odd);
}

// JSON has no notation for NaN or infinity. The reader refuses null for this field, so such a
// record can be written but not read back.
TEST(StepRecordWriting, NonFinitePeakScoreIsWrittenAsNull) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        StepRecord r{"2024-01-02", 1, bad, 1, std::nullopt, std::nullopt};
        EXPECT_THAT(to_json_text(r), HasSubstr(R"("peakScore":null)"));
        EXPECT_TRUE(to_json_value(r)["peakScore"].is_null());
    }
}

// The rows fix which error wins as well as its wording. A bad value is reported before a missing
// key, and keys are visited in sorted order, so with both steps and activeMinutes at -1 the 32-bit
// error of activeMinutes comes first. Numbers just past a limit are used: 4294967296 is 2^32, and
// 18446744073709551616 is 2^64, which the parser can only hold as floating point. 12.0 is refused
// for steps although its value is whole.
TEST(StepRecordReading, RefusesWhatIsNoRecordWithTheRightText) {
    struct Case {
        const char* name;
        const char* stored;
        const char* error;  // exact, or nullptr when only `contains` is checked
        // A fragment the error must contain, for rows that do not fix the whole text.
        const char* contains;
    };
    const Case cases[] = {
        {"no date", R"({"steps":1,"peakScore":1,"activeMinutes":1})", "missing field `date`", nullptr},
        {"no steps", R"({"date":"d","peakScore":1,"activeMinutes":1})", "missing field `steps`", nullptr},
        {"no peak", R"({"date":"d","steps":1,"activeMinutes":1})", "missing field `peakScore`", nullptr},
        {"no minutes", R"({"date":"d","steps":1,"peakScore":1})", "missing field `activeMinutes`", nullptr},
        {"nothing", R"({"other":[1]})", "missing field `date`", nullptr},
        {"only date", R"({"date":"d"})", "missing field `steps`", nullptr},
        {"keys in other case", R"({"Date":"d","Steps":1,"PeakScore":1,"ActiveMinutes":1})", "missing field `date`",
         nullptr},
        {"value error before missing key", R"({"activeMinutes":"x"})", nullptr,
         "string \"x\", expected an unsigned 32"},
        {"first bad key in byte order", R"({"date":"d","steps":-1,"peakScore":1,"activeMinutes":-1})", nullptr,
         "integer `-1`, expected an unsigned 32"},
        {"steps fraction", R"({"date":"d","steps":12.0,"peakScore":1,"activeMinutes":1})", nullptr,
         "invalid type: floating point `12.0`, expected an unsigned 64"},
        {"steps negative", R"({"date":"d","steps":-1,"peakScore":1,"activeMinutes":1})", nullptr,
         "invalid value: integer `-1`, expected an unsigned 64"},
        {"steps beyond 64 bits", R"({"date":"d","steps":18446744073709551616,"peakScore":1,"activeMinutes":1})",
         nullptr, "invalid type: floating point"},
        {"minutes beyond 32 bits", R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":4294967296})", nullptr,
         "invalid value: integer `4294967296`, expected an unsigned 32"},
        {"minutes fraction", R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":1.5})", nullptr, "invalid type"},
        {"peak null", R"({"date":"d","steps":1,"peakScore":null,"activeMinutes":1})", nullptr,
         "invalid type: null, expected a 64-bit float"},
        {"peak text", R"({"date":"d","steps":1,"peakScore":"9","activeMinutes":1})", nullptr,
         "expected a 64-bit float"},
        {"date null", R"({"date":null,"steps":1,"peakScore":1,"activeMinutes":1})", nullptr,
         "invalid type: null, expected a string"},
        {"date number", R"({"date":20240101,"steps":1,"peakScore":1,"activeMinutes":1})", nullptr, "expected a string"},
        {"hourly not a list", R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":1,"hourlySteps":{}})", nullptr,
         "invalid type: map, expected a sequence"},
        {"hourly bad element", R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":1,"hourlySteps":[1,-2]})",
         nullptr, "integer `-2`"},
        {"providers not a map", R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":1,"providerMinutes":[]})",
         nullptr, "invalid type: sequence, expected a map"},
        {"provider too big",
         R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":1,"providerMinutes":{"a":1,"b":4294967296}})", nullptr,
         "4294967296"},
        {"array of three", R"(["d",1,1.5])", "invalid length 3, expected struct StepRecord with 6 elements", nullptr},
        {"array of seven", R"(["d",1,1.5,2,null,null,0])", nullptr, "invalid length 7, expected fewer elements"},
        {"array bad element first", R"(["d",true])", nullptr, "boolean `true`, expected an unsigned 64"},
        {"text", R"("2024-01-01")", nullptr, "expected struct StepRecord"},
        {"number", "5", nullptr, "invalid type: integer `5`, expected struct StepRecord"},
        {"null", "null", "invalid type: null, expected struct StepRecord", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = step_record_from_json(json::parse(c.stored));
        // Must stop the test here, since error() may not be called on a result that holds a value.
        ASSERT_FALSE(read.has_value());
        // Each row fills either error or contains. A row with neither would only check that
        // reading fails.
        if (c.error) {
            EXPECT_EQ(read.error(), c.error);
        }
        if (c.contains) {
            EXPECT_THAT(read.error(), HasSubstr(c.contains));
        }
    }
}

// Both integers sit at the top of their range, one below the values refused above. A null
// hourlySteps counts as absent and is not written back, and "Steps" is an unknown key because
// names are case-sensitive, so its text value does no harm.
TEST(StepRecordReading, AcceptsTheWidestValuesAndIgnoresWhatItDoesNotKnow) {
    auto r = step_record_from_json(
        json::parse(R"({"date":"","steps":18446744073709551615,"peakScore":87,"activeMinutes":4294967295,)"
                    R"("hourlySteps":null,"providerMinutes":{"p":0},"extra":{"deep":[1,{"x":null}]},"Steps":"no"})"));
    ASSERT_TRUE(r.has_value()) << r.error();
    // An empty date is fine for the reader; the date's form is checked by save_steps and
    // load_steps.
    EXPECT_EQ(r->date, "");
    EXPECT_EQ(r->steps, UINT64_MAX);
    EXPECT_EQ(r->peak_score, 87.0);
    EXPECT_EQ(r->active_minutes, UINT32_MAX);
    EXPECT_FALSE(r->hourly_steps.has_value());
    EXPECT_EQ(r->provider_minutes, (std::map<std::string, uint32_t>{{"p", 0}}));
    EXPECT_EQ(to_json_text(*r), R"({"date":"","steps":18446744073709551615,"peakScore":87.0,)"
                                R"("activeMinutes":4294967295,"providerMinutes":{"p":0}})");

    // In array form the fields stand in declaration order, and the two optional ones may be left
    // off the end. Four, five or six elements are therefore possible, while three and seven are
    // refused above.
    auto four = step_record_from_json(json::parse(R"(["2024-01-01",2,0.5,3])"));
    ASSERT_TRUE(four.has_value()) << four.error();
    EXPECT_EQ(*four, (StepRecord{"2024-01-01", 2, 0.5, 3, std::nullopt, std::nullopt}));
    auto five = step_record_from_json(json::parse(R"(["2024-01-01",2,0.5,3,[7]])"));
    ASSERT_TRUE(five.has_value()) << five.error();
    EXPECT_EQ(five->hourly_steps, (std::vector<uint64_t>{7}));
    EXPECT_FALSE(five->provider_minutes.has_value());
}

// A json value holds each key once, so a repetition can only be noticed while the text is being
// parsed. That is why these cases go through parse_step_record. The other two rows hold a number
// beyond the range of a double, 1e400, and an object without its closing brace; for them only the
// failure counts, not its text.
TEST(StepRecordReading, WireTextWithARepeatedKeyOrAnOutOfRangeNumberIsRefused) {
    const std::pair<const char*, const char*> refused[] = {
        {R"({"date":"d","steps":1,"steps":2,"peakScore":1,"activeMinutes":1})", "duplicate field `steps`"},
        {R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":1,"providerMinutes":{"a":1,"a":2}})",
         "duplicate field `a`"},
        {R"({"date":"d","steps":1,"peakScore":1e400,"activeMinutes":1})", nullptr},
        {R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":1)", nullptr},
    };
    for (const auto& [text, error] : refused) {
        SCOPED_TRACE(text);
        auto r = parse_step_record(text);
        ASSERT_FALSE(r.has_value());
        if (error) {
            EXPECT_EQ(r.error(), error);
        }
    }
    // the same key in two different objects is no repetition
    auto ok =
        parse_step_record(R"({"date":"d","steps":1,"peakScore":1,"activeMinutes":1,"providerMinutes":{"steps":2}})");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    // Inside providerMinutes "steps" is just a provider's name, so it does not clash with the
    // outer field.
    EXPECT_EQ(ok->provider_minutes->at("steps"), 2u);
}

// Gives each test its own data folder and app. The store is opened by the first command that needs
// it, or by the test beforehand through open_store_renaming_through_switch.
class StepCommands : public ::testing::Test {
protected:
    // Only the path is set; the folder is not created, and a test below relies on it staying
    // absent when nothing is opened.
    void SetUp() override { app.app_data = dir.path() / "data"; }
    // Without this, a later open of the same path would be handed the store already in memory
    // instead of reading the file again. It also runs before the members are destroyed, so the
    // rename switch outlives its use by the registered store.
    void TearDown() override { platform::forget_all_stores_for_testing(); }

    fs::path file() const { return dir.path() / "data/steps.json"; }

    // Opens steps.json before the commands do, renaming through `rename`: they are then handed this store.
    void open_store_renaming_through_switch() {
        platform::StoreOptions options;
        options.rename = rename.fn();
        // In a helper, a failed ASSERT only returns from the helper; the calling test would go on.
        ASSERT_TRUE(platform::open_store(app, kStepsStorePath, std::move(options)));
    }

    // Writes steps.json compactly, so any save by the store shows as a change of bytes.
    void write_file(const json& content) const { dir.write("data/steps.json", content.dump()); }

    // Looks up without opening, so null means that no command has opened the store yet.
    std::shared_ptr<platform::Store> store() const { return platform::find_store(dir.path() / "data", "steps.json"); }

    testing::TempDir dir;
    testing::FakeApp app;
    testing::SwitchableRename rename;
};

// A save answers the JSON text "null" on success. Loading a day without a record gives the same
// text, as a success and not as an error.
TEST_F(StepCommands, SavedRecordIsLoadedBackAndWrittenToTheFile) {
    StepRecord r = full_record();
    r.hourly_steps->resize(30, 5);  // neither the length nor the sum is checked
    // More minutes than the 1440 a day has, to show that no upper limit is applied.
    r.active_minutes = 5000;
    ASSERT_EQ(save_steps(app, r), "null");
    EXPECT_EQ(load_steps(app, r.date), to_json_text(r));
    // Reads the file directly, which shows that the save reached the disk before save_steps
    // returned and that records are keyed by their date.
    EXPECT_EQ(step_record_from_json(json::parse(read_text(file())).at(r.date)), r);
    EXPECT_EQ(load_steps(app, "2024-03-06"), "null");
}

// The first record has hourly steps and provider minutes, the second has neither. Their absence
// from the reply shows that the old record is replaced and not merged.
TEST_F(StepCommands, SecondSaveOfADayReplacesTheWholeRecord) {
    ASSERT_TRUE(save_steps(app, full_record()));
    StepRecord later{"2024-03-05", 9, 2.5, 1, std::nullopt, std::nullopt};
    ASSERT_TRUE(save_steps(app, later));
    EXPECT_EQ(load_steps(app, "2024-03-05"), R"({"date":"2024-03-05","steps":9,"peakScore":2.5,"activeMinutes":1})");
}

// The order matters: the date is checked first, so a refused call opens no store and leaves no
// data folder behind.
TEST_F(StepCommands, InvalidDateIsRefusedBeforeTheStoreIsOpened) {
    for (std::string_view date : {"2024-02-30", "2024-1-09", ""}) {
        SCOPED_TRACE(std::string(date));
        StepRecord r = full_record();
        r.date = date;
        EXPECT_EQ(save_steps(app, r), std::unexpected(std::string(kInvalidDateText)));
        EXPECT_EQ(load_steps(app, date), std::unexpected(std::string(kInvalidDateText)));
    }
    EXPECT_EQ(store(), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

TEST_F(StepCommands, StoreOpeningErrorIsPassedOnUnchanged) {
    testing::FakeApp homeless;
    // The expected text is taken from the app itself, so the test asks only that the commands add
    // nothing to it and change nothing in it.
    const std::string text = homeless.app_data_dir().error();
    EXPECT_EQ(save_steps(homeless, full_record()), std::unexpected(text));
    EXPECT_EQ(load_steps(homeless, "2024-01-01"), std::unexpected(text));
    EXPECT_EQ(load_step_history(homeless), std::unexpected(text));
}

// A failed save is reported to the caller but not rolled back: memory holds the new record while
// the file keeps the old one.
TEST_F(StepCommands, FailedWriteKeepsTheNewRecordInMemoryAndTheOldFileOnDisk) {
    open_store_renaming_through_switch();
    StepRecord before{"2024-03-05", 1, 1, 1, std::nullopt, std::nullopt};
    ASSERT_TRUE(save_steps(app, before));
    const std::string on_disk = read_text(file());

    // From here on the rename fails as if the disk were full, so the new content never takes the
    // place of steps.json.
    rename.fail_with(ENOSPC);
    auto saved = save_steps(app, full_record());
    ASSERT_FALSE(saved.has_value());
    EXPECT_THAT(saved.error(), HasSubstr("steps.json"));
    EXPECT_EQ(read_text(file()), on_disk);
    EXPECT_EQ(load_steps(app, "2024-03-05"), to_json_text(full_record()));
    // The failed save is not left queued for a later attempt.
    EXPECT_FALSE(store()->save_pending());
}

// A stored null is not the same as a missing day: it gives an error, where a missing day gives
// "null". Failing to read an entry neither removes it nor schedules a save.
TEST_F(StepCommands, UnreadableStoredValueFailsTheLoadAndStaysInTheStore) {
    write_file({{"2024-01-01", nullptr}, {"2024-01-02", 5}, {"2024-01-03", {{"steps", 1}}}});
    for (std::string date : {"2024-01-01", "2024-01-02", "2024-01-03"}) {
        SCOPED_TRACE(date);
        auto loaded = load_steps(app, date);
        ASSERT_FALSE(loaded.has_value());
        // Only the third value is an object, so it alone gets as far as the check for missing
        // fields; the other two already have the wrong type.
        EXPECT_THAT(loaded.error(), HasSubstr(date == "2024-01-03" ? "missing field `date`" : "invalid type"));
        EXPECT_TRUE(store()->has(date));
    }
    EXPECT_FALSE(store()->save_pending());
}

// The argument only selects the key. The reply is the record found there, even when its own date
// differs.
TEST_F(StepCommands, StoredRecordAnswersWithItsOwnDate) {
    write_file({{"2024-01-01", stored("1999-12-31", 7)}});
    EXPECT_EQ(load_steps(app, "2024-01-01"), R"({"date":"1999-12-31","steps":7,"peakScore":1.5,"activeMinutes":3})");
}

// Adds ways to fill the file with many days and to compare the dates of a reply, including their
// order.
class StepHistory : public StepCommands {
protected:
    // Records for days [0, count), listed out of order in the file.
    void write_days(int count, json extra = json::object()) const {
        json content = std::move(extra);
        // 37 shares no factor with the counts used here (90, 91, 92 and 200), so (i * 37) % count
        // hits each day exactly once. With count 90, i = 3 gives 111 % 90 = 21. A count divisible
        // by 37 would leave days out.
        for (int i = count - 1; i >= 0; --i) content[day((i * 37) % count)] = stored(day((i * 37) % count), i);
        write_file(content);
    }

    // Keeps the order of the reply, so comparing with days() also checks the sorting.
    static std::vector<std::string> dates_of(const std::string& reply) {
        std::vector<std::string> out;
        for (const auto& r : json::parse(reply)) out.push_back(r.at("date"));
        return out;
    }

    // The range is half-open: days(1, 91) holds 90 dates and ends with day(90).
    static std::vector<std::string> days(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i) out.push_back(day(i));
        return out;
    }
};

// Asking for the history of a store without a file is no error, prints nothing and does not create
// the file.
TEST_F(StepHistory, EmptyOrMissingStoreAnswersAnEmptyListQuietly) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_step_history(app), "[]");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(file()));
}

// Ninety is the largest number kept, so at exactly that count nothing is pruned and the file stays
// byte for byte the same.
TEST_F(StepHistory, NinetyRecordsComeBackSortedAndNothingIsWritten) {
    write_days(90);
    const std::string before = read_text(file());
    auto reply = load_step_history(app);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(dates_of(*reply), days(0, 90));
    EXPECT_EQ(read_text(file()), before);
    EXPECT_FALSE(store()->save_pending());
}

// 91 is one over the limit, and 200 makes 110 deletions in one call. In the second case days 110
// to 199 remain.
TEST_F(StepHistory, OlderRecordsBeyondNinetyAreDeletedAndSavedOnce) {
    for (int count : {91, 200}) {
        SCOPED_TRACE(count);
        // Forgets the store of the previous round; otherwise the file written next would go
        // unread, since the old store would be handed out again.
        TearDown();
        write_days(count);
        auto reply = load_step_history(app);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(dates_of(*reply), days(count - 90, count));
        const json on_disk = json::parse(read_text(file()));
        EXPECT_EQ(on_disk.size(), 90u);
        // The newest of the deleted days, right at the border: day(109) when count is 200.
        EXPECT_FALSE(on_disk.contains(day(count - 91)));
        EXPECT_FALSE(store()->save_pending());

        // A second call finds nothing left to prune, so both its reply and the file must be
        // unchanged.
        const std::string saved = read_text(file());
        EXPECT_EQ(load_step_history(app), reply);
        EXPECT_EQ(read_text(file()), saved);
    }
}

// There are 91 readable records and five corrupt ones. If the corrupt ones counted towards the
// ninety, more than day(0) would be deleted.
TEST_F(StepHistory, CorruptEntriesAreReportedEveryTimeAndNeverCountedOrRemoved) {
    json corrupt = {{"bad-1", "text"},
                    {"bad-2", 5},
                    {"bad-3", {{"date", "x"}}},
                    {"bad-4", nullptr},
                    {"bad-5\nsteps: forged line", json::array({1})}};
    write_days(91, corrupt);
    // The first call prunes and saves, the second has nothing to prune; both must report all five
    // entries.
    for (int call = 0; call < 2; ++call) {
        ::testing::internal::CaptureStderr();
        auto reply = load_step_history(app);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(dates_of(*reply), days(1, 91));
        EXPECT_THAT(err, HasSubstr("steps: skipping corrupt entry 'bad-3': missing field `steps`\n"));
        EXPECT_THAT(err, HasSubstr("steps: skipping corrupt entry 'bad-2': invalid type: integer `5`"));
        EXPECT_THAT(err, HasSubstr("'bad-5\\u000asteps: forged line'"));
        // One line per corrupt entry, which also shows that the key with the line break did not
        // split its message.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5);
    }
    const json on_disk = json::parse(read_text(file()));
    for (const auto& [key, value] : corrupt.items()) EXPECT_EQ(on_disk.at(key), value);
    EXPECT_FALSE(on_disk.contains(day(0)));
}

// The sort uses the date inside the record and not the key, so k4 comes before k1. Odd dates are
// kept: the empty one sorts first, and "zzz" follows the digits.
TEST_F(StepHistory, DatesSortByTheirBytesWhateverTheirForm) {
    write_file({{"k1", stored("2024-01-02")}, {"k2", stored("")}, {"k3", stored("zzz")}, {"k4", stored("2024-01-01")}});
    EXPECT_EQ(dates_of(*load_step_history(app)), (std::vector<std::string>{"", "2024-01-01", "2024-01-02", "zzz"}));
}

TEST_F(StepHistory, FailedSaveAfterPruningIsIgnored) {
    write_days(92);
    const std::string before = read_text(file());
    // Must come after the file is written, so the store loads the 92 days, and before the history
    // call, which would otherwise open the store with the ordinary rename.
    open_store_renaming_through_switch();
    rename.fail_with(EIO);
    ::testing::internal::CaptureStderr();
    auto reply = load_step_history(app);
    // The store says its failure in one line; the history answers as if the save had worked.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("store: could not save " + file().string() + ": rename: ")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    ASSERT_TRUE(reply.has_value());
    // The two oldest days are missing from the reply although they are still in the file.
    EXPECT_EQ(dates_of(*reply), days(2, 92));
    EXPECT_EQ(read_text(file()), before);
    // The pruning stays in memory: the store holds 90 records, the unchanged file 92.
    EXPECT_EQ(store()->length(), 90u);
}

}  // namespace
}  // namespace kestro::steps
