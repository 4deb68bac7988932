// geonames2places: converts a GeoNames dump (cities500.txt, cities1000.txt, allCountries.txt:
// 19 tab-separated columns per line, no header) into a place file, line by line.
//
// Columns taken over, byte for byte: geonameid -> osm_id, name -> name, alternatenames ->
// alternative_names (comma-separated as in the dump), feature class -> class, feature code ->
// type, longitude -> lon, latitude -> lat, country code -> country_code, admin1 code -> state,
// admin2 code -> county. display_name is the name followed by the admin2 code, the admin1 code
// and the country code, each where present, separated by ", ". Every other column is empty.
//
// A field cannot hold a tab: the dump has no quoting, so a tab always ends a field and a line
// with one too many reads as a line with too many columns, which is refused like any other
// malformed line (naming the file and line, exit status 1, no output file left behind).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "record.h"
#include "tool_common.h"

namespace {

const char opening[] =
    "Usage: geonames2places INPUT [--output FILE]\n"
    "\n"
    "Converts the GeoNames dump INPUT (\"-\" for standard input; 19 tab-separated columns:\n"
    "geonameid, name, asciiname, alternatenames, latitude, longitude, feature class, feature\n"
    "code, country code, cc2, admin1 code, admin2 code, admin3 code, admin4 code, population,\n"
    "elevation, dem, timezone, modification date) into a place file on standard output or FILE.\n"
    "\n"
    "geonameid becomes osm_id; name, alternatenames, feature class and code, longitude,\n"
    "latitude, country code, admin1 and admin2 code go to name, alternative_names, class,\n"
    "type, lon, lat, country_code, state and county; display_name joins the name and those\n"
    "codes. Other columns stay empty. A line that does not have exactly 19 columns (a tab\n"
    "inside a field shows as one column too many), or whose geonameid, latitude or longitude\n"
    "is not a number in range, is refused with its line number, and nothing is written.\n";

constexpr int dump_columns = 19;
enum dump_column {
    geonameid = 0,
    name = 1,
    alternatenames = 3,
    latitude = 4,
    longitude = 5,
    feature_class = 6,
    feature_code = 7,
    country_code = 8,
    admin1 = 10,
    admin2 = 11,
};

bool is_identifier(std::string_view text) {
    if (text.empty() || text.size() > 18) return false;  // 18 digits always fit an int64_t
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal number (optional sign, digits, optional fraction) from -limit to limit.
bool is_coordinate(std::string_view text, double limit) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    size_t digits = 0, dots = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '.')
            ++dots;
        else if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else
            return false;
    }
    if (digits == 0 || dots > 1) return false;
    double value = strtod(std::string(text).c_str(), nullptr);
    return std::fabs(value) <= limit;
}

// Appends the place line for line `number` of the dump `file`, or fails naming both.
void convert_line(std::string_view line, const char *file, long number, std::string &out) {
    std::string_view field[dump_columns];
    int count = 0;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (count < dump_columns) field[count] = line.substr(start, tab - start);
        ++count;
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (count != dump_columns)
        fail(
            "%s:%ld: expected %d tab-separated columns (geonameid, name, asciiname, "
            "alternatenames, "
            "latitude, longitude, ...), found %d%s",
            file, number, dump_columns, count,
            count > dump_columns ? " (a field cannot hold a tab)" : "");
    if (line.find('\0') != std::string_view::npos)
        fail("%s:%ld: found a zero byte, which no text column may hold", file, number);
    if (!is_identifier(field[geonameid]))
        fail("%s:%ld: expected a geonameid (a whole number) in column 1, found %s", file, number,
             shown(field[geonameid], 40).c_str());
    if (!is_coordinate(field[latitude], 90))
        fail("%s:%ld: expected a latitude (a decimal number from -90 to 90) in column 5, found %s",
             file, number, shown(field[latitude], 40).c_str());
    if (!is_coordinate(field[longitude], 180))
        fail(
            "%s:%ld: expected a longitude (a decimal number from -180 to 180) in column 6, found "
            "%s",
            file, number, shown(field[longitude], 40).c_str());

    const std::string_view empty;
    const std::string_view columns[] = {
        field[name],
        field[alternatenames],
        empty,
        field[geonameid],
        field[feature_class],
        field[feature_code],
        field[longitude],
        field[latitude],
        empty,          // place_rank
        empty,          // importance
        empty,          // street
        empty,          // city
        field[admin2],  // county
        field[admin1],  // state
        empty,          // country: the dump names countries only by code
        field[country_code],
    };
    for (std::string_view c : columns) {
        out += c;
        out += '\t';
    }
    out += field[name];  // display_name
    for (dump_column part : {admin2, admin1, country_code}) {
        if (field[part].empty()) continue;
        out += ", ";
        out += field[part];
    }
    out += "\t\t\t\t\t\t\t\n";  // west, south, east, north, wikidata, wikipedia, housenumbers
}

}  // namespace

int main(int argc, char **argv) {
    set_tool_name("geonames2places");
    CLI::App app;
    describe_tool(app, "geonames2places", opening);
    std::string input, output;
    add_file_argument(app, "INPUT", input, "one INPUT file");
    add_output_option(app, output);
    parse_tool_args(app, argc, argv);
    bool from_stdin = input == "-";
    FILE *in = from_stdin ? stdin : fopen(input.c_str(), "r");
    if (!in) fail("cannot open GeoNames dump %s: %s", input.c_str(), strerror(errno));
    const std::string label = from_stdin ? "standard input" : input;

    tool_output out;
    open_output(out, app.count("--output") ? output.c_str() : nullptr,
                from_stdin ? "/dev/stdin" : input.c_str());
    write_output(out, place_file_header, strlen(place_file_header));
    char *line = nullptr;
    size_t size = 0;
    ssize_t length;
    // errno is cleared before each read, so that a failed one is told by its own cause.
    for (long number = 1; (errno = 0, length = getline(&line, &size, in)) >= 0; ++number) {
        std::string_view view(line, static_cast<size_t>(length));
        if (!view.empty() && view.back() == '\n') view.remove_suffix(1);
        convert_line(view, label.c_str(), number, out.pending);
        flush_if_full(out);
    }
    if (read_stopped_short(in))
        fail("cannot read %s: %s", label.c_str(), strerror(errno ? errno : EIO));
    free(line);
    if (!from_stdin) fclose(in);
    finish_output(out);
    return 0;
}
