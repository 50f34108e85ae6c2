// Cost of the squelch rule and the framing: the listener runs filterIncoming
// on every datagram that arrives, floods included, and frameOutgoing runs on
// every TRANSMIT.
#include <benchmark/benchmark.h>

#include <string>

#include "link/datagram.h"

namespace {

using talvik::link::Squelch;

struct FilterCase {
    bool squelch;
    const char* secret;
    std::string datagram;
};

void BM_FilterIncoming(benchmark::State& state, FilterCase c) {
    const Squelch squelch{c.squelch, c.secret};
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.datagram.data());
        benchmark::DoNotOptimize(talvik::link::filterIncoming(c.datagram, squelch));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.datagram.size()));
}
// Squelch on with a secret: a page that passes, one with the wrong secret,
// one with the secret but no separator, and a full 1024-byte page.
BENCHMARK_CAPTURE(BM_FilterIncoming, on_pass, FilterCase{true, "SECRET", "SECRET::HELLO WORLD"});
BENCHMARK_CAPTURE(BM_FilterIncoming, on_wrong_secret,
                  FilterCase{true, "SECRET", "SECRXT::HELLO WORLD"});
BENCHMARK_CAPTURE(BM_FilterIncoming, on_no_separator,
                  FilterCase{true, "SECRET", "SECRET:HELLO WORLD"});
BENCHMARK_CAPTURE(BM_FilterIncoming, on_pass_1k,
                  FilterCase{true, "SECRET", "SECRET::" + std::string(1016, 'x')});
// Squelch on without a secret filters nothing.
BENCHMARK_CAPTURE(BM_FilterIncoming, on_no_secret, FilterCase{true, "", "HELLO WORLD"});
// Squelch off: the separator is searched for, so a long page without one is
// the slow case.
BENCHMARK_CAPTURE(BM_FilterIncoming, off_plain, FilterCase{false, "", "HELLO WORLD"});
BENCHMARK_CAPTURE(BM_FilterIncoming, off_with_secret, FilterCase{false, "", "SECRET::HELLO WORLD"});
BENCHMARK_CAPTURE(BM_FilterIncoming, off_plain_1k, FilterCase{false, "", std::string(1024, 'x')});
std::string singleColons(std::size_t size) {
    std::string s;
    while (s.size() < size) s += ":x";
    return s;
}
BENCHMARK_CAPTURE(BM_FilterIncoming, off_single_colons_1k,
                  FilterCase{false, "", singleColons(1024)});

void BM_FrameOutgoing(benchmark::State& state, Squelch squelch) {
    const std::string message = "MEET AT THE FRONT DESK IN FIVE MINUTES";
    for (auto _ : state) benchmark::DoNotOptimize(talvik::link::frameOutgoing(message, squelch));
}
BENCHMARK_CAPTURE(BM_FrameOutgoing, squelch_off, Squelch{false, "SECRET"});
BENCHMARK_CAPTURE(BM_FrameOutgoing, squelch_on, Squelch{true, "SECRET"});

}  // namespace
