// The place-file reader: one getline per line into one reused buffer; one pass over that buffer
// finds the columns and converts the numbers, and the record gets an exact copy of the line,
// split in place.
#include "record.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "number_text.h"
#include "tab_split.h"

constexpr char place_file_header[] =
    "name\talternative_names\tosm_type\tosm_id\tclass\ttype\tlon\tlat\tplace_rank\timportance\t"
    "street\tcity\tcounty\tstate\tcountry\tcountry_code\tdisplay_name\twest\tsouth\teast\tnorth\t"
    "wikidata\twikipedia\thousenumbers\n";

namespace {

constexpr int column_count = place_column_count;
constexpr int initial_capacity = 100;

static_assert(sizeof(place_file_header) - 1 == 193);

// Where the columns of one line lie: column i runs from begin(i) to end[i], where its
// terminator stands (a tab, or for the last column its line feed or the end of the line).
// Only the first `stored` columns take their values from the line; `end` has room for the
// offsets that find_tabs writes past them.
struct column_bounds {
    size_t end[column_count + tab_offsets_slack];
    int stored;
    size_t begin(int i) const { return i == 0 ? 0 : end[i - 1] + 1; }
};

// The columns of `text` (`length` bytes, every byte searched, zero bytes included): 23 tabs or
// more give all 24 columns; with fewer, the text after the last tab is no column.
column_bounds split_line(const char *text, size_t length) {
    column_bounds c;
    c.stored = find_tabs(text, length, c.end, column_count);
    if (c.stored == column_count - 1) {
        c.end[column_count - 1] = length > 0 && text[length - 1] == '\n' ? length - 1 : length;
        c.stored = column_count;
    }
    return c;
}

// A number column's value, converted from getline's buffer `text`, which holds the column
// unterminated: reading it there rather than from the record's copy, whose terminators were
// just written, spares the conversion's wide loads a wait on those stores. A missing column
// is 0.
int64_t int64_column(const column_bounds &c, int i, const char *text) {
    return i < c.stored ? text_to_int64(text + c.begin(i), text + c.end[i]) : 0;
}

int32_t int32_column(const column_bounds &c, int i, const char *text) {
    return i < c.stored ? text_to_int32(text + c.begin(i), text + c.end[i]) : 0;
}

// As int64_column; the rare forms that only strtod decides are converted from the record's
// terminated copy `line`.
double real_column(const column_bounds &c, int i, const char *text, const char *line) {
    if (i >= c.stored) return 0.0;
    double value;
    if (text_to_double_quick(text + c.begin(i), text + c.end[i], &value)) return value;
    return text_to_double(line + c.begin(i), line + c.end[i]);
}

// Column i's value stored in its member of r, as place_columns says. A text member points at
// the column in `line`, or at the copy's own final zero byte when the line does not reach the
// column, so that text still lies inside the line; a number is converted from `text`.
template <int i>
void store_column(record *r, const column_bounds &c, char *line, const char *text, size_t length) {
    constexpr place_column column = place_columns[i];
    unsigned char *member = reinterpret_cast<unsigned char *>(r) + column.member;
    if constexpr (column.type == column_type::text) {
        const char *value = i < c.stored ? line + c.begin(i) : line + length;
        memcpy(member, &value, sizeof value);
    } else if constexpr (column.type == column_type::int64) {
        const int64_t value = int64_column(c, i, text);
        memcpy(member, &value, sizeof value);
    } else if constexpr (column.type == column_type::int32) {
        const int32_t value = int32_column(c, i, text);
        memcpy(member, &value, sizeof value);
    } else {
        const double value = real_column(c, i, text, line);
        memcpy(member, &value, sizeof value);
    }
}

template <int... i>
void store_each_column(record *r, const column_bounds &c, char *line, const char *text,
                       size_t length, std::integer_sequence<int, i...>) {
    (store_column<i>(r, c, line, text, length), ...);
}

// Sets r's members from `line`, the record's copy of `text` (`length` bytes): terminates each
// stored column in the copy, then stores every column through place_columns, in file order.
void store_columns(record *r, char *line, const char *text, size_t length) {
    const column_bounds c = split_line(text, length);
    for (int i = 0; i < c.stored; ++i) line[c.end[i]] = '\0';
    r->line = line;
    store_each_column(r, c, line, text, length, std::make_integer_sequence<int, column_count>());
}

// The column table against the header and the record: the names, joined by tabs, are the
// header line; the members follow one another in column order up to `line`, each of the size
// its type gives.
constexpr bool columns_name_the_header() {
    const char *h = place_file_header;
    for (const place_column &column : place_columns) {
        for (const char *name = column.name; *name; ++name, ++h)
            if (*h != *name) return false;
        if (*h != (&column == &place_columns[column_count - 1] ? '\n' : '\t')) return false;
        ++h;
    }
    return *h == '\0';
}

constexpr size_t member_size(column_type type) {
    return type == column_type::text    ? sizeof(const char *)
           : type == column_type::int64 ? sizeof(int64_t)
           : type == column_type::int32 ? sizeof(int32_t)
                                        : sizeof(double);
}

constexpr bool columns_follow_the_members() {
    for (int i = 0; i + 1 < column_count; ++i)
        if (place_columns[i].member + member_size(place_columns[i].type) >
            place_columns[i + 1].member)
            return false;
    const place_column &last = place_columns[column_count - 1];
    return place_columns[0].member == 0 &&
           last.member + member_size(last.type) == offsetof(record, line);
}

static_assert(columns_name_the_header());
static_assert(columns_follow_the_members());

// Closes `f`, releases the records read so far and sets errno to `error`; returns null.
record *fail(FILE *f, record *rs, int count, int error) {
    free_records(rs, count);
    fclose(f);
    errno = error ? error : EIO;
    return nullptr;
}

void free_keeping_errno(void *p) {
    int saved = errno;
    free(p);
    errno = saved;
}

// getline's buffer, reused for every line of one file. A fresh buffer per line costs getline an
// allocation and, for a line longer than its first guess, a reallocation, and may keep slack;
// each record gets an exact copy of its line instead, its one allocation, which is faster and
// keeps the memory a loaded file takes (and the page faults that fill it) close to its size.
struct line_reader {
    char *buffer = nullptr;
    size_t size = 0;
    ~line_reader() { free_keeping_errno(buffer); }
};

// read_record, with the line read through `reader`.
int read_record_with(record *r, FILE *f, line_reader *reader) {
    ssize_t length = getline(&reader->buffer, &reader->size, f);
    if (length < 0) return -1;
    char *line = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (!line) return -1;  // leaves neither end of file nor an error flag: a failed read
    memcpy(line, reader->buffer, static_cast<size_t>(length) + 1);
    store_columns(r, line, reader->buffer, static_cast<size_t>(length));
    return 0;
}

}  // namespace

namespace {

// The capacity read_records cannot double: the first of 100, 200, 400, ... beyond INT_MAX / 2.
constexpr int last_capacity() {
    int capacity = initial_capacity;
    while (capacity <= INT_MAX / 2) capacity *= 2;
    return capacity;
}

}  // namespace

const int max_place_records = last_capacity() - 1;

// getline leaves neither end-of-file nor the error flag behind when it runs out of memory, so
// anything but a clean end of file counts as a failed read.
bool read_stopped_short(FILE *f) { return ferror(f) || !feof(f); }

bool is_place_file_header(const char *line, size_t length) {
    size_t header_length = sizeof(place_file_header) - 1;
    return length == header_length && memcmp(line, place_file_header, header_length) == 0;
}

int split_place_columns(const char *line, size_t length, const char *ends[place_column_count]) {
    const column_bounds c = split_line(line, length);
    for (int i = 0; i < c.stored; ++i) ends[i] = line + c.end[i];
    return c.stored;
}

int input_looks_ok(FILE *f) {
    char *buffer = nullptr;
    size_t size = 0;
    ssize_t length = getline(&buffer, &size, f);
    if (length < 0) {
        free_keeping_errno(buffer);
        return -1;
    }
    bool same = is_place_file_header(buffer, static_cast<size_t>(length));
    free(buffer);
    return same ? 1 : 0;
}

int read_record(record *r, FILE *f) {
    line_reader reader;
    return read_record_with(r, f, &reader);
}

record *read_records(const char *filename, int *n) {
    FILE *f = fopen(filename, "r");
    *n = 0;
    if (!f) return nullptr;

    errno = 0;
    int header = input_looks_ok(f);
    if (header == 0) return fail(f, nullptr, 0, EINVAL);
    if (header < 0 && read_stopped_short(f)) return fail(f, nullptr, 0, errno);

    int capacity = initial_capacity;
    record *rs = static_cast<record *>(malloc(sizeof(record) * static_cast<size_t>(capacity)));
    if (!rs) return fail(f, nullptr, 0, ENOMEM);

    int i = 0;
    line_reader reader;
    if (header > 0) {
        errno = 0;
        while (read_record_with(&rs[i], f, &reader) == 0) {
            if (++i < capacity) continue;
            // Keep a free slot ready for the next line; a doubled capacity must still fit an int.
            if (capacity > INT_MAX / 2) return fail(f, rs, i, EOVERFLOW);
            void *grown = realloc(rs, sizeof(record) * static_cast<size_t>(capacity) * 2);
            if (!grown) return fail(f, rs, i, ENOMEM);
            rs = static_cast<record *>(grown);
            capacity *= 2;
        }
        if (read_stopped_short(f)) return fail(f, rs, i, errno);
    }

    fclose(f);
    *n = i;
    return rs;
}

void free_records(record *rs, int n) {
    for (int i = 0; i < n; ++i) free(rs[i].line);
    free(rs);
}
