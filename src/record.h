// One place of a place file, and the reader that loads a whole place file into a record array.
//
// A place file is tab-separated text: a fixed header line naming 24 columns, then one place per
// line. read_records returns an array that its caller owns together with every record's line
// buffer; free_records releases both. Text members point into the record's own line buffer and
// are never copied, so records may be moved as whole values but must never be duplicated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

struct record {
    const char *name;               // column 1
    const char *alternative_names;  // column 2
    const char *osm_type;           // column 3
    int64_t osm_id;                 // column 4, decimal, saturated to the int64_t range
    const char *class_;             // column 5 ("class" is a keyword)
    const char *type;               // column 6
    double lon;                     // column 7, longitude
    double lat;                     // column 8, latitude
    int32_t place_rank;             // column 9, decimal, saturated to the int32_t range
    double importance;              // column 10
    const char *street;             // column 11
    const char *city;               // column 12
    const char *county;             // column 13
    const char *state;              // column 14
    const char *country;            // column 15
    const char *country_code;       // column 16
    const char *display_name;       // column 17
    double west;                    // column 18
    double south;                   // column 19
    double east;                    // column 20
    double north;                   // column 21
    const char *wikidata;           // column 22
    const char *wikipedia;          // column 23
    const char *housenumbers;       // column 24
    char *line;  // owned: the line as read, each stored column's terminator overwritten by '\0'
};

// Exchanges two records. std::sort finds it by argument-dependent lookup and exchanges records
// through it while partitioning; the generic swap would move each 200-byte record through a
// temporary, three copies of it, where this one carries both records through registers in
// 16-byte pieces. The result is the same exchange, so the sort's order does not change.
inline void swap(record &a, record &b) noexcept {
    static_assert(std::is_trivially_copyable_v<record> && sizeof(record) % 8 == 0);
    unsigned char *x = reinterpret_cast<unsigned char *>(&a);
    unsigned char *y = reinterpret_cast<unsigned char *>(&b);
    size_t at = 0;
    for (; at + 16 <= sizeof(record); at += 16) {
        unsigned char from_x[16], from_y[16];
        memcpy(from_x, x + at, 16);
        memcpy(from_y, y + at, 16);
        memcpy(x + at, from_y, 16);
        memcpy(y + at, from_x, 16);
    }
    for (; at < sizeof(record); at += 8) {
        unsigned char from_x[8], from_y[8];
        memcpy(from_x, x + at, 8);
        memcpy(from_y, y + at, 8);
        memcpy(x + at, from_y, 8);
        memcpy(y + at, from_x, 8);
    }
}

// The 193-byte header line that a place file must begin with, line feed included.
extern const char place_file_header[];

// Loads the place file at `filename`. `*n` is 0 after every failure and the record count on
// success. Outcomes:
//   - an empty file, or one holding only the header line: a non-null array with *n == 0;
//   - a file that cannot be opened: null, errno from the open;
//   - a first line that is not the header line: null, errno EINVAL;
//   - a read that fails part-way (a directory, an I/O error, no memory for a line or for the
//     array, more records than an int can count): null, errno telling the cause.
// Short lines are never refused: a column gets its text only when a tab ends it (the last
// column ends at the line's end), so a line with k tabs, k below 23, sets columns 1 to k, and
// the later columns, the text after its last tab included, are empty text or 0. On every
// failure the file is closed and everything allocated so far is released.
// The result is released with free_records(result, *n).
record *read_records(const char *filename, int *n);

// Releases the line of records 0..n-1, then the array. `n` is the count read_records reported.
void free_records(record *rs, int n);

// The reader's two steps: read_records runs them, and so do the data tools that stream a place
// file one record at a time.
//
// Reads one line and compares it with place_file_header: 1 when equal byte for byte, 0 when a
// line was read and differs, -1 when no line could be read. Leaves `f` after that line.
int input_looks_ok(FILE *f);

// Reads the next line of `f` into `*r` and splits it in place: 0 when a line was read, -1 when
// none could be (end of input, a failed read, no memory), leaving `*r` untouched.
int read_record(record *r, FILE *f);

// True when the reading of `f` stopped short of its end, the reader's test after a line could
// not be read: the error flag is set, or the end of the file was not reached (getline leaves
// neither behind when it runs out of memory).
bool read_stopped_short(FILE *f);

// The reader's rules, for tools that check place files the way read_records reads them.

constexpr int place_column_count = 24;

// True when the `length` bytes at `line` are place_file_header, line feed included.
bool is_place_file_header(const char *line, size_t length);

// What a column's member holds: text (`const char *` into the line), or a number converted
// with the rules of atol (int64), atoi (int32) or atof (real).
enum class column_type { text, int64, int32, real };

// One column of a place file: its name in the header line, what its member holds, and where in
// `record` that member lies.
struct place_column {
    const char *name;  // as place_file_header names it
    column_type type;  // the member's kind: const char *, int64_t, int32_t or double
    size_t member;     // offsetof(record, the member)
};

// The columns in file order: the one table of which member each column sets, which the reader
// stores through and the tools and tests read through. record.cpp checks it against the header
// line and against the order and sizes of the members.
inline constexpr place_column place_columns[place_column_count] = {
    {"name", column_type::text, offsetof(record, name)},
    {"alternative_names", column_type::text, offsetof(record, alternative_names)},
    {"osm_type", column_type::text, offsetof(record, osm_type)},
    {"osm_id", column_type::int64, offsetof(record, osm_id)},
    {"class", column_type::text, offsetof(record, class_)},
    {"type", column_type::text, offsetof(record, type)},
    {"lon", column_type::real, offsetof(record, lon)},
    {"lat", column_type::real, offsetof(record, lat)},
    {"place_rank", column_type::int32, offsetof(record, place_rank)},
    {"importance", column_type::real, offsetof(record, importance)},
    {"street", column_type::text, offsetof(record, street)},
    {"city", column_type::text, offsetof(record, city)},
    {"county", column_type::text, offsetof(record, county)},
    {"state", column_type::text, offsetof(record, state)},
    {"country", column_type::text, offsetof(record, country)},
    {"country_code", column_type::text, offsetof(record, country_code)},
    {"display_name", column_type::text, offsetof(record, display_name)},
    {"west", column_type::real, offsetof(record, west)},
    {"south", column_type::real, offsetof(record, south)},
    {"east", column_type::real, offsetof(record, east)},
    {"north", column_type::real, offsetof(record, north)},
    {"wikidata", column_type::text, offsetof(record, wikidata)},
    {"wikipedia", column_type::text, offsetof(record, wikipedia)},
    {"housenumbers", column_type::text, offsetof(record, housenumbers)},
};

// The index (from 0) of the column that sets the member at offset `member`; -1 for none.
constexpr int column_of(size_t member) {
    for (int i = 0; i < place_column_count; ++i)
        if (place_columns[i].member == member) return i;
    return -1;
}

// The columns that the programs themselves use, by index.
inline constexpr int osm_id_column = column_of(offsetof(record, osm_id));
inline constexpr int lon_column = column_of(offsetof(record, lon));
inline constexpr int lat_column = column_of(offsetof(record, lat));

// The member that `column` sets in r, read through the table. T is the member's type:
// const char * for text, int64_t, int32_t or double.
template <class T>
T column_member(const record &r, const place_column &column) {
    T value;
    memcpy(&value, reinterpret_cast<const unsigned char *>(&r) + column.member, sizeof value);
    return value;
}

// Splits like read_record without writing: `line` is `length` bytes followed by a zero byte.
// Stores in ends[i] the byte that ends column i (its tab; for the last column without a tab
// after it, the line feed that ends the line or line + length), column i starting right after
// ends[i - 1] (column 0 at `line`). Returns how many columns get a value: 24, or k for a line
// with k < 23 tabs, whose column k + 1 (the text after its last tab) and later get none.
int split_place_columns(const char *line, size_t length, const char *ends[place_column_count]);

// The most records read_records loads; a file with more is refused (EOVERFLOW).
extern const int max_place_records;
