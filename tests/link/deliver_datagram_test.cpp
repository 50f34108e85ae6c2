// The receiver's step for one datagram, without a socket: the squelch is read
// anew for each datagram, and only what passes it goes on, with its sender.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "link/receiver.h"

namespace talvik::link {
namespace {

TEST(DeliverDatagram, ReadsTheSquelchForEachDatagramAndHandsOnOnlyWhatPasses) {
    struct Step {
        Squelch squelch;  // as the CFG tab holds it when the datagram arrives
        std::string datagram;
        bool accepted;
    };
    const std::vector<Step> steps = {
        {{true, "K"}, "K::ONE", true},    {{true, "K"}, "X::TWO", false},
        {{false, "K"}, "X::THREE", true}, {{true, ""}, "X::FOUR", true},
        {{true, "X"}, "X::FIVE", true},   {{true, "X"}, "", false},
    };
    std::size_t reads = 0;
    std::vector<std::pair<std::string, std::string>> handed;
    ReceiverBindings bindings;
    bindings.readSquelch = [&] { return steps[reads++].squelch; };
    Receiver receiver(std::move(bindings));
    receiver.setIncomingHandler([&](std::string_view message, const std::string& sender) {
        handed.emplace_back(message, sender);
    });

    for (const Step& step : steps) {
        EXPECT_EQ(receiver.deliverDatagram(step.datagram, "10.0.0.7"), step.accepted)
            << step.datagram;
    }
    EXPECT_EQ(reads, steps.size());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ONE", "10.0.0.7"}, {"THREE", "10.0.0.7"}, {"X::FOUR", "10.0.0.7"}, {"FIVE", "10.0.0.7"}};
    EXPECT_EQ(handed, expected);
}

}  // namespace
}  // namespace talvik::link
