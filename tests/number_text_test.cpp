// The numeric column conversions against the general conversions they stand in for: every
// result must equal strtod's or strtoll's bit for bit, on the forms with short paths and on
// everything those paths hand on.
#include "number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint64_t bits(double value) {
    uint64_t b;
    memcpy(&b, &value, sizeof(b));
    return b;
}

// The text as the reader finds it in a line: followed by a tab and the next column's number.
std::string in_line(const std::string &text) { return text + "\t1234567890123"; }

// text_to_double on the terminated text, and its quick form, where it gives a value, on the
// same text inside a line, must both give what strtod gives.
void expect_as_strtod(const std::string &text) {
    double expected = strtod(text.c_str(), nullptr);
    double actual = text_to_double(text.c_str(), text.c_str() + text.size());
    EXPECT_EQ(bits(actual), bits(expected))
        << "\"" << text << "\" gave " << actual << ", not " << expected;
    std::string line = in_line(text);
    double quick = 0;
    if (text_to_double_quick(line.c_str(), line.c_str() + text.size(), &quick)) {
        EXPECT_EQ(bits(quick), bits(expected))
            << "\"" << text << "\" inside a line gave " << quick << ", not " << expected;
    }
}

// The integer conversions, on the terminated text and inside a line alike.
void expect_as_strtoll(const std::string &text) {
    long long expected = strtoll(text.c_str(), nullptr, 10);
    int32_t narrowed = expected > INT32_MAX   ? INT32_MAX
                       : expected < INT32_MIN ? INT32_MIN
                                              : static_cast<int32_t>(expected);
    std::string line = in_line(text);
    for (const char *start : {text.c_str(), line.c_str()}) {
        const char *end = start + text.size();
        EXPECT_EQ(text_to_int64(start, end), expected) << "\"" << text << "\"";
        EXPECT_EQ(text_to_int32(start, end), narrowed) << "\"" << text << "\"";
    }
}

TEST(NumberText, DoublesReadAsStrtodReadsThem) {
    const char *cases[] = {
        // plain decimals, signs, white space, tails
        "0",
        "-0",
        "+0",
        "0.0",
        "-0.0",
        "12.5",
        "  -12.5",
        "\v\f\r 3.25",
        "+.5",
        "-.5",
        "1.",
        "12.5abc",
        "55.6755900",
        "-179.9999999",
        "00000000000000000000000001.5",
        "1.2.3",
        // not numbers at all
        "",
        " ",
        ".",
        "-",
        "+",
        "+-1",
        "-+1",
        "--1",
        "- 5",
        "e5",
        ".e5",
        "abc",
        // exponents, complete and cut short
        "1e",
        "1e+",
        "1e-",
        "1.e3",
        "1e-3",
        "1E308",
        "-2.5e-3x",
        "1.5east",
        "0e5",
        "-0e-999",
        // overflow, underflow, subnormals, the ends of the normal range
        "1e309",
        "-1e309",
        "1e-320",
        "4.9e-324",
        "2.4e-324",
        "1e-400",
        "-1e-400",
        "2.2250738585072011e-308",
        "2.2250738585072014e-308",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "0.0000000000000000000000000000000000000001",
        // hexadecimal, infinities, not-a-numbers
        "0x1p3",
        "0X1.8p1",
        "-0x10",
        "0x",
        "0xg",
        "00x1",
        "inf",
        "-Infinity",
        "INF",
        "nan",
        "-nan",
        "nan(123)",
        "nanx",
        // mantissas around 2^53 and up to 19 digits, ties included
        "9007199254740992",
        "9007199254740993",
        "9007199254740995",
        "9007199254740993.0",
        "18014398509481985",
        "1234567890123456789",
        "9999999999999999999",
        "12345678901234567890",
        "1.000000000000000111",
        "1.000000000000000112",
        "1.000000000000000110",
        "0.9999999999999999445",
        "0.9999999999999999444",
        "9007199254740993.01",
        // 19 digits lying so near a point halfway between two doubles that rounding through a
        // wider format first would round the wrong way
        "774591983.1244800687",
        "2.081144000000000327",
        "0.3433560000000000223",
        "4306.419712000000345",
        "137898917.6258560270",
        "302.3037440000000231",
        "1.0000000000000001110223",
        "12.465530000000001",
        "55.575939999999996",
        "0.30000000000000004",
        "179.99999999999997",
        "0.1",
        "0.2",
        "0.7",
        "3.14159265358979323846264338327950288",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "123456789012345678901234567890",
        "0.000000000000000000001234567890123456789",
    };
    for (const char *text : cases) expect_as_strtod(text);
}

TEST(NumberText, RandomNumbersInEveryWrittenFormReadAsStrtodReadsThem) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coordinate(-180, 180);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 24), form(0, 5);
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        double value = coordinate(rng);
        switch (form(rng)) {
            case 0:
                snprintf(text, sizeof(text), "%.7f", value);
                break;
            case 1:
                snprintf(text, sizeof(text), "%.17g", value);
                break;
            case 2:
                snprintf(text, sizeof(text), "%.16g", value / 1e6);
                break;
            case 3:
                snprintf(text, sizeof(text), "%.*e", digit(rng) + 5, value);
                break;
            default: {  // random digits with the point anywhere, often near a tie
                int count = length(rng), point = std::uniform_int_distribution<int>(0, count)(rng);
                std::string digits;
                for (int d = 0; d < count; ++d) {
                    if (d == point) digits += '.';
                    digits += static_cast<char>('0' + digit(rng));
                }
                snprintf(text, sizeof(text), "%s", digits.c_str());
            }
        }
        expect_as_strtod(text);
        if (HasFailure()) break;
    }
}

// Plain decimals on both sides of each limit of the exact division (2^53, 19 and 20 digits,
// 22 and 23 digits after the point), with leading zeros, signs, a lone point and what may
// follow a number in a column: every value as strtod gives it and, for the text after the
// sign, as from_chars gives it.
TEST(NumberText, PlainDecimalsAroundTheExactPathsLimitsReadAsStrtodAndFromChars) {
    std::vector<std::string> mantissas = {
        "",  // with a point alone: no number
        "0",
        "1",
        "5",
        "9007199254740991",
        "9007199254740992",  // 2^53
        "9007199254740993",  // 2^53 + 1
        "9007199254740994",
        "1000000000000000000",
        "9999999999999999999",   // 19 digits
        "18446744073709551616",  // 2^64, which wraps to 0 in 64 bits
        "12345678901234567890",  // 20 digits
    };
    std::mt19937_64 rng(53);
    for (int i = 0; i < 150; ++i) {
        std::string digits = std::to_string(rng() % 9 + 1);
        for (size_t count = rng() % 20; digits.size() < count + 1;)
            digits += char('0' + rng() % 10);
        mantissas.push_back(digits);
    }
    for (const std::string &mantissa : mantissas) {
        for (size_t fraction = 0; fraction <= 24; ++fraction) {
            std::string digits = mantissa;
            if (digits.size() < fraction) digits.insert(0, fraction - digits.size(), '0');
            digits.insert(digits.size() - fraction, ".");
            for (const char *zeros : {"", "0", "000"}) {
                for (const char *sign : {"", "-", "+"}) {
                    for (const char *tail : {"", "e5", "e", "x", ".5", "\t7"}) {
                        const std::string number = zeros + digits;
                        const std::string text = sign + number + tail;
                        expect_as_strtod(text);
                        double quick = 0, parsed = 0;
                        if (!text_to_double_quick(text.c_str(), text.c_str() + text.size(), &quick))
                            continue;
                        auto [stop, error] =
                            std::from_chars(number.data(), number.data() + number.size(), parsed);
                        if (error != std::errc() || *tail != '\0') continue;
                        if (*sign == '-') parsed = -parsed;
                        ASSERT_EQ(bits(quick), bits(parsed)) << "\"" << text << "\"";
                    }
                }
            }
            if (HasFailure()) return;
        }
    }
}

TEST(NumberText, IntegersReadAsStrtollReadsThemAndSaturate) {
    const char *cases[] = {
        "0",
        "-0",
        "+7",
        "  42abc",
        "\t\v-3",
        "4294967297",
        "12345678",
        "123456789",
        "2147483647",
        "2147483648",
        "-2147483649",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999",
        "-99999999999999999999",
        "000000000000000000000000123",
        "0x1F",
        "1e5",
        "",
        " ",
        "-",
        "+-1",
        "abc",
        "12345678x",
        "1234567a",
    };
    for (const char *text : cases) expect_as_strtoll(text);
}

TEST(NumberText, NothingAtOrBeyondTheEndIsRead) {
    // The digits after the end belong to another column, after a zero byte in a record's line
    // or after a tab in the buffer the line was read into.
    for (char terminator : {'\0', '\t'}) {
        const std::string text = std::string("12345") + terminator + "678901234";
        const std::string fraction = std::string("0.125") + terminator + "99999999";
        const char *t = text.c_str(), *f = fraction.c_str();
        EXPECT_EQ(text_to_int64(t, t + 5), 12345);
        double value = 0;
        EXPECT_TRUE(text_to_double_quick(t, t + 5, &value));
        EXPECT_EQ(value, 12345.0);
        EXPECT_TRUE(text_to_double_quick(f, f + 5, &value));
        EXPECT_EQ(value, 0.125);
        // An empty column, or one of white space, is 0 and not the next column's number.
        const std::string empty = std::string(" ") + terminator + "5";
        EXPECT_EQ(text_to_int64(empty.c_str(), empty.c_str()), 0);
        EXPECT_EQ(text_to_int64(empty.c_str(), empty.c_str() + 1), 0);
        value = -1;
        EXPECT_TRUE(text_to_double_quick(empty.c_str(), empty.c_str(), &value));
        EXPECT_EQ(bits(value), bits(0.0));
        if (text_to_double_quick(empty.c_str(), empty.c_str() + 1, &value)) {
            EXPECT_EQ(bits(value), bits(0.0));
        }
    }
    const char terminated[] =
        "12345\0"
        "678901234";
    EXPECT_EQ(text_to_double(terminated, terminated + 5), 12345.0);
}

// The fit of a column's text: whether the conversion took all of it, none of it, or a number
// beyond its type's range, at the edges of each form.
TEST(NumberText, FitTellsWholeBlankNoNumberTrailingAndSaturated) {
    const number_fit W = number_fit::whole, B = number_fit::blank, N = number_fit::no_number,
                     T = number_fit::trailing, S = number_fit::saturated;
    struct row {
        std::string text;
        number_fit int64, int32, real;
    };
    const std::string big(308, '9'), tiny = "0." + std::string(306, '0') + "1";
    const std::vector<row> rows = {
        {"", B, B, B},
        {" \t ", B, B, B},
        {"12", W, W, W},
        {" -12.5 ", T, T, W},
        {"+7", W, W, W},
        {"abc", N, N, N},
        {"-", N, N, N},
        {".", N, N, N},
        {"12abc", T, T, T},
        {std::string("4\0"
                     "2",
                     3),
         T, T, T},
        {"9223372036854775807", W, S, W},
        {"9223372036854775808", S, S, W},
        {"-9223372036854775808", W, S, W},
        {"-9223372036854775809", S, S, W},
        {"2147483648", W, S, W},
        {"-2147483648", W, W, W},
        {"1e308", T, T, W},
        {"1e309", T, T, S},
        {"1e-400", T, T, S},
        {"0x1p-1074", T, T, S},
        {"inf", N, N, W},
        {"-nan", N, N, W},
        {big, S, S, W},
        {big + "9", S, S, S},
        {tiny, T, T, W},
        {"0." + std::string(400, '0'), T, T, W},
        {"0." + std::string(400, '0') + "1", T, T, S},
    };
    for (const row &r : rows) {
        const char *text = r.text.c_str(), *end = text + r.text.size();
        EXPECT_EQ(int64_fit(text, end), r.int64) << "int64 of '" << r.text << "'";
        EXPECT_EQ(int32_fit(text, end), r.int32) << "int32 of '" << r.text << "'";
        EXPECT_EQ(double_fit(text, end), r.real) << "double of '" << r.text << "'";
    }
}

}  // namespace
