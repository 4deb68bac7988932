// Fuzz target: read_records on arbitrary file contents, checked against a plain re-reading of
// the same bytes: refused exactly when the first line is not the header, one record per line,
// every text column pointing into its own record's line and holding that column's text, every
// numeric column holding what strtoll or strtod make of that column. The reader's tab search,
// in both its forms, is held to a plain loop on the same bytes as one line.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "record.h"
#include "tab_split.h"

namespace {

const size_t header_length = strlen(place_file_header);

// The lines after the header, without their line feeds; a last line without one counts too.
std::vector<std::string> place_lines(const std::string &body) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The text columns a line gives, as C strings would read them: with fewer than 23 tabs only
// the columns before the last tab get a value, and text after a 24th tab is dropped.
std::vector<std::string> expected_columns(const std::string &line) {
    std::vector<std::string> columns;
    size_t start = 0;
    for (int i = 0; i < 24; ++i) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            if (i < 23) break;
            tab = line.size();
        }
        columns.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    columns.resize(24);
    for (std::string &c : columns) c = c.c_str();  // a zero byte ends the text
    return columns;
}

bool inside(const char *p, const record &r, size_t line_length) {
    return p >= r.line && p <= r.line + line_length + 1;  // + its line feed
}

// find_tabs and its portable form on `text` against a plain loop, for a few counts wanted.
void check_tab_search(const char *text, size_t length) {
    for (int wanted : {1, 24, 100}) {
        std::vector<size_t> expected;
        for (size_t i = 0; i < length && static_cast<int>(expected.size()) < wanted; ++i)
            if (text[i] == '\t') expected.push_back(i);
        for (auto form : {find_tabs, find_tabs_portable}) {
            std::vector<size_t> found(static_cast<size_t>(wanted + tab_offsets_slack));
            int count = form(text, length, found.data(), wanted);
            FUZZ_CHECK(count == static_cast<int>(expected.size()));
            found.resize(static_cast<size_t>(count));
            FUZZ_CHECK(found == expected);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly `size` bytes, so that a read past them is caught.
    check_tab_search(reinterpret_cast<const char *>(data), size);
    std::string content = fuzz_text(data, size);
    int n = -1;
    errno = 0;
    record *rs = read_records(memory_file(data, size), &n);

    bool header_ok =
        size == 0 || (size >= header_length && memcmp(data, place_file_header, header_length) == 0);
    FUZZ_CHECK((rs != nullptr) == header_ok);
    if (!rs) {
        FUZZ_CHECK(n == 0);
        FUZZ_CHECK(errno == EINVAL);
        return 0;
    }

    std::vector<std::string> lines =
        size == 0 ? std::vector<std::string>{} : place_lines(content.substr(header_length));
    FUZZ_CHECK(n == static_cast<int>(lines.size()));
    for (int i = 0; i < n; ++i) {
        const record &r = rs[i];
        const std::string &line = lines[static_cast<size_t>(i)];
        for (size_t j = 0; j < line.size(); ++j)  // the line as read, tabs maybe overwritten
            FUZZ_CHECK(r.line[j] == line[j] || (line[j] == '\t' && r.line[j] == '\0'));
        std::vector<std::string> columns = expected_columns(line);
        for (int k = 0; k < place_column_count; ++k) {
            const place_column &column = place_columns[k];
            const std::string &text = columns[static_cast<size_t>(k)];
            switch (column.type) {
                case column_type::text: {
                    const char *member = column_member<const char *>(r, column);
                    FUZZ_CHECK(inside(member, r, line.size()));
                    FUZZ_CHECK(text == member);
                    break;
                }
                case column_type::int64:
                    FUZZ_CHECK(column_member<int64_t>(r, column) ==
                               strtoll(text.c_str(), nullptr, 10));
                    break;
                case column_type::int32: {
                    long long rank = strtoll(text.c_str(), nullptr, 10);
                    FUZZ_CHECK(column_member<int32_t>(r, column) == (rank > INT32_MAX   ? INT32_MAX
                                                                     : rank < INT32_MIN ? INT32_MIN
                                                                                        : rank));
                    break;
                }
                case column_type::real: {
                    const double member = column_member<double>(r, column);
                    const double expected = strtod(text.c_str(), nullptr);
                    FUZZ_CHECK(memcmp(&member, &expected, sizeof(double)) == 0);
                    break;
                }
            }
        }
    }
    free_records(rs, n);
    return 0;
}
