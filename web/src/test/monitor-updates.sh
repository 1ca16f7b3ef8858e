#!/usr/bin/env bash
# Writes monitor-updates.jsonl anew: the updates the real engine writes over the small session log, working tree
# and providers of tests/monitor/update_fixture_test.cpp. That test fails while the committed file differs from
# what the engine writes; after a change to the update, run this, then the page tests, which check the new lines
# against the pages' own definition of the update.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
cmake --build "$root/build/headless" --target test_monitor_update_fixture_test
KESTRO_WRITE_UPDATE_FIXTURE=1 "$root/build/headless/tests/test_monitor_update_fixture_test"
