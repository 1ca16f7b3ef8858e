/*
 * Runs the start, stop, broadcast and peer-list commands against real loopback sockets and a live
 * receive thread. The commands share a SocialSlot, which holds the configuration and at most one
 * engine; with no engine in it, broadcast and stop succeed without effect and the list is empty.
 * Outgoing heartbeats are read from a plain test socket, incoming ones through the peer list and
 * the fake app's events. The receive thread keeps its own pace, so tests poll with wait_until
 * before they look at what it has done.
 */
#include "social/social.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "social/loopback.h"
#include "support/fake_app.h"

namespace kestro::social {
namespace {

using namespace std::chrono_literals;
using kestro::testing::FakeApp;

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// Port and destination are separate so that heartbeats can go to a test socket, to another engine
// or back to the sender. The short read timeout keeps idle waits brief, so a cleared running flag
// is noticed soon.
SocialConfig loopback_config(uint16_t port, std::string destination) {
    SocialConfig config;
    config.bind_host = "127.0.0.1";
    config.port = port;
    config.broadcast_destination = std::move(destination);
    config.read_timeout = 50ms;
    config.error_pause = 0ms;
    return config;
}

// Counts units, not bytes: 21 copies of a three-byte character make 63 bytes.
std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// The next datagram that reaches a test socket, if one comes.
std::optional<std::string> next_datagram(UdpSocket& socket) {
    // The buffer gets its full size first because recv writes into existing storage, and is then
    // cut to the received length. An empty datagram gives an empty string, while any failed
    // receive, a time-out included, gives nullopt.
    std::string buffer(kRecvBufferSize, '\0');
    auto got = socket.recv(buffer);
    if (!got) return std::nullopt;
    buffer.resize(*got);
    return buffer;
}

// A failure is recorded but does not end the test, and yields an empty list, so this can be used
// inside wait_until conditions.
std::vector<PeerUpdate> peers_of(SocialSlot& slot) {
    auto peers = social_get_peers(slot);
    EXPECT_TRUE(peers) << peers.error();
    return peers.value_or(std::vector<PeerUpdate>{});
}

// An engine whose heartbeats go to a test socket, so the test reads the wire.
class SocialCommandsTest : public ::testing::Test {
protected:
    // Stopping an empty slot succeeds too, so a test may end with or without a running engine.
    void TearDown() override { EXPECT_TRUE(social_stop(slot_)); }

    std::shared_ptr<FakeApp> app_ = std::make_shared<FakeApp>();
    UdpSocket listener_ = testing::test_socket();
    uint16_t port_ = testing::free_port();
    // Must stay below listener_ and port_: members are initialised in declaration order and this
    // one reads both.
    SocialSlot slot_{loopback_config(port_, testing::loopback(listener_.local_port().value()))};
};

TEST_F(SocialCommandsTest, PeerIdLimitCountsBytesAndComesFirst) {
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::string> error;
    };
    // The limit is 64 bytes whatever the character count: 21 three-byte characters are 63 bytes
    // and pass, 22 are 66 and fail. An empty id is accepted.
    const std::vector<Case> cases = {
        {"64 bytes", std::string(64, 'a'), std::nullopt},
        {"65 bytes", std::string(65, 'a'), "peer_id too long: 65 (max 64)"},
        {"21 three-byte characters", repeat("步", 21), std::nullopt},
        {"22 three-byte characters", repeat("步", 22), "peer_id too long: 66 (max 64)"},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = social_start(slot_, app_, c.id);
        if (c.error) {
            EXPECT_EQ(started, Result<void>(fail(*c.error)));
        } else {
            EXPECT_TRUE(started) << started.error();
        }
        // The length text holds while an engine runs as well.
        EXPECT_EQ(social_start(slot_, app_, std::string(65, 'a')), Result<void>(fail("peer_id too long: 65 (max 64)")));
        // Without this stop, the next case's start would be ignored as a second start and would
        // prove nothing about its id.
        ASSERT_TRUE(social_stop(slot_));
    }
}

TEST_F(SocialCommandsTest, BroadcastSendsOneCompactHeartbeatWithTheEnginesIdAndCutFields) {
    ASSERT_TRUE(social_start(slot_, app_, "alice"));
    // Reports success yet changes nothing, which is why every heartbeat expected below carries the
    // id alice.
    ASSERT_TRUE(social_start(slot_, app_, "mallory")) << "a second start is ignored";

    struct Case {
        const char* name;
        std::string nickname;
        uint64_t steps;
        uint8_t score;
        std::string movement;
        std::string skin;
        Heartbeat sent;
    };
    const auto hb = [](std::string nick, uint64_t steps, uint8_t score, std::string movement, std::string skin) {
        return Heartbeat{"alice", std::move(nick), steps, score, std::move(movement), std::move(skin), "0.1.0"};
    };
    // Scores are capped at 100 and texts cut by code points: 29 letters, an e and its combining
    // accent are 31, so the accent is lost and the e stays. Movement keeps 10, turning
    // "not-a-state!" into "not-a-stat", and skin keeps 50.
    const std::vector<Case> cases = {
        {"plain", "Mo", 12, 40, "walk", "cat", hb("Mo", 12, 40, "walk", "cat")},
        {"score 100 kept", "Mo", 0, 100, "", "", hb("Mo", 0, 100, "", "")},
        {"score 101 capped", "Mo", 0, 101, "", "", hb("Mo", 0, 100, "", "")},
        {"score 255 capped", "Mo", 0, 255, "", "", hb("Mo", 0, 100, "", "")},
        {"score 0 and empty texts", "", 0, 0, "", "", hb("", 0, 0, "", "")},
        {"largest step count", "Mo", kMaxU64, 1, "idle", "cat", hb("Mo", kMaxU64, 1, "idle", "cat")},
        {"30 characters sent whole", std::string(30, 'n'), 1, 1, "", "", hb(std::string(30, 'n'), 1, 1, "", "")},
        {"31 characters lose the last", std::string(31, 'n'), 1, 1, "", "", hb(std::string(30, 'n'), 1, 1, "", "")},
        {"30 three-byte characters whole", repeat("岚", 30), 1, 1, "", "", hb(repeat("岚", 30), 1, 1, "", "")},
        {"combining mark split by the cut", std::string(29, 'n') + "e\xCC\x81", 1, 1, "", "",
         hb(std::string(29, 'n') + "e", 1, 1, "", "")},
        {"movement and skin cut, never checked", "Mo", 1, 1, "not-a-state!", std::string(51, 's'),
         hb("Mo", 1, 1, "not-a-stat", std::string(50, 's'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(social_broadcast(slot_, c.nickname, c.steps, c.score, c.movement, c.skin));
        // Compared as text, so field order and the absence of spaces are pinned along with the
        // values.
        EXPECT_EQ(next_datagram(listener_), serialize(c.sent));
    }
    EXPECT_EQ(next_datagram(listener_), std::nullopt) << "one datagram per call, none between calls";
}

TEST_F(SocialCommandsTest, NothingIsSentOrListedWithoutARunningEngine) {
    // Run once before any start and once after a stop, since both must look the same from outside.
    // The second stop shows that stopping can be repeated.
    const auto check_idle = [&] {
        EXPECT_TRUE(social_broadcast(slot_, "Mo", 1, 1, "walk", "cat"));
        EXPECT_EQ(next_datagram(listener_), std::nullopt);
        EXPECT_TRUE(peers_of(slot_).empty());
        EXPECT_TRUE(social_stop(slot_));
        EXPECT_TRUE(social_stop(slot_));
    };
    check_idle();
    ASSERT_TRUE(social_start(slot_, app_, "alice"));
    ASSERT_TRUE(social_stop(slot_));
    check_idle();
}

TEST_F(SocialCommandsTest, AFailedSendIsPassedOnAndTheEngineKeepsRunning) {
    // Port 0 can be bound but not sent to, so the engine starts normally and each send fails with
    // the system's own error.
    SocialSlot slot(loopback_config(testing::free_port(), "127.0.0.1:0"));
    ASSERT_TRUE(social_start(slot, app_, "alice"));
    // The repeated error shows that the engine is still in the slot, because a broadcast without
    // one would succeed.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(social_broadcast(slot, "Mo", 1, 1, "walk", "cat"),
                  Result<void>(fail("Invalid argument (os error 22)")));
    EXPECT_TRUE(social_get_peers(slot));
    EXPECT_TRUE(social_stop(slot));
}

TEST_F(SocialCommandsTest, ATakenPortFailsTheStartAndLeavesTheSlotEmpty) {
    // Takes the very port slot_ is configured for, so the start has to fail at the bind.
    auto holder = UdpSocket::bind(testing::loopback(port_));
    ASSERT_TRUE(holder) << holder.error();
    EXPECT_EQ(social_start(slot_, app_, "alice"),
              Result<void>(fail("Failed to bind UDP port " + std::to_string(port_) +
                                ": Address already in use (os error 98). Is another instance running?")));
    // Success here is the empty slot's answer, not a sent heartbeat; the silent listener confirms
    // it.
    EXPECT_TRUE(social_broadcast(slot_, "Mo", 1, 1, "walk", "cat"));
    EXPECT_EQ(next_datagram(listener_), std::nullopt) << "no engine was left behind";

    holder->close();
    // The same slot can be started again once the port is free, with no stop needed after the
    // failed attempt.
    EXPECT_TRUE(social_start(slot_, app_, "alice"));
}

// The one test on the real discovery port: another program holds it.
TEST(SocialDiscoveryPort, AnotherProgramOnTheDiscoveryPortGivesTheBindText) {
    // If something else already holds the port, the start must fail just the same.
    auto holder = UdpSocket::bind("0.0.0.0:" + std::to_string(kDiscoveryPort));
    // These overloads take no slot and no configuration, so the regular discovery port is used.
    // The expected text spells the number out, so changing the port breaks this test.
    const auto started = social_start(std::make_shared<FakeApp>(), "alice");
    EXPECT_EQ(started, Result<void>(fail("Failed to bind UDP port 23456: Address already in use (os error 98). "
                                         "Is another instance running?")));
    EXPECT_TRUE(social_stop());
}

TEST(SocialEngines, TwoEnginesOnOneMachineSeeEachOther) {
    const uint16_t port_a = testing::free_port();
    // Drawn again until it differs from port_a, as two engines cannot share one port here and each
    // must send to the other.
    uint16_t port_b = testing::free_port();
    while (port_b == port_a) port_b = testing::free_port();
    SocialSlot a(loopback_config(port_a, testing::loopback(port_b)));
    SocialSlot b(loopback_config(port_b, testing::loopback(port_a)));
    auto app_a = std::make_shared<FakeApp>();
    auto app_b = std::make_shared<FakeApp>();
    ASSERT_TRUE(social_start(a, app_a, "alice"));
    ASSERT_TRUE(social_start(b, app_b, "bob"));

    // The sender has already cut the nickname to 30 and the score to 100, so bob lists those
    // values. The largest step count must survive the round trip through text.
    ASSERT_TRUE(social_broadcast(a, std::string(31, 'n'), kMaxU64, 255, "run", "fox"));
    ASSERT_TRUE(testing::wait_until([&] { return peers_of(b).size() == 1; }));
    const PeerUpdate alice{"alice", std::string(30, 'n'), kMaxU64, 100, "run", "fox", true};
    EXPECT_EQ(peers_of(b), std::vector<PeerUpdate>{alice});
    // The table is updated before the event goes out, so the event may trail it.
    ASSERT_TRUE(testing::wait_until([&] { return !app_b->events_named(kPeerUpdateEvent).empty(); }));
    const auto events = app_b->events_named(kPeerUpdateEvent);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, serialize(alice));

    ASSERT_TRUE(social_broadcast(b, "Bo", 3, 7, "idle", "owl"));
    ASSERT_TRUE(testing::wait_until([&] { return peers_of(a).size() == 1; }));
    EXPECT_EQ(peers_of(a), (std::vector<PeerUpdate>{PeerUpdate{"bob", "Bo", 3, 7, "idle", "owl", true}}));

    // Stopping forgets the peers without announcing them and frees the port at once.
    ASSERT_TRUE(testing::wait_until([&] { return !app_a->events_named(kPeerUpdateEvent).empty(); }));
    // Cleared only once bob's event has arrived; a late one would otherwise look like an
    // announcement made by the stop.
    app_a->clear_events();
    ASSERT_TRUE(social_stop(a));
    EXPECT_TRUE(app_a->events().empty());
    EXPECT_TRUE(peers_of(a).empty());
    // Binding port_a again works only if the stopped engine has let go of its socket. The list
    // stays empty because bob sends nothing without a broadcast call.
    ASSERT_TRUE(social_start(a, app_a, "alice"));
    EXPECT_TRUE(peers_of(a).empty()) << "a new engine starts with an empty table";
    EXPECT_TRUE(social_stop(a));
    EXPECT_TRUE(social_stop(b));
}

TEST(SocialEngines, AnEngineNeverListsItself) {
    const uint16_t port = testing::free_port();
    // The engine's own port is the destination, so its heartbeat comes straight back to it.
    SocialSlot slot(loopback_config(port, testing::loopback(port)));
    auto app = std::make_shared<FakeApp>();
    ASSERT_TRUE(social_start(slot, app, "alice"));
    ASSERT_TRUE(social_broadcast(slot, "Mo", 1, 1, "walk", "cat"));
    // A heartbeat sent after ours is read after ours, so once it is listed ours has been dropped.
    UdpSocket other = testing::test_socket();
    testing::send_text(other, port, serialize(testing::heartbeat_from("bob")));
    ASSERT_TRUE(testing::wait_until([&] { return !peers_of(slot).empty(); }));
    const auto peers = peers_of(slot);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].peer_id, "bob");
    EXPECT_TRUE(social_stop(slot));
}

TEST(SocialLocks, APoisonedSlotRejectsEveryCommandAfterTheLengthCheck) {
    SocialSlot slot(loopback_config(testing::free_port(), "127.0.0.1:9"));
    auto app = std::make_shared<FakeApp>();
    // No engine was ever started here, so broadcast and stop would succeed on a healthy lock; the
    // errors below come from the poisoning alone. An overlong id still gets the length text, as
    // that check runs before the lock is taken.
    testing::poison(slot.engine());
    const Result<void> poisoned = fail(std::string(kPoisonedLockText));
    EXPECT_EQ(social_start(slot, app, "alice"), poisoned);
    EXPECT_EQ(social_start(slot, app, std::string(65, 'a')), Result<void>(fail("peer_id too long: 65 (max 64)")));
    EXPECT_EQ(social_stop(slot), poisoned);
    EXPECT_EQ(social_broadcast(slot, "Mo", 1, 1, "walk", "cat"), poisoned);
    EXPECT_EQ(social_get_peers(slot), Result<std::vector<PeerUpdate>>(fail(poisoned.error())));
    EXPECT_EQ(social_stop(slot), poisoned) << "a poisoned lock stays poisoned";
}

TEST(SocialLocks, APoisonedTableListsNothingAndAPoisonedFlagStillStops) {
    const uint16_t port = testing::free_port();
    SocialSlot slot(loopback_config(port, "127.0.0.1:9"));
    auto app = std::make_shared<FakeApp>();
    ASSERT_TRUE(social_start(slot, app, "alice"));
    UdpSocket other = testing::test_socket();
    testing::send_text(other, port, serialize(testing::heartbeat_from("bob")));
    // Bob must be listed first, so that the empty list further down can only be due to the
    // poisoned table.
    ASSERT_TRUE(testing::wait_until([&] { return peers_of(slot).size() == 1; }));
    {
        // The slot's lock is held only to reach the engine and must be released before the
        // commands below take it. It is not poisoned itself, which the successful stop confirms.
        auto engine = slot.engine().lock();
        ASSERT_TRUE(engine);
        testing::poison(*(**engine)->peer_table());
        testing::poison(*(**engine)->running());
    }

    ::testing::internal::CaptureStderr();
    // Unlike a poisoned slot, a poisoned table is no error to the caller: the call succeeds with
    // an empty list.
    EXPECT_EQ(peers_of(slot), std::vector<PeerUpdate>{});
    // Stop cannot clear a flag whose lock refuses it. It can still finish because the receive loop
    // treats a poisoned flag as its signal to end.
    EXPECT_TRUE(social_stop(slot)) << "the receive thread ends by itself";
    // The receive thread may report the poisoned table once more before it ends.
    EXPECT_THAT(
        ::testing::internal::GetCapturedStderr(),
        ::testing::HasSubstr("social: running mutex poisoned on stop: poisoned lock: another task failed inside\n"));
    EXPECT_TRUE(peers_of(slot).empty());
    EXPECT_TRUE(social_start(slot, app, "alice")) << "a new engine brings new locks";
    EXPECT_TRUE(social_stop(slot));
}

TEST(SocialLocks, OnlyAnExceptionUnwindingThroughAHeldGuardPoisons) {
    PoisonLock<int> lock(1);
    {
        // A guard that goes out of scope normally does not poison, even after a write.
        auto guard = lock.lock();
        ASSERT_TRUE(guard);
        **guard = 2;
    }
    try {
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
        // By the time a handler runs, unwinding is over, so a guard taken and released in it must
        // not count as a failure under the lock.
        auto guard = lock.lock();  // taken while handling someone else's failure
        ASSERT_TRUE(guard);
    }
    EXPECT_FALSE(lock.is_poisoned());

    testing::poison(lock);
    EXPECT_TRUE(lock.is_poisoned());
    // The second attempt shows that a refused lock neither recovers nor leaves later callers
    // waiting.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto again = lock.lock();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), kPoisonedLockText);
    }
}

}  // namespace
}  // namespace kestro::social
