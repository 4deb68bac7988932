// Both query drivers run as processes the way a user runs them: every program of the list, and a
// stand-in program whose lookup always answers with the first record for the coordinate driver.
#include <gtest/gtest.h>

#include <regex>

#include "support.h"

namespace {

// Starts each query driver with a place file as argument and query lines on standard input, then
// checks its status, output and error text. The Drivers tests run once per program name and cover
// what the programs share: usage, read failures and timing lines. The Keyscan and CoordinateDriver
// tests compare the answers, which result_lines takes from the output without the timing lines.
// Times vary between runs, so the patterns fix only the wording around a whole number.
const std::regex reading_line("Reading records: -?[0-9]+ms");
const std::regex building_line("Building index: -?[0-9]+ms");

class Drivers : public ::testing::TestWithParam<const char *> {};

TEST_P(Drivers, WrongCommandLineGivesUsage) {
    std::string program = program_path(GetParam());
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, std::vector<std::string>{"a.tsv", "b.tsv"}}) {
        run_result run = run_program(program, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Usage: " + program + " FILE\n");
    }
    // With an empty argument vector there is no path to repeat in the usage text, so the bare
    // program name is expected in its place.
    run_result nameless = run_with_argv(program, {});
    EXPECT_EQ(nameless.status, 1);
    EXPECT_EQ(nameless.err, std::string("Usage: ") + GetParam() + " FILE\n");
}

TEST_P(Drivers, UnreadablePlaceFileGivesReadFailure) {
    temp_dir dir;
    // The rows fail at different points: opening the path, reading a directory, and matching the
    // header. The query passed below must leave no trace in the output.
    struct {
        std::string path, reason;
    } cases[] = {
        {dir.path() + "/absent.tsv", "No such file or directory"},
        {dir.path(), "Is a directory"},
        {dir.write("bad.tsv", "name\tosm_id\n"), "Invalid argument"},
    };
    for (const auto &c : cases) {
        run_result run = run_program(program_path(GetParam()), {c.path}, "1\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Failed to read input from " + c.path + " (errno: " + c.reason + ")\n");
    }
}

TEST_P(Drivers, EmptyInputPrintsExactlyThreeLines) {
    temp_dir dir;
    std::string places = dir.write("p.tsv", place_file({place_line("A", "1", "2", "3")}));
    run_result run = run_program(program_path(GetParam()), {places}, "");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = split_lines(run.out);
    // ASSERT ends the test on a wrong count, because the lines below are read by index. Without a
    // query the total is exactly 0us and needs no pattern.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0], reading_line));
    EXPECT_TRUE(std::regex_match(lines[1], building_line));
    EXPECT_EQ(lines[2], "Total query runtime: 0us");
}

// Every program of the list, and the stand-in.
std::vector<const char *> every_program() {
    std::vector<const char *> names = {"coord_query_probe"};
    for (const place_program &p : place_programs) names.push_back(p.name);
    return names;
}
// gtest allows only letters, digits and underscores in these names and wants them unique, so a
// program added to the list must fit that.
INSTANTIATE_TEST_SUITE_P(EveryProgram, Drivers, ::testing::ValuesIn(every_program()),
                         [](const auto &row) { return std::string(row.param); });

class Keyscan : public ::testing::Test {
   protected:
    // Must stay ahead of `places`: members are initialised in the order of declaration, and the
    // initialiser of `places` writes into this directory.
    temp_dir dir;
    // 4294967297 is 2^32 + 1, so an id cut to 32 bits would become 1; the query for 1 must
    // therefore find nothing.
    std::string places =
        dir.write("p.tsv", place_file({
                               place_line("X", "42", "12.5", "55.25"),
                               place_line("Zero", "0", "-1", "-2"),
                               place_line("Big", "4294967297", "1", "2"),
                               place_line("Min", "-9223372036854775808", "3", "4"),
                               place_line("Max", "9223372036854775807", "5", "6"),
                               place_line("Seventeen", "17", "7", "8"),
                               place_line("Second 42", "42", "9", "10"),
                               place_line("名前 mit Leerzeichen", "-5", "0.1234567", "-0.0000004"),
                           }));
};

// A query is the number at its start, after white space: "letters" and the empty line give 0 and
// so find Zero, and a number beyond 64 bits becomes the nearest limit. The answer shows the number
// as read and coordinates rounded to six decimals, so -0.0000004 prints as -0.000000.
TEST_F(Keyscan, AnswersEachLineWithAFoundOrNotFoundLine) {
    struct {
        std::string query, result;
    } cases[] = {
        {"42", "42: X 12.500000 55.250000"},  // first in the file wins over "Second 42"
        {"letters", "0: Zero -1.000000 -2.000000"},
        {"", "0: Zero -1.000000 -2.000000"},
        {"  17 and more", "17: Seventeen 7.000000 8.000000"},
        {"-3", "-3: not found"},
        {"+4294967297", "4294967297: Big 1.000000 2.000000"},
        {"1", "1: not found"},
        {"99999999999999999999", "9223372036854775807: Max 5.000000 6.000000"},
        {"-99999999999999999999", "-9223372036854775808: Min 3.000000 4.000000"},
        {"-5", "-5: 名前 mit Leerzeichen 0.123457 -0.000000"},
        {"\t42\r", "42: X 12.500000 55.250000"},
    };
    std::string input;
    for (const auto &c : cases) input += c.query + "\n";
    input.pop_back();  // the last query line has no line end and is answered all the same
    run_result run = run_program(program_path("keyscan"), {places}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> results = result_lines(run.out);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], cases[i].result);
}

TEST_F(Keyscan, PlaceFileWithoutRecordsAnswersNotFound) {
    std::string empty = dir.write("empty.tsv", place_file({}));
    run_result run = run_program(program_path("keyscan"), {empty}, "0\n42\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(result_lines(run.out), (std::vector<std::string>{"0: not found", "42: not found"}));
}

TEST(CoordinateDriver, EchoesTheParsedQueryAndSkipsLinesWithoutTwoNumbers) {
    temp_dir dir;
    std::string places =
        dir.write("p.tsv", place_file({place_line("First Place", "1", "10.25", "-20.5")}));
    std::string empty = dir.write("empty.tsv", place_file({}));
    // Of the seven lines, the first, second and last are answered. A lone number is skipped, and
    // in "12.5,55.7" the comma stops the second number from being read. 1e2 is read as 100.
    const char *input =
        "12.5 55.7\n"
        "12.5\t  55.7 and text\n"
        "\n"
        "text\n"
        "12.5\n"
        "12.5,55.7\n"
        "-0.5 1e2";
    const char *answer = ": First Place (10.250000,-20.500000)";
    run_result run = run_program(program_path("coord_query_probe"), {places}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(result_lines(run.out), (std::vector<std::string>{
                                         std::string("(12.500000,55.700000)") + answer,
                                         std::string("(12.500000,55.700000)") + answer,
                                         std::string("(-0.500000,100.000000)") + answer,
                                     }));

    run = run_program(program_path("coord_query_probe"), {empty}, "1 2\n");
    EXPECT_EQ(result_lines(run.out), std::vector<std::string>{"(1.000000,2.000000): not found"});
}

}  // namespace
