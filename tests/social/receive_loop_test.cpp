/*
 * Drives a ReceiveLoop one pass at a time on the test thread and judges each pass by the outcome
 * it returns, the events the fake app caught and the peer table left behind. Datagrams go from one
 * loopback socket to the port the loop reads, while the test keeps its own hold on the running
 * flag, the table and the clock the loop works with. Order matters: a datagram has to be sent
 * before the pass that should read it, and the clock advanced before the pass that should notice.
 */
#include "social/discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <set>

#include "social/loopback.h"
#include "support/fake_app.h"

namespace kestro::social {
namespace {

using namespace std::chrono_literals;

// Full expected stderr texts, newline included, because the captured output is compared exactly.
// Insert and cleanup each report for themselves, so one pass can print both.
constexpr const char* kPoisonedInsert =
    "social: peers mutex poisoned on insert: poisoned lock: another task failed inside\n";
constexpr const char* kPoisonedCleanup =
    "social: peers mutex poisoned on cleanup: poisoned lock: another task failed inside\n";

// One loop driven pass by pass on the test thread, reading a loopback port,
// with a clock that moves only when the test says so.
class ReceiveLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so the number must be read back before the
        // socket is moved into the loop.
        auto bound = UdpSocket::bind("127.0.0.1:0");
        ASSERT_TRUE(bound) << bound.error();
        port_ = bound->local_port().value();
        // Bounds a pass that finds no datagram: it comes back as timed_out after about 100 ms of
        // real time instead of blocking the test.
        ASSERT_TRUE(bound->set_read_timeout(100ms));
        make_loop(std::move(*bound));
    }

    // May be called again to swap the socket or the running flag, since emplace destroys the
    // earlier loop first. It leaves port_ alone, so deliver() keeps aiming at the socket bound in
    // SetUp.
    void make_loop(UdpSocket socket) {
        SocialConfig config;
        config.clock = clock_;
        config.error_pause = 0ms;
        loop_.emplace(app_, "me", running_, peers_, std::move(socket), config);
    }

    // One send, then one pass. The outcome belongs to this payload only while nothing older is
    // queued, so a test that sends by other means must drain the socket first.
    PassOutcome deliver(const std::string& payload) {
        testing::send_text(sender_, port_, payload);
        return loop_->run_pass();
    }
    PassOutcome deliver(const Heartbeat& hb) { return deliver(serialize(hb)); }

    std::vector<std::string> events() const {
        std::vector<std::string> payloads;
        for (const auto& e : app_->events_named(kPeerUpdateEvent)) {
            EXPECT_EQ(e.target, "");  // every window
            payloads.push_back(e.payload);
        }
        return payloads;
    }

    // Copies the table under the lock, so the lock is free again when the next pass wants it. A
    // poisoned lock also yields an empty table, so emptiness alone does not tell the two apart.
    PeerTable table() {
        auto guard = peers_->lock();
        return guard ? **guard : PeerTable{};
    }

    // An offline announcement repeats the peer's last known values and changes only the flag.
    static PeerUpdate offline(PeerUpdate update) {
        update.is_online = false;
        return update;
    }

    std::shared_ptr<kestro::testing::FakeApp> app_ = std::make_shared<kestro::testing::FakeApp>();
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    SharedRunning running_ = std::make_shared<PoisonLock<bool>>(true);
    SharedPeerTable peers_ = std::make_shared<PoisonLock<PeerTable>>();
    // Optional because it needs the socket that SetUp binds. Declared after the app, clock, flag
    // and table, so it is destroyed before them.
    std::optional<ReceiveLoop> loop_;
    UdpSocket sender_ = testing::test_socket();
    uint16_t port_ = 0;
};

TEST_F(ReceiveLoopTest, StoresAndAnnouncesAHeartbeatWithItsTextsCut) {
    Heartbeat hb = testing::heartbeat_from(std::string(300, 'p'));
    hb.nickname = std::string(31, 'n');
    // Limits count characters, not bytes: the three-byte sign plus ten letters is 11 characters,
    // and the cut to 10 leaves the sign and nine letters. The id of 300 and the score of 255 pass
    // through unchanged, as receiving neither cuts ids nor caps scores.
    hb.movement_state = "跑" + std::string(10, 'm');
    hb.pet_skin = std::string(51, 's');
    hb.activity_score = 255;
    hb.daily_steps = std::numeric_limits<uint64_t>::max();

    ASSERT_EQ(deliver(hb), PassOutcome::stored);

    const PeerUpdate expected{std::string(300, 'p'),
                              std::string(30, 'n'),
                              hb.daily_steps,
                              255,
                              "跑" + std::string(9, 'm'),
                              std::string(50, 's'),
                              true};
    EXPECT_EQ(events(), std::vector<std::string>{serialize(expected)});
    const PeerTable peers = table();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers.at(expected.peer_id).update, expected);
    EXPECT_EQ(peers.at(expected.peer_id).last_seen, clock_->now_steady());
}

TEST_F(ReceiveLoopTest, DropsOwnHeartbeatsAndOtherVersionsWithoutAnEntryOrEvent) {
    // The first pair has an accepted version, so only the id can cause the drop. The others show
    // that versions are compared as exact text, with no trimming and no prefix match.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"me", "0.1.0"}, {"peer", " 0.1.0"}, {"peer", "0.1.0 "}, {"peer", "0.1"}, {"peer", "0.2.0"}, {"peer", ""},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& [id, version] : cases) {
        Heartbeat hb = testing::heartbeat_from(id);
        hb.version = version;
        EXPECT_EQ(deliver(hb), PassOutcome::filtered) << id << " / '" << version << "'";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(table().empty());
}

TEST_F(ReceiveLoopTest, ExpiresAPeerOnlyWhenMoreThanTheTimeoutHasPassed) {
    const Heartbeat hb = testing::heartbeat_from("peer");
    ASSERT_EQ(deliver(hb), PassOutcome::stored);
    app_->clear_events();

    ::testing::internal::CaptureStderr();
    // The comparison is strict: at 15.000 s the entry stays, at 15.001 s it goes. Passes without a
    // datagram run expiry too.
    clock_->advance(kPeerTimeout);
    EXPECT_EQ(loop_->run_pass(), PassOutcome::timed_out);
    EXPECT_TRUE(events().empty()) << "an entry exactly 15 s old stays";

    clock_->advance(1ms);
    EXPECT_EQ(loop_->run_pass(), PassOutcome::timed_out);
    EXPECT_EQ(events(), std::vector<std::string>{serialize(offline(peer_update_from(hb)))});
    EXPECT_TRUE(table().empty());

    EXPECT_EQ(loop_->run_pass(), PassOutcome::timed_out);
    EXPECT_EQ(events().size(), 1u) << "announced offline once";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ReceiveLoopTest, UnreadableDatagramsAreDroppedSilentlyAndStillRunExpiry) {
    ASSERT_EQ(deliver(testing::heartbeat_from("peer")), PassOutcome::stored);
    app_->clear_events();
    clock_->advance(kPeerTimeout + 1ms);

    ::testing::internal::CaptureStderr();
    // A datagram of zero length is still a datagram, not a time-out. This same pass takes the
    // stale peer offline, so the two later ones find nothing to announce.
    EXPECT_EQ(deliver(""), PassOutcome::not_heartbeat);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(deliver("not json {"), PassOutcome::not_heartbeat);
    // Deeply nested input has to end as an ordinary parse failure.
    EXPECT_EQ(deliver(std::string(2000, '[')), PassOutcome::not_heartbeat);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(ReceiveLoopTest, DroppedPassesSkipExpiryUntilASecondHasGoneBy) {
    const Heartbeat peer = testing::heartbeat_from("peer");
    ASSERT_EQ(deliver(peer), PassOutcome::stored);
    app_->clear_events();
    // Counted from the heartbeat, expiry runs at 14.9 s, is skipped at 15.4 s though the peer is
    // stale, and runs again at 15.9 s, exactly one second after the last run.
    clock_->advance(kPeerTimeout - 100ms);
    ASSERT_EQ(loop_->run_pass(), PassOutcome::timed_out);  // expiry ran; the peer is not yet stale

    // Stale now, but the last expiry was half a second ago: dropped passes leave it.
    clock_->advance(500ms);
    EXPECT_EQ(deliver(testing::heartbeat_from("me")), PassOutcome::filtered);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(table().size(), 1u);

    // A sender repeating our own id cannot keep the stale peer listed past a second.
    clock_->advance(500ms);
    EXPECT_EQ(deliver(testing::heartbeat_from("me")), PassOutcome::filtered);
    EXPECT_EQ(events(), std::vector<std::string>{serialize(offline(peer_update_from(peer)))});
    EXPECT_TRUE(table().empty());
}

TEST_F(ReceiveLoopTest, CountsEveryDatagramOfAWindowBeforeParsing) {
    // 50 junk, 25 own and 25 stored datagrams make 100 and use up the window, whatever became of
    // each. The next two are refused whether or not the peer is known.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(deliver("junk"), PassOutcome::not_heartbeat);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(deliver(testing::heartbeat_from("me")), PassOutcome::filtered);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(deliver(testing::heartbeat_from("peer")), PassOutcome::stored);
    EXPECT_EQ(deliver(testing::heartbeat_from("peer")), PassOutcome::rate_limited);
    EXPECT_EQ(deliver(testing::heartbeat_from("other")), PassOutcome::rate_limited);
    EXPECT_EQ(loop_->run_pass(), PassOutcome::timed_out) << "time-outs are not counted";
    EXPECT_EQ(events().size(), 25u);

    clock_->advance(kRateWindow);
    EXPECT_EQ(deliver(testing::heartbeat_from("other")), PassOutcome::stored);
    EXPECT_EQ(table().size(), 2u);
}

TEST_F(ReceiveLoopTest, HoldsFiftyPeersAndRefusesNewOnesEvenWhileEntriesAreStale) {
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(deliver(testing::heartbeat_from("p" + std::to_string(i))), PassOutcome::stored);
    // The table bound is what refuses here: 51 datagrams are still below the 100 a window admits.
    EXPECT_EQ(deliver(testing::heartbeat_from("newcomer")), PassOutcome::table_full);
    EXPECT_EQ(events().size(), 50u);

    Heartbeat refresh = testing::heartbeat_from("p7");
    refresh.daily_steps = 999;
    // A known id is overwritten in place, so a full table does not stop refreshes.
    EXPECT_EQ(deliver(refresh), PassOutcome::stored);
    EXPECT_EQ(events().back(), serialize(peer_update_from(refresh)));
    EXPECT_EQ(table().at("p7").update.daily_steps, 999u);
    EXPECT_EQ(table().size(), 50u);

    // All stale: the newcomer is still refused, and the expiry that follows
    // announces each stale peer once.
    app_->clear_events();
    clock_->advance(kPeerTimeout + 1s);
    // Insertion comes before expiry within a pass, so the newcomer is refused although this very
    // pass then empties the table. The next delivery finds room.
    EXPECT_EQ(deliver(testing::heartbeat_from("newcomer")), PassOutcome::table_full);
    std::set<std::string> gone;
    for (const auto& payload : events()) {
        EXPECT_NE(payload.find(R"("isOnline":false)"), std::string::npos);
        gone.insert(payload);
    }
    EXPECT_EQ(gone.size(), 50u);
    EXPECT_TRUE(table().empty());
    EXPECT_EQ(deliver(testing::heartbeat_from("newcomer")), PassOutcome::stored);
}

TEST_F(ReceiveLoopTest, ReadsOnlyTheFirst4096BytesOfALongDatagram) {
    const Heartbeat hb = testing::heartbeat_from("peer");
    // The heartbeat and blanks fill the buffer; the cut-off rest is garbage.
    std::string padded = serialize(hb) + std::string(kRecvBufferSize, ' ');
    // Trimmed to exactly the buffer size, so the garbage starts at the first byte that no longer
    // fits.
    padded.resize(kRecvBufferSize);
    EXPECT_EQ(deliver(padded + "garbage that never arrives"), PassOutcome::stored);
    // A heartbeat whose end lies past the buffer arrives cut off.
    EXPECT_EQ(deliver(std::string(kRecvBufferSize, ' ') + serialize(hb)), PassOutcome::not_heartbeat);
}

TEST_F(ReceiveLoopTest, AFloodOfManyPeersStaysWithinTheRateAndTableBounds) {
    std::map<PassOutcome, int> outcomes;
    // Queued in batches the socket buffer holds, all within one rate window.
    for (int batch = 0; batch < 20; ++batch) {
        for (int i = 0; i < 50; ++i)
            testing::send_text(sender_, port_,
                               serialize(testing::heartbeat_from("p" + std::to_string((batch * 50 + i) % 60))));
        // As many passes as sends, so each batch is drained before the next. The three outcomes
        // below add up to 1000, which leaves no room for a time-out or a lost datagram.
        for (int i = 0; i < 50; ++i) ++outcomes[loop_->run_pass()];
    }
    // Of the 100 parsed, the first 60 bring 60 ids (10 refused), 40 refresh known ones.
    EXPECT_EQ(outcomes[PassOutcome::stored], 90);
    EXPECT_EQ(outcomes[PassOutcome::table_full], 10);
    EXPECT_EQ(outcomes[PassOutcome::rate_limited], 900);
    EXPECT_EQ(events().size(), 90u);
    EXPECT_EQ(table().size(), kMaxPeers);
}

TEST_F(ReceiveLoopTest, PoisonedTableIsReportedOnEveryPassAndStillAnnouncesTheHeartbeat) {
    testing::poison(*peers_);
    const Heartbeat hb = testing::heartbeat_from("peer");

    ::testing::internal::CaptureStderr();
    // This pass prints the insert and the cleanup line; the next has no datagram and prints
    // cleanup only, hence three lines. The event does not depend on the table.
    EXPECT_EQ(deliver(hb), PassOutcome::insert_poisoned);
    EXPECT_EQ(loop_->run_pass(), PassOutcome::timed_out);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string(kPoisonedInsert) + kPoisonedCleanup + kPoisonedCleanup);
    EXPECT_EQ(events(), std::vector<std::string>{serialize(peer_update_from(hb))});
    EXPECT_TRUE(peers_->is_poisoned());
}

TEST_F(ReceiveLoopTest, EndsWhenTheRunningFlagIsClearedOrItsLockPoisoned) {
    {
        // Scoped so that the lock is released before the pass reads the flag.
        auto flag = running_->lock();
        ASSERT_TRUE(flag);
        **flag = false;
    }
    EXPECT_EQ(loop_->run_pass(), PassOutcome::stopped);
    loop_->run();  // returns at once

    // A fresh flag that is true, so only the poisoning can end the loop. Unlike a poisoned table,
    // it ends without a message.
    running_ = std::make_shared<PoisonLock<bool>>(true);
    testing::poison(*running_);
    auto bound = UdpSocket::bind("127.0.0.1:0");
    ASSERT_TRUE(bound);
    make_loop(std::move(*bound));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loop_->run_pass(), PassOutcome::stopped);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ReceiveLoopTest, ReportsOtherReceiveErrorsAndGoesOnToExpiry) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    make_loop(UdpSocket(fds[0]));  // not a socket: every receive fails at once
    {
        // Put into the table directly, since this loop's descriptor can never deliver a heartbeat.
        auto guard = peers_->lock();
        ASSERT_TRUE(guard);
        (*guard)->emplace("old", PeerEntry{PeerUpdate{"old", "", 0, 0, "", "", true}, clock_->now_steady()});
    }
    clock_->advance(kPeerTimeout + 1ms);

    ::testing::internal::CaptureStderr();
    // Both passes report the error, but only the first still finds the stale entry, so one event
    // results. The error number in the text is the Linux one.
    EXPECT_EQ(loop_->run_pass(), PassOutcome::recv_error);
    EXPECT_EQ(loop_->run_pass(), PassOutcome::recv_error);
    const std::string line = "social recv error: Socket operation on non-socket (os error 88)\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line + line);
    EXPECT_EQ(events(), std::vector<std::string>{serialize(PeerUpdate{"old", "", 0, 0, "", "", false})});
}

}  // namespace
}  // namespace kestro::social
