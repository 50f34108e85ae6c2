// What talvik listen prints for a page: hostile bytes stay visible on one
// line, the JSON carries the text and the exact bytes, copies print once.
#include "cli/page_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace talvik::cli {
namespace {

using namespace std::chrono_literals;

// The local time zone for one test; the old one comes back after it.
class Zone {
public:
    // Copies the old value before setenv, which may invalidate the pointer getenv returned. tzset
    // makes the C library take up the new zone.
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Restores the old value, or removes the variable if there was none, then calls tzset again so
    // later tests see the original zone.
    ~Zone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // nullopt means TZ was unset, which is not the same as set to an empty string.
    std::optional<std::string> old_;
};

// 2026-12-16 08:03:25.120 UTC.
const auto kTime = std::chrono::system_clock::from_time_t(1797408205) + 120ms;

// POSIX zone strings count hours west of UTC, so their sign is the reverse of the printed offset.
// XST-5:30 turns 08:03 into 13:33+05:30, and YST9 turns it into 23:03-09:00 on the day before.
TEST(PageOutput, Timestamps) {
    const struct {
        const char* tz;
        std::string text;
    } cases[] = {
        {"UTC0", "2026-12-16T08:03:25.120+00:00"},
        {"XST-5:30", "2026-12-16T13:33:25.120+05:30"},
        {"YST9", "2026-12-15T23:03:25.120-09:00"},
    };
    for (const auto& c : cases) {
        // Lives for one iteration, so each case starts from the original zone.
        Zone zone(c.tz);
        EXPECT_EQ(timestampText(kTime), c.text);
    }
}

// Control bytes become their visible picture, U+2400 plus the byte: 0x0A shows as U+240A, and DEL
// as U+2421. C1 controls, line separators and direction marks have no such picture and appear as a
// bracketed code point. Bad UTF-8 gives U+FFFD, one for each stray byte but a single one for a
// sequence cut short.
TEST(PageOutput, TerminalTextIsOneVisibleLine) {
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"HELLO", "HELLO"},
        {"<b>bold</b> &amp;", "<b>bold</b> &amp;"},  // a terminal shows markup as text
        {"Привет, 世界 🚨", "Привет, 世界 🚨"},
        {"two\nlines", "two\u240Alines"},
        {"cr\rreturn", "cr\u240Dreturn"},
        {std::string("nul\0byte", 8), "nul\u2400byte"},
        {"tab\there", "tab\u2409here"},
        {"\x1B[31mred\x1B[0m", "\u241B[31mred\u241B[0m"},
        {"del\x7F", "del\u2421"},
        {"bad \xFF\xFE byte", "bad \uFFFD\uFFFD byte"},
        {"cut \xE2\x82", "cut \uFFFD"},
        {"c1 \xC2\x9B" "31m", "c1 [U+009B]31m"},  // U+009B, a terminal's CSI
        {"nel \xC2\x85", "nel [U+0085]"},
        {"line\u2028sep\u2029", "line[U+2028]sep[U+2029]"},
        {"\u202Eevil\u202C", "[U+202E]evil[U+202C]"},
        {"\u2066iso\u2069 \u200F \u061C", "[U+2066]iso[U+2069] [U+200F] [U+061C]"},
        {"\u00A0nbsp \u2027 \u2030", "\u00A0nbsp \u2027 \u2030"},  // neighbours are text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(terminalText(c.bytes), c.shown);
    }
}

TEST(PageOutput, JsonStrings) {
    const struct {
        std::string bytes;
        std::string json;
    } cases[] = {
        {"", R"("")"},
        {"HELLO", R"("HELLO")"},
        {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
        {"<b>&</b>", R"("<b>&</b>")"},
        {"a\nb\r\tc", R"("a\nb\r\tc")"},
        {std::string("\0\x01\x1F\x7F", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"\xFF", "\"\uFFFD\""},
        {std::string("\xE2\x82\0\xE2\x82\xAC", 6), "\"\uFFFD\\u0000\u20AC\""},
        {"Привет 世界", "\"Привет 世界\""},
        {"\u2028\u2029", R"("\u2028\u2029")"},
        {"\xC2\x9B", "\"\xC2\x9B\""},  // valid JSON text; the bytes say what it was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(jsonString(c.bytes), c.json);
    }
}

// One leftover byte gives two padding signs and two leftover bytes give one. In the last row 00 FF
// FE becomes AP/+, which covers both symbols of the standard alphabet, and the lone 80 becomes
// gA==.
TEST(PageOutput, Base64) {
    const struct {
        std::string bytes;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE\x80", 4), "AP/+gA=="},
    };
    for (const auto& c : cases) EXPECT_EQ(base64(c.bytes), c.encoded) << c.bytes;
}

TEST(PageOutput, LinesAndObjects) {
    // The expected lines contain literal times, so the zone must be fixed.
    Zone zone("UTC0");
    const struct {
        std::string sender;
        std::string message;
        std::string line;
        std::string json;
    } cases[] = {
        {"192.168.1.10", "HELLO",
         "2026-12-16T08:03:25.120+00:00\t(323) 223-5786\t192.168.1.10\tHELLO\n",
         R"({"time":"2026-12-16T08:03:25.120+00:00","capcode":"(323) 223-5786",)"
         R"("address":"192.168.1.10","message":"HELLO","message_base64":"SEVMTE8="})"
         "\n"},
        // A message that tries to end its line and forge the next page.
        {"10.0.0.1", "x\n2026-12-16T08:03:25.120+00:00\t(000) 000-0000\t1.2.3.4\tFAKE",
         "2026-12-16T08:03:25.120+00:00\t(016) 777-2161\t10.0.0.1\tx\u240A2026-12-16T08:03:25."
         "120+00:00\u2409(000) 000-0000\u24091.2.3.4\u2409FAKE\n",
         R"({"time":"2026-12-16T08:03:25.120+00:00","capcode":"(016) 777-2161",)"
         R"("address":"10.0.0.1","message":"x\n2026-12-16T08:03:25.120+00:00\t(000) 000-0000\t)"
         R"(1.2.3.4\tFAKE","message_base64":)"
         R"("eAoyMDI2LTEyLTE2VDA4OjAzOjI1LjEyMCswMDowMAkoMDAwKSAwMDAtMDAwMAkxLjIuMy40CUZBS0U="})"
         "\n"},
        {"::1", std::string("\xFF\0\"}", 4),
         "2026-12-16T08:03:25.120+00:00\t(000) 000-0001\t::1\t\uFFFD\u2400\"}\n",
         R"({"time":"2026-12-16T08:03:25.120+00:00","capcode":"(000) 000-0001",)"
         "\"address\":\"::1\",\"message\":\"\uFFFD\\u0000\\\"}\",\"message_base64\":\"/wAifQ==\"}"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ReceivedPage page{kTime, c.sender, c.message};
        const std::string line = pageLine(page);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        // Exactly three tabs separate the four fields. Tabs inside a message are replaced, so
        // splitting a line on tabs cannot yield extra fields.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3);
        const std::string json = pageJson(page);
        EXPECT_EQ(json, c.json);
        EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
    }
}

// The 500 ms run from the copy that was printed, not from the latest one. The copy at 500 is still
// dropped, yet the one at 501 prints; a window renewed by each copy would have hidden it too.
TEST(PageOutput, CopiesPrintOnce) {
    const CopyFilter::Clock::time_point t0{};
    const struct {
        const char* name;
        int atMs;
        std::string sender;
        std::string message;
        bool printed;
    } steps[] = {
        {"first copy", 0, "10.0.0.1", "HELLO", true},
        {"second copy", 50, "10.0.0.1", "HELLO", false},
        {"third copy", 100, "10.0.0.1", "HELLO", false},
        {"same bytes, other sender", 120, "10.0.0.2", "HELLO", true},
        {"same sender, other bytes", 130, "10.0.0.1", "HELLO!", true},
        {"late copy, still within 500 ms", 500, "10.0.0.1", "HELLO", false},
        {"the page again after 500 ms", 501, "10.0.0.1", "HELLO", true},
        {"its copy", 551, "10.0.0.1", "HELLO", false},
        {"an empty page", 560, "10.0.0.1", "", true},
        {"its copy", 600, "10.0.0.1", "", false},
    };
    // One filter serves all steps, so their order and rising times matter.
    CopyFilter filter;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(filter.firstCopy(s.sender, s.message, t0 + std::chrono::milliseconds(s.atMs)),
                  s.printed);
    }
}

// The 20000 pages arrive one microsecond apart, 20 ms in all, so none is old enough to expire and
// only the capacity limits what is kept.
TEST(PageOutput, CopyMemoryStaysBoundedUnderAFlood) {
    CopyFilter filter;
    const CopyFilter::Clock::time_point t0{};
    const std::string big(1024, 'x');
    for (int i = 0; i < 20000; ++i) {
        // The number comes last, so pages sharing their first 1024 bytes must still count as
        // different.
        EXPECT_TRUE(filter.firstCopy("10.0.0.1", big + std::to_string(i), t0 + 1us * i));
    }
    EXPECT_EQ(filter.remembered(), CopyFilter::kCapacity);
    // Old pages are forgotten as time passes.
    EXPECT_TRUE(filter.firstCopy("10.0.0.1", "later", t0 + 10s));
    // Ten seconds on, the whole flood has expired and only the new page remains.
    EXPECT_EQ(filter.remembered(), 1u);
}

}  // namespace
}  // namespace talvik::cli
