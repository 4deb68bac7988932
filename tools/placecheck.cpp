// placecheck: reads a place file with the reader's own rules and reports, line by line, what
// would surprise a user of the programs: a header the reader refuses, lines whose columns do
// not all get a value, numbers that are not what they look like, repeated identifiers.
// It streams: memory holds one line and the set of identifiers seen.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "id_set.h"
#include "number_text.h"
#include "record.h"
#include "tool_cli.h"
#include "utf8.h"

namespace {

// The figures here are plain text, not derived from the code: the 10 lines of each kind repeat
// details_per_kind, and the exit statuses repeat what run() and main() return. Change them
// together.
const char opening[] =
    "Usage: placecheck FILE\n"
    "\n"
    "Reads the place file FILE as the programs read it and reports what would surprise a\n"
    "user, each finding as FILE:LINE: what was expected and what was found:\n"
    "\n"
    "  - a first line that is not the place-file header (the programs refuse the file), and\n"
    "    how it differs: byte-order mark, carriage return, trailing white space, no line\n"
    "    feed, missing, misspelt or unexpected names, shown with visible escapes;\n"
    "  - an empty file (it loads as a file without places);\n"
    "  - lines with fewer than 23 tabs (a line with k tabs sets columns 1 to k only; the text\n"
    "    after its last tab is dropped) and lines with more (the text after the 24th tab is\n"
    "    ignored);\n"
    "  - blank lines (each loads as a place without a name at 0,0);\n"
    "  - lines that end with a carriage return (it stays in the line's last column);\n"
    "  - numeric columns whose text is not a number (read as 0, or as the number it begins\n"
    "    with) or is beyond the range of its type (read as the nearest limit, infinity or 0);\n"
    "    empty numeric columns are read as 0 and are not reported;\n"
    "  - lon or lat that is not finite, or outside -180..180 (lon) or -90..90 (lat);\n"
    "  - an osm_id that reads as one on an earlier line (reported on the later lines); an\n"
    "    empty osm_id, or one that is no number, reads as 0, one beyond the range as its limit;\n"
    "  - invalid UTF-8, and zero bytes (the programs see a column only up to one);\n"
    "  - more places than the programs can count (they refuse the file).\n"
    "\n"
    "Findings are printed for the first 10 lines of each kind; a summary at the end gives the\n"
    "number of records and, for each kind, how many lines have it and the first of them.\n"
    "\n"
    "Exit status: 0 when nothing was found; 3 when the file loads but has findings; 1 when the\n"
    "programs would refuse the file, or it cannot be read, or the report cannot be written;\n"
    "2 for a wrong command line.\n"
    "\n"
    "The file is read once, one line at a time. Memory holds the longest line and the\n"
    "identifiers seen so far, 11 to 16 bytes per place (about 27 for a moment while that set\n"
    "grows), so 20 million places take about 0.3 GB, 0.5 GB at the most.\n";

// The kinds of finding, in the order of the summary.
enum kind {
    // The values index both kinds[] and the checker's tallies, so a new kind needs a row at the
    // same position in kinds[].
    bad_header,
    empty_file,
    too_many_records,
    blank_line,
    short_line,
    long_line,
    carriage_return,
    not_a_number,
    out_of_range_number,
    not_finite,
    outside_coordinates,
    repeated_id,
    bad_utf8,
    zero_byte,
    // Not a finding: it sizes the two arrays and bounds the loops over them, so it has to stay
    // last.
    kind_count,
};

struct kind_info {
    // Used twice: in the closing summary, and in the message saying that further lines of this
    // kind are only counted.
    const char *summary;
    // One such finding is enough to make the exit status 1 instead of 3.
    bool refused;  // whether the programs refuse a file with this finding
};

// Rows follow the order of enum kind. The array size catches a row too many, but a row too few
// would leave a null summary.
const kind_info kinds[kind_count] = {
    {"first line is not the place-file header", true},
    {"empty file (no header line)", false},
    {"more places than the programs can count", true},
    {"blank lines (places without a name at 0,0)", false},
    {"lines with fewer than 23 tabs (columns without a value)", false},
    {"lines with more than 23 tabs (text ignored)", false},
    {"lines ending with a carriage return", false},
    {"numeric text that is not a number", false},
    {"numbers beyond the range of their column", false},
    {"lon or lat not finite", false},
    {"lon outside -180..180 or lat outside -90..90", false},
    {"osm_id already on an earlier line", false},
    {"invalid UTF-8", false},
    {"zero bytes (text cut short)", false},
};

// Counts lines, not messages: a line with three bad numbers uses up one of the ten, and all three
// messages are printed.
constexpr int details_per_kind = 10;  // findings of one kind printed in full
constexpr int lines_in_summary = 5;   // line numbers of one kind listed in the summary

// The lines of one kind of finding.
struct tally {
    // Counts each line once, however many findings of this kind it has.
    uint64_t lines = 0;                 // lines with this finding
    // Comparing with this one value is enough to recognise a line already counted, because lines
    // are checked in ascending order.
    uint64_t last_line = 0;             // the latest of them
    std::vector<uint64_t> first_lines;  // the first lines_in_summary of them
    // Set while details are still being printed and cleared once the "only counted" message is
    // out, so that message appears once per kind.
    bool noted = false;                 // whether "only counted" is still to be said
};

const char *program = "placecheck";

[[noreturn]] void write_failed() {
    // Saved first, because the calls that follow may change errno before it is printed.
    int error = errno;
    fprintf(stderr, "%s: Failed to write output (errno: %s)\n", program, strerror(error));
    exit(1);
}

void put(const std::string &text) {
    // Catches only failures that show up during this call. Text still in the stdio buffer can fail
    // later, which is why run() flushes and checks stdout at the end.
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size()) write_failed();
}

// Bytes as visible text: printable ASCII as it is, a backslash doubled, tab, carriage return
// and line feed as \t, \r and \n, every other byte as \xNN (so a byte-order mark, a
// non-breaking space or a broken character shows as its bytes). Longer text is cut short.
std::string visible(const char *text, size_t length, size_t limit = 60) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "'";
    // The limit applies to input bytes, not to the result: 60 bytes that all need \xNN come out as
    // 240 characters between the quotes.
    for (size_t i = 0; i < length && i < limit; ++i) {
        // Unsigned, since a plain char may be negative for bytes from 0x80 up; the shift below
        // would then give a negative index into `hex`.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            // High half first: the byte 0xEF gives 'E' from 14 and 'F' from 15.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += "'";
    // Placed outside the closing quote, so the dots cannot be mistaken for part of the text.
    if (length > limit) out += "...";
    return out;
}

std::string visible(const std::string &text, size_t limit = 60) {
    return visible(text.data(), text.size(), limit);
}

std::string number(uint64_t value) { return std::to_string(value); }

// The shortest text that reads back as `value`.
std::string number(double value) {
    // The shortest form of a double needs at most 24 characters, so the conversion fits and its
    // error code is not looked at. No terminating zero is written, hence the explicit end below.
    char text[32];
    char *end = std::to_chars(text, text + sizeof(text), value).ptr;
    return std::string(text, end);
}

// The 24 column names, taken from the header line.
std::vector<std::string> header_names() {
    // Derived from the header constant that the reader's header file supplies, so the names in
    // messages cannot drift from it.
    std::vector<std::string> names;
    std::string header = place_file_header;
    header.pop_back();  // its line feed
    size_t start = 0;
    for (;;) {
        size_t tab = header.find('\t', start);
        // For the last name `tab` is npos, and npos - start is still larger than what is left, so
        // substr takes the rest of the string.
        names.push_back(header.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return names;
}

// The bytes of a broken character to show: up to the next ASCII byte, at most four.
size_t broken_length(const char *text, size_t length) {
    // Starts at 1 so that the offending byte itself is shown even when ASCII follows at once. For
    // the bytes E2 82 41 the result is 2. Four is the length of the longest UTF-8 character.
    size_t n = 1;
    while (n < length && n < 4 && static_cast<unsigned char>(text[n]) >= 0x80) ++n;
    return n;
}

// Holds the state of one pass over one file. run() reads the lines and hands them to check_header
// or check_line, those pass what they find to report(), and summarise() turns the tallies into the
// closing text. Tallies and identifiers are not reset, so an object serves for a single run.
class checker {
   public:
    explicit checker(const char *path) : path_(path), names_(header_names()) {}

    // Checks the whole file; returns the exit status.
    int run();

   private:
    void report(kind k, uint64_t line, const std::string &message);
    void check_header(const char *line, size_t length);
    void check_line(char *line, size_t length, uint64_t number);
    void check_number(int column, const char *text, const char *end, uint64_t line);
    void check_identifier(int64_t id, uint64_t line);
    void summarise(uint64_t records);
    std::string where_in_line(const char *at, const char *const *ends, int set) const;
    std::string column_name(int column) const {
        return "column " + std::to_string(column + 1) + " (" + names_[static_cast<size_t>(column)] +
               ")";
    }

    // Not copied: the caller's string must outlive the checker, as `file` in main() does.
    const char *path_;
    std::vector<std::string> names_;
    tally tallies_[kind_count];
    // Grows with the number of distinct identifiers, unlike the line buffer, which is reused.
    id_set ids_;
};

void checker::report(kind k, uint64_t line, const std::string &message) {
    tally &t = tallies_[k];
    if (t.lines == 0 || t.last_line != line) {
        ++t.lines;
        t.last_line = line;
        if (t.first_lines.size() < lines_in_summary) t.first_lines.push_back(line);
        t.noted = t.noted || t.lines <= details_per_kind;
    }
    std::string where = path_;
    if (line > 0) where.append(":").append(number(line));
    if (t.lines <= details_per_kind) {
        put(where + ": " + message + "\n");
    } else if (t.noted) {
        put(where + ": " + kinds[k].summary + ": further lines are only counted\n");
        t.noted = false;
    }
}

// The header is diagnosed piece by piece: what wraps the names (a byte-order mark, the line
// end, trailing white space), then how the names differ from the 24 expected ones.
void checker::check_header(const char *line, size_t length) {
    if (is_place_file_header(line, length)) return;
    std::vector<std::string> problems;
    // A copy to peel: each step below removes what it has diagnosed, so one cause is not reported
    // again as a wrong first or last name.
    std::string h(line, length);
    bool utf16 = false;
    if (h.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        problems.push_back("it begins with a UTF-8 byte-order mark (\\xEF\\xBB\\xBF)");
        h.erase(0, 3);
    } else if (h.compare(0, 2, "\xFF\xFE") == 0 || h.compare(0, 2, "\xFE\xFF") == 0) {
        problems.push_back("it begins with a UTF-16 byte-order mark (" + visible(h.substr(0, 2)) +
                           "): the file is UTF-16, expected UTF-8");
        // Splitting is skipped from here on. In UTF-16 every ASCII character carries a zero byte,
        // so all names would be listed as wrong for this one cause.
        utf16 = true;
    }
    if (!h.empty() && h.back() == '\n')
        h.pop_back();
    else
        problems.push_back("it has no line feed: the file ends right after it");
    // Only after the line feed is gone can the carriage return be the last character, so this
    // order matters.
    if (!h.empty() && h.back() == '\r') {
        problems.push_back("it ends with a carriage return (\\r) before the line feed");
        h.pop_back();
    }
    // find_last_not_of gives npos when nothing but white space is left; that becomes 0, so all of
    // it is removed. Without this step a trailing tab would count as an extra, empty name.
    size_t kept = h.find_last_not_of(" \t");
    kept = kept == std::string::npos ? 0 : kept + 1;
    if (kept < h.size()) {
        problems.push_back("it ends with white space after the last name: " +
                           visible(h.substr(kept)));
        h.erase(kept);
    }

    char separator = '\t';
    // Spaces are tried only when there is no tab at all; with even one tab, a space is taken as
    // part of a name.
    if (!utf16 && h.find('\t') == std::string::npos && h.find(' ') != std::string::npos) {
        problems.push_back("its names are separated by spaces, expected tabs");
        separator = ' ';
    }
    std::vector<std::string> found;
    // The loop leaves at the last name, and a header with nothing left still yields one empty
    // name.
    for (size_t start = 0; !utf16;) {
        size_t stop = h.find(separator, start);
        found.push_back(h.substr(start, stop - start));
        if (stop == std::string::npos) break;
        start = stop + 1;
        // A run of spaces counts as one separator, as in a header aligned by hand. Tabs are not
        // merged, because two in a row mean an empty name between them.
        if (separator == ' ')
            while (start < h.size() && h[start] == ' ') ++start;
    }
    if (!utf16 && found != names_) {
        // With the right number of names, comparing position by position points straight at the
        // wrong column. With another number, one missing name would shift all later ones and make
        // each look wrong, so names are looked up wherever they stand.
        if (found.size() == names_.size()) {
            for (size_t i = 0; i < found.size(); ++i)
                if (found[i] != names_[i])
                    problems.push_back("column " + number(i + 1) + ": expected '" + names_[i] +
                                       "', found " + visible(found[i]));
        } else {
            problems.push_back(number(found.size()) + " names, expected 24");
            // Marks expected names that have turned up: a second hit is reported as a repeat, and
            // whatever is unmarked at the end as missing.
            std::vector<bool> seen(names_.size(), false);
            for (size_t j = 0; j < found.size(); ++j) {
                size_t i = 0;
                while (i < names_.size() && names_[i] != found[j]) ++i;
                if (i == names_.size())
                    problems.push_back("column " + number(j + 1) + ": unexpected name " +
                                       visible(found[j]));
                else if (seen[i])
                    problems.push_back("column " + number(j + 1) + ": '" + found[j] + "' again");
                else
                    seen[i] = true;
            }
            // Right names in the wrong order are not listed here, since only a name found nowhere
            // counts as missing.
            for (size_t i = 0; i < names_.size(); ++i)
                if (!seen[i]) problems.push_back("missing name '" + names_[i] + "'");
        }
    }
    std::string message =
        "expected the place-file header (24 tab-separated names, one line "
        "feed), found " +
        visible(line, length, 240) +
        "; the programs refuse "
        "the file";
    for (const std::string &p : problems) message += "\n    " + p;
    report(bad_header, 1, message);
}

// Messages are made only for a finding: most numbers are fine, and text costs time.
void checker::check_number(int column, const char *text, const char *end, uint64_t line) {
    // Decides which fit test, which conversion and which type name in the message are used; all
    // three have to agree.
    column_type type = place_columns[column].type;
    number_fit fit = type == column_type::int64   ? int64_fit(text, end)
                     : type == column_type::int32 ? int32_fit(text, end)
                                                  : double_fit(text, end);
    // Empty columns are ordinary in place files and read as 0, so they are not a finding.
    if (fit == number_fit::blank) return;
    // Only identifiers and coordinates are needed as numbers when nothing is wrong.
    auto value = [&] {
        // Converts with the same type as the fit test, so the message shows the value that the
        // column is read as.
        return type == column_type::real    ? number(text_to_double(text, end))
               : type == column_type::int64 ? std::to_string(text_to_int64(text, end))
                                            : std::to_string(text_to_int32(text, end));
    };
    auto shown = [&] { return visible(text, static_cast<size_t>(end - text)); };
    auto where = [&] { return column_name(column) + ": "; };

    if (fit == number_fit::no_number) {
        report(not_a_number, line, where() + "expected a number, found " + shown() + ": read as 0");
        return;
    }
    // Does not return, because the number in front is still used and may be wrong in its own
    // right: "200abc" as a lon is reported both as not a number and as outside -180..180.
    if (fit == number_fit::trailing)
        report(not_a_number, line,
               where() + "expected a number, found " + shown() + ": read as " + value() +
                   ", the text after the number ignored");
    // Returns before the coordinate checks, so a lon of 1e999 is reported as beyond the range of a
    // double and not a second time as not finite.
    if (fit == number_fit::saturated) {
        const char *type_name = type == column_type::int64   ? "a 64-bit integer"
                                : type == column_type::int32 ? "a 32-bit integer"
                                                             : "a double";
        report(out_of_range_number, line,
               where() + shown() + " is beyond the range of " + type_name + ": read as " + value());
        return;
    }
    if (column == lon_column || column == lat_column) {
        double real = text_to_double(text, end);
        double limit = column == lon_column ? 180 : 90;
        // Has to come before the range test: NaN compares false with both limits and would slip
        // through. The limits themselves, such as exactly 180, are accepted.
        if (!std::isfinite(real))
            report(
                not_finite, line,
                where() + "expected a finite coordinate, found " + shown() + " (" + value() + ")");
        else if (real < -limit || real > limit)
            report(outside_coordinates, line,
                   where() + "expected -" + number(limit) + ".." + number(limit) + ", found " +
                       shown());
    }
}

// Repeats are counted by the identifier as the programs read it: empty text, text that is no
// number and 0 all read as 0, and every number beyond the range as its limit.
void checker::check_identifier(int64_t id, uint64_t line) {
    // insert() both tests and records the identifier, so the first line with it passes silently
    // and only later ones are reported.
    if (!ids_.insert(id))
        report(repeated_id, line,
               "osm_id " + std::to_string(id) + " is already on an earlier line");
}

// " in column C (NAME)" for the column that holds the byte at `at`, or where after the columns
// it lies; `ends` and `set` are as split_place_columns gives them.
std::string checker::where_in_line(const char *at, const char *const *ends, int set) const {
    // Skips columns that end before `at`. With ends at offsets 3 and 7, offset 5 is past the first
    // end but not the second, so it lies in the second column. A byte exactly on an end counts as
    // part of the column it closes.
    int column = 0;
    while (column < set && at > ends[column]) ++column;
    return column < set                ? " in " + column_name(column)
           : set == place_column_count ? " after the 24th tab"
                                       : " after the last tab";
}

void checker::check_line(char *line, size_t length, uint64_t number_of_line) {
    const uint64_t n = number_of_line;
    const char *ends[place_column_count];
    int set = split_place_columns(line, length, ends);
    // The length without the line feed, so that messages do not show it as part of the user's
    // text. The last line of a file may have none.
    size_t content = length > 0 && line[length - 1] == '\n' ? length - 1 : length;

    // strspn stops at a zero byte, so a line of white space with a zero byte in it does not count
    // as blank. A blank line returns at once, which keeps it from being reported as short or for
    // its carriage return too.
    if (set == 0 && strspn(line, " \r\n\v\f") >= length) {  // no tab, nothing but white space
        report(blank_line, n,
               "blank line: expected a place in 24 columns; loads as a place without a name at "
               "0,0");
        // Such a line loads with osm_id 0, so a second blank line is also a repeated identifier.
        check_identifier(0, n);
        return;
    }
    if (content > 0 && line[content - 1] == '\r')
        report(carriage_return, n,
               "the line ends with a carriage return (\\r) before its line feed; it stays in "
               "the line's last column");

    // Gives the offset of the first invalid byte, or the length when there is none. One line
    // therefore yields at most one message of this kind, with the offset shown counting from 1.
    size_t bad = invalid_utf8_at(line, length);
    if (bad < length) {
        std::string where = where_in_line(line + bad, ends, set);
        report(bad_utf8, n,
               "expected UTF-8, found " +
                   visible(line + bad, broken_length(line + bad, length - bad)) + " at byte " +
                   number(static_cast<uint64_t>(bad + 1)) + where);
    }

    // The programs see a column's text only up to its first zero byte.
    if (const char *zero = static_cast<const char *>(memchr(line, '\0', length))) {
        report(zero_byte, n,
               "expected text, found a zero byte (\\x00) at byte " +
                   number(static_cast<uint64_t>(zero - line + 1)) + where_in_line(zero, ends, set) +
                   ": the programs see the column only up to it");
    }

    if (set < place_column_count) {
        // Where the unused text begins: after the last tab, or at the start of the line when no
        // column was set.
        const char *dropped = set == 0 ? line : ends[set - 1] + 1;
        std::string lost = set + 1 == place_column_count
                               ? column_name(set)
                               : "columns " + number(static_cast<uint64_t>(set + 1)) + " (" +
                                     names_[static_cast<size_t>(set)] + ") to 24 (housenumbers)";
        std::string message = number(static_cast<uint64_t>(set)) + " tabs, expected 23: " + lost +
                              (set + 1 == place_column_count ? " gets" : " get") + " no value";
        // What the programs then see of the columns they use.
        std::vector<std::string> zero;
        for (int c : {osm_id_column, lon_column, lat_column})
            if (c >= set) zero.push_back(names_[static_cast<size_t>(c)]);
        std::string seen = set == 0 ? "name as empty" : "";
        // Joins the names as running text. When no column is set, the result is "name as empty and
        // osm_id, lon and lat as 0".
        for (size_t i = 0; i < zero.size(); ++i)
            seen += (i == 0                 ? (seen.empty() ? "" : " and ")
                     : i + 1 == zero.size() ? " and "
                                            : ", ") +
                    zero[i];
        if (!zero.empty()) seen += " as 0";
        if (!seen.empty()) message += "; the programs take " + seen;
        // Zero when the line ends right after its last tab; nothing is lost then and the message
        // says no more.
        size_t dropped_length = static_cast<size_t>(line + content - dropped);
        if (dropped_length > 0)
            message +=
                std::string(set == 0 ? "; the line's text, " : "; the text after the last tab, ") +
                visible(dropped, dropped_length) + ", is dropped";
        report(short_line, n, message);
    } else if (*ends[place_column_count - 1] == '\t') {
        const char *rest = ends[place_column_count - 1] + 1;
        // Starts at 24, not 0: the 24th column is closed by a tab here, so that many have been
        // passed before `rest` begins.
        uint64_t tabs = place_column_count;
        const char *p = rest;
        // memchr takes a length, so the count goes on past a zero byte in the ignored text.
        while ((p = static_cast<const char *>(
                    memchr(p, '\t', static_cast<size_t>(line + length - p)))) != nullptr) {
            ++tabs;
            ++p;
        }
        report(long_line, n,
               number(tabs) + " tabs, expected 23: the text after the 24th tab, " +
                   visible(rest, static_cast<size_t>(line + content - rest)) + ", is ignored");
    }

    // The conversions read each column up to a zero byte, as the reader stores it.
    const char *start = line;
    // Has to come after the checks above: it overwrites the separators in the line buffer, which
    // would then look like zero bytes in the user's text.
    for (int i = 0; i < set; ++i) {
        // The offset turns the const pointer into a writable one within the same buffer, without a
        // cast.
        char *stop = line + (ends[i] - line);
        *stop = '\0';
        if (place_columns[i].type != column_type::text) check_number(i, start, stop, n);
        // Done for every line that has the column, even when its text was reported as no number,
        // because the value read from it can still repeat.
        if (i == osm_id_column) check_identifier(text_to_int64(start, stop), n);
        start = stop + 1;
    }
    if (set <= osm_id_column) check_identifier(0, n);  // no osm_id column: the programs read 0
}

void checker::summarise(uint64_t records) {
    std::string text = std::string(path_) + ": " + number(records) + " records";
    bool refused = false, findings = false;
    for (int k = 0; k < kind_count; ++k) {
        const tally &t = tallies_[k];
        if (t.lines == 0) continue;
        findings = true;
        refused = refused || kinds[k].refused;
        text += "\n  " + std::string(kinds[k].summary);
        if (t.first_lines[0] == 0) continue;  // a finding about the whole file
        text += ": " + number(t.lines) + (t.lines == 1 ? " line (" : " lines (");
        for (size_t i = 0; i < t.first_lines.size(); ++i)
            text += (i ? ", " : "") + number(t.first_lines[i]);
        text += t.lines > t.first_lines.size() ? ", ...)" : ")";
    }
    // A refusal outranks other findings, as in the exit status.
    text += refused    ? "\nthe programs refuse this file\n"
            : findings ? "\nthe file loads, with the findings above\n"
                       : "\nno findings\n";
    put(text);
}

int checker::run() {
    FILE *f = fopen(path_, "r");
    if (!f) {
        fprintf(stderr, "%s: Failed to read %s (errno: %s)\n", program, path_, strerror(errno));
        return 1;
    }
    // Static because a megabyte is a lot for the stack. setvbuf has to be called before the first
    // read, and the buffer has to last until fclose.
    static char stream_buffer[1 << 20];
    setvbuf(f, stream_buffer, _IOFBF, sizeof(stream_buffer));

    // getline allocates this buffer and enlarges it when a line is longer, so it ends up as large
    // as the longest line. Pointers into it are valid for the current line only.
    char *line = nullptr;
    size_t size = 0;
    uint64_t number_of_line = 0, records = 0;
    for (;;) {
        // Cleared each time, so that an error number left by an earlier call is not blamed on this
        // read.
        errno = 0;
        ssize_t length = getline(&line, &size, f);
        if (length < 0) {
            // getline returns -1 both at the end of the file and on a failure; this tells them
            // apart. A failed read ends the run without a summary, since the counts would cover
            // only part of the file.
            if (read_stopped_short(f)) {
                int error = errno ? errno : EIO;
                // Sends the findings so far ahead of the error, in case both streams go to the
                // same place.
                fflush(stdout);
                fprintf(stderr, "%s: %s:%llu: Failed to read the line (errno: %s)\n", program,
                        path_, static_cast<unsigned long long>(number_of_line + 1),
                        strerror(error));
                free(line);
                fclose(f);
                return 1;
            }
            break;
        }
        ++number_of_line;
        // The header is not a place, so it is left out of the record count and the per-line
        // checks.
        if (number_of_line == 1) {
            check_header(line, static_cast<size_t>(length));
            continue;
        }
        ++records;
        // Equality rather than "greater than", so the finding is made once, on the first line too
        // many. The lines after it are still checked.
        if (records == static_cast<uint64_t>(max_place_records) + 1)
            report(too_many_records, number_of_line,
                   "expected at most " + number(static_cast<uint64_t>(max_place_records)) +
                       " places, found more: the programs refuse the file");
        check_line(line, static_cast<size_t>(length), number_of_line);
    }
    free(line);
    fclose(f);
    if (number_of_line == 0)
        report(empty_file, 0,
               "expected the place-file header on line 1, found an empty file: it loads as a "
               "file without places");

    summarise(records);
    // Buffered output may fail only now, for instance on a full disk; without this check a cut-off
    // report could end with a status that says all went well.
    if (fflush(stdout) != 0 || ferror(stdout)) write_failed();
    bool any = false, refused = false;
    for (int k = 0; k < kind_count; ++k) {
        any = any || tallies_[k].lines > 0;
        refused = refused || (kinds[k].refused && tallies_[k].lines > 0);
    }
    // 1 for a file the programs refuse, 3 for one that loads with findings, 0 when there are none.
    return refused ? 1 : any ? 3 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app;
    describe_tool(app, program, opening);
    std::string file;
    add_file_argument(app, "FILE", file, "a place file");
    std::string wrong = parse_command_line(app, argc, argv);
    if (!wrong.empty()) {
        fprintf(stderr, "%s: %s\n", program, wrong.c_str());
        return usage_status;
    }
    const char *path = file.c_str();
    // The line buffer is not covered by this: getline reports a lack of memory through its result,
    // which run() handles. What lands here are failed allocations by strings, vectors and other
    // C++ objects that throw bad_alloc.
    try {
        checker c(path);
        return c.run();
    } catch (const std::bad_alloc &) {
        // Findings already made are still worth having, so they go out before the error message.
        // ENOMEM is named outright because bad_alloc carries no errno of its own.
        fflush(stdout);
        fprintf(stderr, "%s: %s: Failed to check the file (errno: %s)\n", program, path,
                strerror(ENOMEM));
        return 1;
    }
}
