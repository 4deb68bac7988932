// The place-file reader: outcomes for whole files, the capacity series, and how one line is
// split into its 24 columns, its tabs found in blocks against a plain search.
#include "record.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "tab_split.h"

namespace {

std::string tabs(int count) { return std::string(static_cast<size_t>(count), '\t'); }

// Loads `content` as a place file; the records are released at the end of the test.
loaded_records load(const std::string &content) {
    temp_dir dir;
    return loaded_records(dir.write("places.tsv", content));
}

TEST(ReadRecords, EmptyFileAndHeaderOnlyLoadAsZeroRecords) {
    for (std::string content : {std::string(), std::string(place_file_header)}) {
        loaded_records l = load(content);
        ASSERT_NE(l.rs, nullptr);
        EXPECT_EQ(l.n, 0);
    }
}

TEST(ReadRecords, RefusesEveryHeaderThatDiffersInAnyByte) {
    std::string header = place_file_header;
    std::string without_lf = header.substr(0, header.size() - 1);
    std::string swapped = header;
    swapped.replace(swapped.find("lon\tlat"), 7, "lat\tlon");
    const std::string variants[] = {
        without_lf + "\r\n",   // CRLF
        without_lf,            // file ends right after the names
        without_lf + "\t\n",   // trailing tab
        swapped,               // two names swapped
        " " + header,          // something before the names
        "garbage\n" + header,  // header not on line 1
    };
    for (const std::string &first : variants) {
        loaded_records l = load(first + place_line("A", "1", "1", "2"));
        EXPECT_EQ(l.rs, nullptr) << first;
        EXPECT_EQ(l.n, 0);
        EXPECT_EQ(l.error, EINVAL) << "a refused header names a real cause";
    }
}

TEST(ReadRecords, MissingFileAndDirectoryFailWithTheirCause) {
    temp_dir dir;
    int n = -1;
    errno = 0;
    EXPECT_EQ(read_records((dir.path() + "/absent.tsv").c_str(), &n), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(n, 0);

    n = -1;
    errno = 0;
    EXPECT_EQ(read_records(dir.path().c_str(), &n), nullptr) << "a directory is no empty file";
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(n, 0);
}

TEST(ReadRecords, KeepsFileOrderAcrossTheCapacitySeries) {
    // 99 records fit the first 100 slots; the 100th and 200th records grow the array.
    for (int count : {99, 100, 101, 199, 200, 250}) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(
                place_line("P" + std::to_string(i), std::to_string(1000 + i), "1", "2"));
        loaded_records l = load(place_file(lines));
        ASSERT_NE(l.rs, nullptr);
        ASSERT_EQ(l.n, count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(l.rs[i].osm_id, 1000 + i);
            EXPECT_EQ(l.rs[i].name, "P" + std::to_string(i));
        }
    }
}

TEST(ReadRecords, EachLineBufferHoldsItsLineWithoutSlack) {
    // A long line (longer than any stream buffer) between short ones: every record gets its
    // own line, exactly, and no record keeps a buffer sized for another line.
    std::string long_name(10000, 'L');
    std::vector<std::string> lines = {place_line("Short", "1", "1", "2"),
                                      place_line(long_name, "2", "3", "4"),
                                      place_line("S", "3", "5", "6"), "\n"};
    loaded_records l = load(place_file(lines));
    ASSERT_EQ(l.n, 4);
    EXPECT_STREQ(l.rs[0].name, "Short");
    EXPECT_EQ(l.rs[1].name, long_name);
    EXPECT_STREQ(l.rs[2].name, "S");
    EXPECT_EQ(l.rs[2].lat, 6.0);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_LE(malloc_usable_size(l.rs[i].line), lines[i].size() + 1 + 24) << "record " << i;
}

TEST(ReadRecords, FinalLineWithoutLineFeedIsARecord) {
    std::string last = place_line("Last", "7", "1.5", "2.5");
    last.back() = 'X';  // housenumbers "X", no line feed
    loaded_records l = load(place_file({place_line("First", "6", "0", "0"), last}));
    ASSERT_EQ(l.n, 2);
    EXPECT_STREQ(l.rs[1].name, "Last");
    EXPECT_STREQ(l.rs[1].housenumbers, "X");
}

TEST(ReadRecords, BlankAndShortLinesCountAsRecords) {
    loaded_records l = load(place_file({"\n", "OnlyName\t42\n", "\n"}));
    ASSERT_EQ(l.n, 3);
    EXPECT_STREQ(l.rs[0].name, "");
    EXPECT_STREQ(l.rs[1].name, "OnlyName");
    EXPECT_STREQ(l.rs[1].alternative_names, "") << "the column after the last tab has no value";
    EXPECT_EQ(l.rs[1].osm_id, 0);
}

// One line read into a record on its own, through read_record.
struct split {
    record r{};
    explicit split(const std::string &line) {
        temp_dir dir;
        FILE *f = fopen(dir.write("line", line).c_str(), "r");
        EXPECT_EQ(read_record(&r, f), 0);
        fclose(f);
    }
    ~split() { free(r.line); }
};

TEST(ReadRecord, FillsAll24ColumnsInOrderAndPointsIntoItsOwnLine) {
    // Column i (from 1) holds "c<i>" where it is text and the number i where it is a number,
    // so that a column stored in another's member shows.
    std::string line;
    for (int i = 1; i <= place_column_count; ++i)
        line += std::string(i > 1 ? "\t" : "") +
                (place_columns[i - 1].type == column_type::text ? "c" : "") + std::to_string(i);
    split s(line + "\n");
    const record &r = s.r;
    // Members the programs use, by name, beside the table.
    EXPECT_STREQ(r.name, "c1");
    EXPECT_EQ(r.osm_id, 4);
    EXPECT_EQ(r.lon, 7.0);
    EXPECT_EQ(r.lat, 8.0);
    EXPECT_STREQ(r.housenumbers, "c24");
    for (int i = 0; i < place_column_count; ++i) {
        const place_column &column = place_columns[i];
        SCOPED_TRACE(column.name);
        switch (column.type) {
            case column_type::text: {
                const char *text = column_member<const char *>(r, column);
                EXPECT_EQ(text, "c" + std::to_string(i + 1));
                EXPECT_GE(text, r.line);
                EXPECT_LT(text, r.line + line.size() + 1);
                break;
            }
            case column_type::int64:
                EXPECT_EQ(column_member<int64_t>(r, column), i + 1);
                break;
            case column_type::int32:
                EXPECT_EQ(column_member<int32_t>(r, column), i + 1);
                break;
            case column_type::real:
                EXPECT_EQ(column_member<double>(r, column), i + 1);
                break;
        }
    }
}

TEST(ReadRecord, LastColumnEndsAtTabLineFeedOrEndOfText) {
    struct {
        std::string tail;
        const char *housenumbers;
    } cases[] = {
        {"12a\n", "12a"},           // 23 tabs, line feed
        {"\n", ""},                 // 23rd tab right before the line feed
        {"12a\textra\t\n", "12a"},  // more than 23 tabs: the rest is ignored
        {"12a", "12a"},             // no line feed at the end of the file
    };
    for (const auto &c : cases) {
        split s("N" + tabs(23) + c.tail);
        EXPECT_STREQ(s.r.housenumbers, c.housenumbers) << c.tail;
        EXPECT_STREQ(s.r.name, "N");
    }
}

TEST(ReadRecord, ConvertsNumericColumns) {
    struct {
        std::string osm_id, lon, place_rank;
        int64_t id;
        double lon_value;
        int32_t rank;
    } cases[] = {
        {"4294967297", "12.5", "16", 4294967297LL, 12.5, 16},  // beyond 32 bits
        {"-9223372036854775808", "-180", "-3", INT64_MIN, -180.0, -3},
        {"99999999999999999999", "1e400", "99999999999", INT64_MAX, HUGE_VAL, INT32_MAX},
        {"-99999999999999999999", "-1e400", "-99999999999", INT64_MIN, -HUGE_VAL, INT32_MIN},
        {"  42abc", " +12.5xyz", "  7 rank", 42, 12.5, 7},  // white space, tails
        {"", "", "", 0, 0.0, 0},                            // empty columns
        {"   ", " ", " ", 0, 0.0, 0},                       // white space only
        {"abc", "east", "x1", 0, 0.0, 0},                   // no number at the start
        {"0x1F", "0x1p3", "010", 0, 8.0, 10},               // decimal ids, atof reads hex
    };
    for (const auto &c : cases) {
        // An empty lon must not take lat's value: lat holds 55.5 in every case.
        split s("N\tA\tnode\t" + c.osm_id + "\tplace\ttown\t" + c.lon + "\t55.5\t" + c.place_rank +
                tabs(15) + "\n");
        EXPECT_EQ(s.r.osm_id, c.id) << c.osm_id;
        EXPECT_EQ(s.r.lon, c.lon_value) << c.lon;
        EXPECT_EQ(s.r.lat, 55.5);
        EXPECT_EQ(s.r.place_rank, c.rank) << c.place_rank;
    }
}

TEST(ReadRecord, ShortLineSetsOnlyTheColumnsItReaches) {
    split s("Name\tAlt\tnode\t17\tplace\ttown\t12.5\n");  // 6 tabs: columns 1 to 6
    EXPECT_STREQ(s.r.type, "town");
    EXPECT_EQ(s.r.osm_id, 17);
    EXPECT_EQ(s.r.lon, 0.0) << "column 7 has no tab after it, so it gets no value";
    EXPECT_STREQ(s.r.housenumbers, "");
}

TEST(ReadRecord, AdjacentTabsGiveEmptyTextAndZeroBytesDoNotHideTabs) {
    split s(std::string("Na\0me\t\tnode\t5", 13) + tabs(20) + "\n");
    EXPECT_STREQ(s.r.name, "Na");
    EXPECT_STREQ(s.r.alternative_names, "");
    EXPECT_EQ(s.r.osm_id, 5);
}

// The tabs of text[0, length) as the plain byte-by-byte search finds them, the first `wanted`.
std::vector<size_t> tabs_by_loop(const char *text, size_t length, int wanted) {
    std::vector<size_t> tabs;
    for (size_t i = 0; i < length && static_cast<int>(tabs.size()) < wanted; ++i)
        if (text[i] == '\t') tabs.push_back(i);
    return tabs;
}

// Random lines of every length up to five blocks, with 0 to over 100 tabs, zero bytes and line
// feeds among the other bytes, each in an allocation of its exact length, so that a sanitizer
// build catches a read past the line; both forms of the block search must find what the loop
// finds, and for as many tabs as asked.
TEST(FindTabs, BothFormsFindWhatAPlainLoopFinds) {
    std::mt19937 rng(25);
    const char others[] = {'a', '\0', '\n', ' ', '\x89', '\xff', '\x08', '\x0a'};
    for (size_t length = 0; length <= 320; ++length) {
        for (int tabs_in_100 : {0, 3, 12, 35, 100}) {
            std::unique_ptr<char[]> text(new char[length ? length : 1]);
            for (size_t i = 0; i < length; ++i)
                text[i] = static_cast<int>(rng() % 100) < tabs_in_100 ? '\t' : others[rng() % 8];
            for (int wanted : {1, 23, 24, 100}) {
                std::vector<size_t> expected = tabs_by_loop(text.get(), length, wanted);
                for (auto form : {find_tabs, find_tabs_portable}) {
                    std::vector<size_t> found(static_cast<size_t>(wanted + tab_offsets_slack));
                    int count = form(text.get(), length, found.data(), wanted);
                    found.resize(static_cast<size_t>(count));
                    ASSERT_EQ(found, expected) << "length " << length << ", wanted " << wanted
                                               << ", form " << (form == find_tabs ? 0 : 1);
                }
            }
        }
    }
}

// The columns of place lines whose lengths cross the block size, with 22 to 25 tabs and with
// or without a final line feed, against the reader's rule done by hand.
TEST(SplitPlaceColumns, EndsEveryColumnAsThePlainRuleDoes) {
    std::mt19937 rng(64);
    for (int round = 0; round < 3000; ++round) {
        const int tab_count = 22 + static_cast<int>(rng() % 4);
        std::string line;
        for (int t = 0; t <= tab_count; ++t) {
            line += std::string(rng() % 9, static_cast<char>('a' + t % 26));
            if (rng() % 5 == 0) line += '\0';
            if (t < tab_count) line += '\t';
        }
        if (rng() % 2) line += '\n';
        const std::vector<size_t> tabs = tabs_by_loop(line.data(), line.size(), 24);
        const size_t content = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
        std::vector<size_t> expected = tabs;
        if (expected.size() == 23) expected.push_back(content);

        const char *ends[place_column_count];
        int set = split_place_columns(line.c_str(), line.size(), ends);
        ASSERT_EQ(set, static_cast<int>(expected.size())) << "line of " << line.size();
        for (int i = 0; i < set; ++i)
            ASSERT_EQ(ends[i], line.c_str() + expected[static_cast<size_t>(i)]) << "column " << i;
    }
}

}  // namespace
