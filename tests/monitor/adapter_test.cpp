#include "monitor/adapter.h"

#include <gtest/gtest.h>

namespace kestro::monitor {
namespace {

// Summaries hold the wire name while the engine holds the status; both must
// reach the same answer, or a task would count as busy in one place only.
TEST(TaskStatusTests, WorkingAndHoldingASessionAgreeOnStatusAndWireName) {
    struct Case {
        TaskStatus status;
        bool working;
        bool holds_session;
    };
    const Case cases[] = {
        {TaskStatus::Idle, false, false},      {TaskStatus::Thinking, true, true}, {TaskStatus::Generating, true, true},
        {TaskStatus::Running, true, true},     {TaskStatus::Waiting, false, true}, {TaskStatus::Error, false, false},
        {TaskStatus::Completed, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wire_name(c.status));
        EXPECT_EQ(task_status_from_wire_name(wire_name(c.status)), c.status);
        EXPECT_EQ(is_working(c.status), c.working);
        EXPECT_EQ(is_working(wire_name(c.status)), c.working);
        EXPECT_EQ(holds_session(c.status), c.holds_session);
    }
    EXPECT_FALSE(is_working(std::string_view("busy")));
}

}  // namespace
}  // namespace kestro::monitor
