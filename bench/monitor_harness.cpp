// Runs the monitor without any window: builds the engine from a providers
// folder, runs a number of rounds at an interval and appends each update as
// one JSON line to a file. Used by the end-to-end test and for measurements.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "monitor/engine_from_providers.h"
#include "monitor/records.h"

namespace {

bool parse_count(std::string_view text, uint64_t& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t rounds = 0;
    uint64_t interval_ms = 0;
    if (argc != 5 || !parse_count(argv[2], rounds) || !parse_count(argv[3], interval_ms)) {
        std::cerr << "usage: kestro_harness <providers-folder> <rounds> <interval-ms> <output-file>\n";
        return 2;
    }
    std::ofstream out(argv[4], std::ios::binary | std::ios::app);
    if (!out) {
        std::cerr << "harness: cannot open " << argv[4] << "\n";
        return 1;
    }
    const auto engine = kestro::monitor::engine_from_providers(argv[1]);
    for (uint64_t round = 0; round < rounds; ++round) {
        if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
        out << kestro::monitor::to_json(engine->scan()) << '\n';
        // Readers follow the file line by line while rounds go on.
        out.flush();
        if (!out) {
            std::cerr << "harness: cannot write " << argv[4] << "\n";
            return 1;
        }
    }
    return 0;
}
