#pragma once

#include <atomic>
#include <memory>

#include "platform/atomic_file.h"

namespace kestro::testing {

// The rename a store under test puts its written file in place with: the real
// one until the test makes it fail with an errno value, and again after it is
// told to work. Copies of fn() share the switch, so a store may outlive this.
class SwitchableRename final {
public:
    void fail_with(int err) { error_->store(err); }
    void work() { error_->store(0); }
    // Renames done so far, failed ones included.
    [[nodiscard]] int calls() const { return calls_->load(); }
    [[nodiscard]] platform::RenameFn fn() const;

private:
    std::shared_ptr<std::atomic<int>> error_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace kestro::testing
