// The squelch rule on both sides: framing, filtering, and what a sender's
// settings mean for each kind of receiver.
#include "link/datagram.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvik::link {
namespace {

using namespace std::string_literals;

// Picks which calls EveryRule makes, and so which of a case's two squelches is read. Trip chains
// both calls, so its expected text is what the receiver ends up with, not what travels between the
// two.
enum class Op {
    Frame,   // frameOutgoing(input, sender)
    Filter,  // filterIncoming(input, receiver)
    Trip,    // filterIncoming(frameOutgoing(input, sender), receiver)
};

// One row of the table. expected is optional because a dropped datagram and an accepted empty
// message are different results: with secret K, "K::" gives "" while "K:" gives nullopt.
struct Case {
    const char* name;
    Op op;
    Squelch sender;
    Squelch receiver;
    // A std::string, so that it can carry NUL bytes. Rows with a NUL need the s suffix, since a
    // plain literal would end at the first NUL.
    std::string input;
    std::optional<std::string> expected;  // nullopt: dropped
};

const Squelch kOff{false, ""};
// A secret kept while the squelch is off must have no effect: HELLO is framed without a prefix,
// and "X::HI" still comes in as "HI".
const Squelch kOffWithSecret{false, "K"};
// On with an empty secret is not the same as off: the filter strips nothing, so "OTHER::HI"
// arrives whole where off would give "HI".
const Squelch kOnNoSecret{true, ""};
const Squelch kOnK{true, "K"};
const Squelch kOnKey{true, "KEY"};
// The suffix keeps both bytes, S and NUL. Without it the secret would be just "S", and the row
// that expects "S::HI" to be dropped would fail.
const Squelch kOnNul{true, "S\0"s};
// Secret and separator together make a prefix of four colons, so "::::HI" gives "HI" and "::HI" is
// dropped.
const Squelch kOnColons{true, "::"};

// Must stay below the squelch constants: the rows copy them, and objects in one source file are
// initialized in order of definition. Frame rows leave the receiver as {} and Filter rows the
// sender, as that side is not read.
const Case kCases[] = {
    // Framing.
    {"empty message is PING", Op::Frame, kOff, {}, "", "PING"},
    {"empty message with secret", Op::Frame, kOnK, {}, "", "K::PING"},
    {"squelch on without secret sends plain", Op::Frame, kOnNoSecret, {}, "HELLO", "HELLO"},
    {"squelch on with secret prefixes", Op::Frame, kOnK, {}, "HELLO", "K::HELLO"},
    {"squelch off ignores a kept secret", Op::Frame, kOffWithSecret, {}, "HELLO", "HELLO"},
    {"message separators are kept", Op::Frame, kOnK, {}, "A::B", "K::A::B"},
    {"NUL bytes are ordinary", Op::Frame, kOnNul, {}, "A\0B"s, "S\0::A\0B"s},

    // Filtering with squelch on and a secret.
    {"prefix stripped", Op::Filter, {}, kOnK, "K::HI", "HI"},
    {"exactly the prefix is an empty message", Op::Filter, {}, kOnK, "K::", ""},
    {"shorter than the prefix", Op::Filter, {}, kOnK, "K:", std::nullopt},
    {"secret in another case", Op::Filter, {}, kOnKey, "key::HI", std::nullopt},
    {"no prefix", Op::Filter, {}, kOnK, "HI", std::nullopt},
    {"empty datagram dropped", Op::Filter, {}, kOnK, "", std::nullopt},
    {"secret not followed by separator", Op::Filter, {}, kOnK, "KX::HI", std::nullopt},
    {"secret with one colon only", Op::Filter, {}, kOnK, "K:HI", std::nullopt},
    {"prefix not at the start", Op::Filter, {}, kOnK, "XK::HI", std::nullopt},
    {"later separators stay in the message", Op::Filter, {}, kOnK, "K::A::B", "A::B"},
    {"NUL bytes in secret and message", Op::Filter, {}, kOnNul, "S\0::\0\xff"s, "\0\xff"s},
    {"NUL secret must match its NUL", Op::Filter, {}, kOnNul, "S::HI", std::nullopt},
    {"secret that is the separator", Op::Filter, {}, kOnColons, "::::HI", "HI"},
    {"separator-secret needs both", Op::Filter, {}, kOnColons, "::HI", std::nullopt},

    // Squelch on without a secret takes everything.
    {"no secret shows a foreign prefix", Op::Filter, {}, kOnNoSecret, "OTHER::HI", "OTHER::HI"},
    {"no secret accepts empty datagram", Op::Filter, {}, kOnNoSecret, "", ""},

    // Squelch off: everything up to the first separator goes.
    {"off: separator at the start", Op::Filter, {}, kOff, "::HI", "HI"},
    {"off: two separators keep the second", Op::Filter, {}, kOff, "A::B::C", "B::C"},
    {"off: no separator", Op::Filter, {}, kOff, "HI", "HI"},
    {"off: single colons are text", Op::Filter, {}, kOff, "a:b:c", "a:b:c"},
    {"off: three colons", Op::Filter, {}, kOff, ":::", ":"},
    {"off: separator at the end", Op::Filter, {}, kOff, "A::", ""},
    {"off: empty datagram is a page", Op::Filter, {}, kOff, "", ""},
    {"off: a kept secret is not checked", Op::Filter, {}, kOffWithSecret, "X::HI", "HI"},
    {"off: NUL before separator", Op::Filter, {}, kOff, "\0::B\0"s, "B\0"s},

    // What one side's settings mean for the other.
    {"same secret both sides", Op::Trip, kOnK, kOnK, "HELLO", "HELLO"},
    {"secret sender to squelch-off receiver", Op::Trip, kOnK, kOff, "HELLO", "HELLO"},
    {"secret sender to receiver without secret", Op::Trip, kOnK, kOnNoSecret, "HELLO", "K::HELLO"},
    {"different secrets", Op::Trip, kOnKey, kOnK, "HELLO", std::nullopt},
    {"plain sender to secret receiver", Op::Trip, kOff, kOnK, "HELLO", std::nullopt},
    {"sender on without secret to secret receiver", Op::Trip, kOnNoSecret, kOnK, "HELLO",
     std::nullopt},
    {"plain message that begins with the secret", Op::Trip, kOff, kOnK, "K::X", "X"},
    {"squelch off loses text up to a separator", Op::Trip, kOff, kOff, "A::B", "B"},
    {"empty message arrives as PING", Op::Trip, kOff, kOff, "", "PING"},
    {"empty message with secret arrives as PING", Op::Trip, kOnK, kOnK, "", "PING"},
};

TEST(Squelch, EveryRule) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> got;
        switch (c.op) {
            case Op::Frame:
                got = frameOutgoing(c.input, c.sender);
                break;
            case Op::Filter:
                // When the filter drops the input, got keeps its initial nullopt, which is what
                // the dropped rows expect.
                if (auto m = filterIncoming(c.input, c.receiver)) got = std::string(*m);
                break;
            case Op::Trip: {
                // The framed text has a name so that it lives until got is copied, even if the
                // filter's result only points into it.
                const std::string wire = frameOutgoing(c.input, c.sender);
                if (auto m = filterIncoming(wire, c.receiver)) got = std::string(*m);
                break;
            }
        }
        // Compares optionals, so a nullopt never equals an accepted "".
        EXPECT_EQ(got, c.expected);
    }
}

// The most message bytes one datagram carries whole: a receiver reads 1,024.
TEST(MaxMessageBytes, TheFramingTakesItsShare) {
    // The room is 1024 less the secret's bytes and two for the separator, when the squelch is on
    // with a secret: 1024 - 1 - 2 = 1021 for "K", 1018 for the four-byte secret. A secret of 1022
    // bytes or more gives 0, and the unsigned result must not wrap.
    const struct {
        const char* name;
        Squelch squelch;
        std::size_t expected;
    } cases[] = {
        {"squelch off", {false, ""}, 1024},
        {"squelch off with a secret kept", {false, "K"}, 1024},
        {"squelch on without a secret", {true, ""}, 1024},
        {"one-byte secret", {true, "K"}, 1021},
        {"multi-byte secret counts bytes", {true, "\xF0\x9F\x94\x91"}, 1018},
        {"secret that leaves one byte", {true, std::string(1021, 'k')}, 1},
        {"secret that fills the datagram", {true, std::string(1022, 'k')}, 0},
        {"secret longer than the datagram", {true, std::string(2000, 'k')}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t room = maxMessageBytes(c.squelch);
        EXPECT_EQ(room, c.expected);
        // With no room the string would be empty, and an empty message is framed as PING, so its
        // size would say nothing about the limit.
        if (room > 0) {
            // A message that uses all the room must fill the datagram exactly, for example 1 + 2 +
            // 1021 = 1024. Without a prefix the framed size is the message size.
            EXPECT_EQ(frameOutgoing(std::string(room, 'm'), c.squelch).size(),
                      c.squelch.enabled && !c.squelch.secret.empty() ? RX_BUFFER_SIZE : room);
        }
    }
}

}  // namespace
}  // namespace talvik::link
