// The place-file reader: one getline per line, each line split in place into its record.
#include "record.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "number_text.h"

const char place_file_header[] =
    "name\talternative_names\tosm_type\tosm_id\tclass\ttype\tlon\tlat\tplace_rank\timportance\t"
    "street\tcity\tcounty\tstate\tcountry\tcountry_code\tdisplay_name\twest\tsouth\teast\tnorth\t"
    "wikidata\twikipedia\thousenumbers\n";

namespace {

constexpr int initial_capacity = 100;

// Where each column's value goes: exactly one of the four members is set.
struct column {
    const char *record::*text = nullptr;
    int64_t record::*int64 = nullptr;
    int32_t record::*int32 = nullptr;
    double record::*real = nullptr;
};

constexpr column columns[place_column_count] = {
    {.text = &record::name},         {.text = &record::alternative_names},
    {.text = &record::osm_type},     {.int64 = &record::osm_id},
    {.text = &record::class_},       {.text = &record::type},
    {.real = &record::lon},          {.real = &record::lat},
    {.int32 = &record::place_rank},  {.real = &record::importance},
    {.text = &record::street},       {.text = &record::city},
    {.text = &record::county},       {.text = &record::state},
    {.text = &record::country},      {.text = &record::country_code},
    {.text = &record::display_name}, {.real = &record::west},
    {.real = &record::south},        {.real = &record::east},
    {.real = &record::north},        {.text = &record::wikidata},
    {.text = &record::wikipedia},    {.text = &record::housenumbers},
};
static_assert(sizeof(place_file_header) - 1 == 193);

// place_column_types tells the same as `columns`.
constexpr bool types_agree() {
    for (int i = 0; i < place_column_count; ++i) {
        column_type t = place_column_types[i];
        if ((columns[i].text != nullptr) != (t == column_type::text) ||
            (columns[i].int64 != nullptr) != (t == column_type::int64) ||
            (columns[i].int32 != nullptr) != (t == column_type::int32) ||
            (columns[i].real != nullptr) != (t == column_type::real))
            return false;
    }
    return true;
}
static_assert(types_agree());

// Stores the column `text`, which ends at the zero byte at `end`. The conversions run on the
// terminated column, so an empty column gives 0 rather than the next column's number.
void store_column(record *r, const column &c, const char *text, const char *end) {
    if (c.text)
        r->*c.text = text;
    else if (c.int64)
        r->*c.int64 = text_to_int64(text, end);
    else if (c.int32)
        r->*c.int32 = text_to_int32(text, end);
    else
        r->*c.real = text_to_double(text, end);
}

// Gives every column member its "no value" form: empty text (the line's own terminating zero
// byte, so text still lies inside the line) and zero.
void clear_columns(record *r, const char *empty) {
    for (const column &c : columns) {
        if (c.text)
            r->*c.text = empty;
        else if (c.int64)
            r->*c.int64 = 0;
        else if (c.int32)
            r->*c.int32 = 0;
        else
            r->*c.real = 0.0;
    }
}

// Splits `line` (`length` bytes, zero-terminated) into r's columns, ending each one with a zero
// byte before converting it.
void split_line(record *r, char *line, size_t length) {
    const char *ends[place_column_count];
    int set = split_place_columns(line, length, ends);
    clear_columns(r, line + length);
    char *cursor = line;
    for (int i = 0; i < set; ++i) {
        char *stop = line + (ends[i] - line);
        *stop = '\0';
        store_column(r, columns[i], cursor, stop);
        cursor = stop + 1;  // only the last column can stop at the end, and it is the last
    }
}

// getline leaves neither end-of-file nor the error flag behind when it runs out of memory, so
// anything but a clean end of file counts as a failed read.
bool read_failed(FILE *f) { return ferror(f) || !feof(f); }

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
    r->line = line;
    split_line(r, line, static_cast<size_t>(length));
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

bool is_place_file_header(const char *line, size_t length) {
    size_t header_length = sizeof(place_file_header) - 1;
    return length == header_length && memcmp(line, place_file_header, header_length) == 0;
}

// Tabs are searched over the whole length, so a zero byte inside a column cannot hide a later
// tab.
int split_place_columns(const char *line, size_t length, const char *ends[place_column_count]) {
    const char *end = line + length;
    const char *cursor = line;
    for (int i = 0; i < place_column_count; ++i) {
        const char *stop =
            static_cast<const char *>(memchr(cursor, '\t', static_cast<size_t>(end - cursor)));
        if (!stop) {
            if (i < place_column_count - 1) return i;  // too few tabs: column i and later get none
            stop = (length > 0 && end[-1] == '\n') ? end - 1 : end;
        }
        ends[i] = stop;
        cursor = stop + 1;
    }
    return place_column_count;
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
    if (header < 0 && read_failed(f)) return fail(f, nullptr, 0, errno);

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
        if (read_failed(f)) return fail(f, rs, i, errno);
    }

    fclose(f);
    *n = i;
    return rs;
}

void free_records(record *rs, int n) {
    for (int i = 0; i < n; ++i) free(rs[i].line);
    free(rs);
}
