// Cost of the capcode codec and the address parser: the receiver computes a
// caller's capcode for every accepted page and the transmitter resolves the
// typed destination on every TRANSMIT.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "addressing/capcode.h"
#include "addressing/ip_address.h"

namespace {

using talvik::addressing::IpAddress;

// A fixed, seeded spread of addresses so every run measures the same work.
std::vector<IpAddress> sampleAddresses() {
    // The standard fixes the output sequence of mt19937, so this seed gives the same addresses on
    // every platform.
    std::mt19937 random(7777);
    std::vector<IpAddress> addresses;
    // The count has to stay a power of two: BM_IpToPhoneNumber wraps its index with the mask 1023.
    for (int i = 0; i < 1024; ++i)
        addresses.push_back(IpAddress::v4(static_cast<std::uint32_t>(random())));
    return addresses;
}

void BM_IpToPhoneNumber(benchmark::State& state) {
    const auto addresses = sampleAddresses();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask makes the index run in a circle: 1023 is followed by 1024 & 1023 = 0. Building
        // the optional is part of the timed work.
        const std::optional<IpAddress> address = addresses[i++ & 1023];
        benchmark::DoNotOptimize(talvik::addressing::ipToPhoneNumber(address));
    }
}
BENCHMARK(BM_IpToPhoneNumber);

void BM_ResolveTarget(benchmark::State& state, std::string text) {
    for (auto _ : state) {
        // Letting the pointer escape makes the compiler assume the text may have changed, so it
        // cannot parse once and reuse the result for every pass.
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(talvik::addressing::resolveTarget(text));
    }
    // Bytes per second lets inputs of different length be compared, such as the 12 characters of
    // ipv4_text and the 4098 of junk_4k.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_ResolveTarget, capcode, std::string("(323) 223-5786"));
BENCHMARK_CAPTURE(BM_ResolveTarget, ipv4_text, std::string("192.168.1.10"));
BENCHMARK_CAPTURE(BM_ResolveTarget, ipv6_text, std::string("2001:db8:85a3::8a2e:370:7334"));
BENCHMARK_CAPTURE(BM_ResolveTarget, mapped_text, std::string("::ffff:192.168.1.10"));
BENCHMARK_CAPTURE(BM_ResolveTarget, junk,
                  std::string("call me at (323) 223-5786 \xd9\xa1\xd9\xa2 ok?"));
// The only digits come after 4096 other characters, so a search from the front crosses the whole
// text before it meets one.
BENCHMARK_CAPTURE(BM_ResolveTarget, junk_4k, std::string(4096, 'x') + "12");

void BM_ParseIpAddress(benchmark::State& state, std::string text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(talvik::addressing::parseIpAddress(text));
    }
}
BENCHMARK_CAPTURE(BM_ParseIpAddress, ipv4, std::string("192.168.1.10"));
BENCHMARK_CAPTURE(BM_ParseIpAddress, ipv6, std::string("2001:db8:85a3::8a2e:370:7334"));
BENCHMARK_CAPTURE(BM_ParseIpAddress, not_an_address, std::string("(323) 223-5786"));

void BM_IpToText(benchmark::State& state, IpAddress address) {
    for (auto _ : state) benchmark::DoNotOptimize(talvik::addressing::ipToText(address));
}
BENCHMARK_CAPTURE(BM_IpToText, ipv4, IpAddress::v4(192, 168, 1, 10));
// The parse is done before BM_IpToText enters its loop, so only formatting is timed. The text must
// stay a valid address, because the result is dereferenced here.
BENCHMARK_CAPTURE(BM_IpToText, ipv6,
                  *talvik::addressing::parseIpAddress("2001:db8:85a3::8a2e:370:7334"));

}  // namespace
