// The data tools run as processes: what placegen and geonames2places write loads through the
// reader, the query generators keep their shares and formats, a seed fixes every output, and
// bad input, a resource limit or a signal ends a tool with its message (or by the signal) and
// no output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "record.h"
#include "support.h"

namespace {

std::vector<std::string> files_in(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs a tool and expects it to succeed.
std::string run_tool(const std::string &tool, const std::vector<std::string> &args) {
    run_result r = run_program(program_path(tool), args);
    EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
    return r.out;
}

std::string placegen_file(const temp_dir &dir, const std::string &name,
                          const std::vector<std::string> &args) {
    std::string path = dir.path() + "/" + name;
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--output", path});
    run_tool("placegen", all);
    return path;
}

// Whether the text holds a UTF-8 sequence whose lead byte lies in [low, high].
bool has_lead_byte(const char *text, unsigned low, unsigned high) {
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c)
        if (*c >= low && *c <= high) return true;
    return false;
}

TEST(Placegen, WritesPlaceFilesThatLoadWithRealisticColumns) {
    temp_dir dir;
    for (std::string layout : {"uniform", "clustered", "gazetteer", "duplicates"}) {
        std::string path = placegen_file(dir, layout + ".tsv",
                                         {"--count", "2000", "--seed", "11", "--layout", layout});
        std::string text = slurp(path);
        for (const std::string &line : split_lines(text))
            ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 23) << line;

        loaded_records l(path);
        ASSERT_NE(l.rs, nullptr) << layout;
        ASSERT_EQ(l.n, 2000);
        bool beyond_32_bits = false, cyrillic = false, han = false, arabic = false;
        std::set<std::pair<double, double>> points;
        for (int i = 0; i < l.n; ++i) {
            const record &r = l.rs[i];
            ASSERT_GT(r.osm_id, 0);
            beyond_32_bits = beyond_32_bits || r.osm_id > INT32_MAX;
            ASSERT_GE(r.lon, -180.0);
            ASSERT_LE(r.lon, 180.0);
            ASSERT_GE(r.lat, -90.0);
            ASSERT_LE(r.lat, 90.0);
            ASSERT_STRNE(r.name, "");
            ASSERT_STRNE(r.class_, "");
            ASSERT_GE(r.place_rank, 4);
            ASSERT_LE(r.place_rank, 30);
            ASSERT_EQ(std::string(r.display_name).rfind(r.name, 0), 0u) << r.display_name;
            ASSERT_EQ(strlen(r.country_code), 2u);
            ASSERT_LE(r.west, r.lon);
            ASSERT_GE(r.east, r.lon);
            cyrillic = cyrillic || has_lead_byte(r.name, 0xD0, 0xD1);
            arabic = arabic || has_lead_byte(r.name, 0xD8, 0xDB);
            han = han || has_lead_byte(r.name, 0xE4, 0xE9);
            points.insert({r.lon, r.lat});
        }
        EXPECT_TRUE(beyond_32_bits);
        EXPECT_TRUE(cyrillic && han && arabic) << "names in several scripts";
        if (layout == "uniform")
            EXPECT_EQ(points.size(), 2000u);
        else
            EXPECT_LT(points.size(), 1990u) << layout << ": some places share exact coordinates";
        double average = static_cast<double>(text.size()) / l.n;
        EXPECT_GT(average, 150) << "lines as long as a real gazetteer's";
        EXPECT_LT(average, 350);
    }
}

// What sets each layout apart, measured on 20,000 places: how many lie at a point that
// another place has too, how many share an identifier or a name carried by five places or
// more, how the identifiers run, how much of a 10-degree grid the places leave empty and how
// much the six fullest cells hold, and what placecheck says of the file.
TEST(Placegen, EachLayoutHasTheShapeItModels) {
    struct layout_case {
        std::string layout;
        int most_points;             // distinct coordinates at most
        double repeated_points[2];   // share of places at a point that another place has
        double repeated_ids[2];      // share of places whose identifier another place has
        double common_names_least;   // share of places whose name five or more places carry
        double ascending[2];         // share of places whose identifier exceeds the one before
        double empty_cells_least;    // share of the 648 cells of 10x10 degrees left empty
        double fullest_cells_least;  // share of the places in the six fullest cells
        int placecheck_status;       // 3 when only repeated identifiers are found
    };
    const layout_case cases[] = {
        {"uniform", 20000, {0, 0}, {0, 0}, 0, {0.45, 0.55}, 0, 0, 0},
        {"clustered", 19800, {0.02, 0.1}, {0, 0}, 0, {0.45, 0.55}, 0.5, 0.15, 0},
        // Cities and lines on continents: oceans and deserts empty, identifiers ascending in
        // sparse runs, a few common names, and coordinates entered twice.
        {"gazetteer", 19500, {0.05, 0.2}, {0, 0}, 0.05, {0.9, 0.99}, 0.7, 0.15, 0},
        // A few thousand points carried by every place, half of them under one identifier.
        {"duplicates", 3000, {0.99, 1}, {0.4, 0.6}, 0.9, {0.45, 0.55}, 0.5, 0.15, 3},
    };
    temp_dir dir;
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.layout);
        std::string path = placegen_file(dir, c.layout + ".tsv",
                                         {"--count", "20000", "--seed", "5", "--layout", c.layout});
        loaded_records l(path);
        ASSERT_EQ(l.n, 20000);
        std::map<std::pair<double, double>, int> points;
        std::map<int64_t, int> ids;
        std::map<std::string, int> names;
        std::map<std::pair<int, int>, int> cells;
        int ascending = 0;
        std::vector<int64_t> steps;
        for (int i = 0; i < l.n; ++i) {
            const record &r = l.rs[i];
            ++points[{r.lon, r.lat}];
            ++ids[r.osm_id];
            ++names[r.name];
            ++cells[{static_cast<int>(std::floor((r.lon + 180) / 10)),
                     static_cast<int>(std::floor((r.lat + 90) / 10))}];
            if (i && r.osm_id > l.rs[i - 1].osm_id) {
                ++ascending;
                steps.push_back(r.osm_id - l.rs[i - 1].osm_id);
            }
        }
        auto share_of_places = [&](const auto &counts, int least) {
            int places = 0;
            for (const auto &entry : counts)
                if (entry.second >= least) places += entry.second;
            return places / 20000.0;
        };
        EXPECT_LE(static_cast<int>(points.size()), c.most_points);
        double repeated_points = share_of_places(points, 2), repeated_ids = share_of_places(ids, 2);
        EXPECT_GE(repeated_points, c.repeated_points[0]);
        EXPECT_LE(repeated_points, c.repeated_points[1]);
        EXPECT_GE(repeated_ids, c.repeated_ids[0]);
        EXPECT_LE(repeated_ids, c.repeated_ids[1]);
        EXPECT_GE(share_of_places(names, 5), c.common_names_least);
        EXPECT_GE(ascending / 20000.0, c.ascending[0]);
        EXPECT_LE(ascending / 20000.0, c.ascending[1]);
        // Sparse: even the ascending neighbours are mostly more than one apart.
        std::sort(steps.begin(), steps.end());
        EXPECT_GT(steps[steps.size() / 2], 1);
        EXPECT_GE(1 - static_cast<double>(cells.size()) / 648, c.empty_cells_least);
        std::vector<int> fullest;
        for (const auto &entry : cells) fullest.push_back(entry.second);
        std::sort(fullest.rbegin(), fullest.rend());
        fullest.resize(std::min<size_t>(fullest.size(), 6));
        EXPECT_GE(std::accumulate(fullest.begin(), fullest.end(), 0) / 20000.0,
                  c.fullest_cells_least);

        run_result check = run_program(program_path("placecheck"), {path});
        EXPECT_EQ(check.status, c.placecheck_status) << check.out << check.err;
        if (c.placecheck_status == 3) {  // the summary names repeated identifiers alone
            std::string summary = check.out.substr(check.out.find(" records\n"));
            EXPECT_EQ(summary.find("\n  osm_id already on an earlier line: "), 8u) << summary;
            EXPECT_EQ(summary.find("\n  ", 10), std::string::npos) << summary;
        }
    }
}

TEST(Placegen, DuplicatesShareIdentifiersOfEarlierPlacesAndOthersAreUnique) {
    temp_dir dir;
    for (double share : {0.0, 0.3}) {
        loaded_records l(placegen_file(dir, "dup.tsv",
                                       {"--count", "3000", "--duplicates", std::to_string(share)}));
        ASSERT_EQ(l.n, 3000);
        std::set<int64_t> seen;
        int repeats = 0;
        for (int i = 0; i < l.n; ++i) repeats += !seen.insert(l.rs[i].osm_id).second;
        EXPECT_NEAR(repeats, share * 3000, 100) << share;
    }
}

TEST(Placegen, StandardOutputAndOutputFileHoldTheSameBytes) {
    temp_dir dir;
    std::vector<std::string> args = {"--count", "300", "--seed", "5"};
    std::string path = placegen_file(dir, "p.tsv", args);
    EXPECT_EQ(run_tool("placegen", args), slurp(path));
    EXPECT_EQ(run_tool("placegen", {"--count", "0"}), place_file_header);
}

TEST(Tools, SameSeedGivesTheSameOutputAndAnotherSeedAnother) {
    temp_dir dir;
    std::string places = placegen_file(dir, "p.tsv", {"--count", "500"});
    struct tool_case {
        std::string tool;
        std::vector<std::string> args;
    };
    const tool_case cases[] = {
        {"placegen", {"--count", "200"}},
        {"placegen", {"--count", "200", "--layout", "uniform", "--duplicates", "0.1"}},
        {"placegen", {"--count", "200", "--layout", "gazetteer"}},
        {"placegen", {"--count", "200", "--layout", "duplicates", "--duplicates", "0.1"}},
        {"idqueries", {"--places", places, "--count", "100"}},
        {"coordqueries", {"--count", "100"}},
        {"coordqueries", {"--count", "100", "--mode", "near", "--places", places}},
    };
    for (const tool_case &c : cases) {
        auto with_seed = [&](const char *seed) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--seed", seed});
            return run_tool(c.tool, args);
        };
        std::string first = with_seed("3");
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, with_seed("3")) << c.tool;
        EXPECT_NE(first, with_seed("4")) << c.tool;
    }
}

TEST(Idqueries, KeepsTheShareOfPresentIdentifiersShuffled) {
    temp_dir dir;
    std::string places = placegen_file(dir, "p.tsv", {"--count", "1000", "--duplicates", "0.1"});
    loaded_records l(places);
    ASSERT_EQ(l.n, 1000);
    std::set<int64_t> ids;
    for (int i = 0; i < l.n; ++i) ids.insert(l.rs[i].osm_id);

    std::string queries = dir.path() + "/q.txt";
    run_tool("idqueries",
             {"--places", places, "--count", "400", "--present", "0.75", "--output", queries});
    std::vector<std::string> lines = split_lines(slurp(queries));
    ASSERT_EQ(lines.size(), 400u);
    int present = 0, present_in_first_half = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t used = 0;
        int64_t id = std::stoll(lines[i], &used);
        ASSERT_EQ(used, lines[i].size()) << "one decimal per line: " << lines[i];
        bool in_file = ids.count(id) > 0;
        present += in_file;
        if (i < 200) present_in_first_half += in_file;
    }
    EXPECT_EQ(present, 300);
    EXPECT_GT(present_in_first_half, 100) << "present and absent queries are mixed";
    EXPECT_LT(present_in_first_half, 200);
}

TEST(Coordqueries, UniformQueriesFillTheBoxAndNearQueriesStayNearAPlace) {
    temp_dir dir;
    std::string places = placegen_file(dir, "p.tsv", {"--count", "200", "--layout", "uniform"});
    loaded_records l(places);
    ASSERT_EQ(l.n, 200);
    for (std::string mode : {"uniform", "near"}) {
        std::vector<std::string> lines = split_lines(
            run_tool("coordqueries", {"--count", "500", "--mode", mode, "--places", places}));
        ASSERT_EQ(lines.size(), 500u);
        double lowest_lon = 180, highest_lon = -180;
        for (const std::string &line : lines) {
            double lon, lat;
            char rest;
            ASSERT_EQ(sscanf(line.c_str(), "%lf %lf%c", &lon, &lat, &rest), 2) << line;
            ASSERT_TRUE(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90) << line;
            lowest_lon = std::min(lowest_lon, lon);
            highest_lon = std::max(highest_lon, lon);
            if (mode == "near") {
                bool close = false;
                for (int i = 0; i < l.n && !close; ++i)
                    close = std::fabs(l.rs[i].lon - lon) <= 0.0501 &&
                            std::fabs(l.rs[i].lat - lat) <= 0.0501;
                ASSERT_TRUE(close) << line;
            }
        }
        EXPECT_LT(lowest_lon, -170);
        EXPECT_GT(highest_lon, 170);
    }
}

// A GeoNames dump line from its 19 fields.
std::string dump_line(const std::vector<std::string> &fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
    return line + "\n";
}

const std::vector<std::string> copenhagen = {"2618425",    "Copenhagen",
                                             "Copenhagen", "Kobenhavn,København,Копенгаген",
                                             "55.67594",   "12.56553",
                                             "P",          "PPLC",
                                             "DK",         "",
                                             "17",         "101",
                                             "",           "",
                                             "1153615",    "",
                                             "14",         "Europe/Copenhagen",
                                             "2023-01-12"};

TEST(Geonames2places, MapsEachColumnAndLeavesTheUnsourcedOnesEmpty) {
    std::vector<std::string> buenos_aires = {"3435910",
                                             "Buenos Aires",
                                             "Buenos Aires",
                                             "",
                                             "-34.61315",
                                             "-58.37723",
                                             "P",
                                             "PPLC",
                                             "AR",
                                             "",
                                             "07",
                                             "",
                                             "",
                                             "",
                                             "13076300",
                                             "",
                                             "25",
                                             "America/Argentina/Buenos_Aires",
                                             "2023-01-12"};
    std::vector<std::string> no_codes = {"9999999999", "Ĉu Ne", "Cu Ne", "", "0", "-0.5", "P",
                                         "PPL",        "",      "",      "", "",  "",     "",
                                         "0",          "",      "",      "", ""};
    temp_dir dir;
    std::string dump = dir.write(
        "dump.txt", dump_line(copenhagen) + dump_line(buenos_aires) + dump_line(no_codes));
    std::string out = dir.path() + "/places.tsv";
    run_tool("geonames2places", {dump, "--output", out});
    EXPECT_EQ(run_tool("geonames2places", {dump}), slurp(out));
    EXPECT_NE(slurp(out).find("\t-58.37723\t-34.61315\t"), std::string::npos)
        << "coordinates are copied as written";

    loaded_records l(out);
    ASSERT_EQ(l.n, 3);
    const record &c = l.rs[0];
    EXPECT_STREQ(c.name, "Copenhagen");
    EXPECT_STREQ(c.alternative_names, "Kobenhavn,København,Копенгаген");
    EXPECT_EQ(c.osm_id, 2618425);
    EXPECT_STREQ(c.class_, "P");
    EXPECT_STREQ(c.type, "PPLC");
    EXPECT_DOUBLE_EQ(c.lon, 12.56553);
    EXPECT_DOUBLE_EQ(c.lat, 55.67594);
    EXPECT_STREQ(c.county, "101");
    EXPECT_STREQ(c.state, "17");
    EXPECT_STREQ(c.country_code, "DK");
    EXPECT_STREQ(c.display_name, "Copenhagen, 101, 17, DK");
    for (const char *empty :
         {c.osm_type, c.street, c.city, c.country, c.wikidata, c.wikipedia, c.housenumbers})
        EXPECT_STREQ(empty, "");
    EXPECT_EQ(c.place_rank, 0);
    EXPECT_EQ(c.importance, 0.0);
    EXPECT_EQ(c.west, 0.0);
    EXPECT_EQ(c.north, 0.0);

    const record &b = l.rs[1];
    EXPECT_DOUBLE_EQ(b.lon, -58.37723);
    EXPECT_DOUBLE_EQ(b.lat, -34.61315);
    EXPECT_STREQ(b.alternative_names, "");
    EXPECT_STREQ(b.county, "");
    EXPECT_STREQ(b.display_name, "Buenos Aires, 07, AR") << "empty codes are left out";

    const record &n = l.rs[2];
    EXPECT_EQ(n.osm_id, 9999999999);
    EXPECT_STREQ(n.name, "Ĉu Ne");
    EXPECT_STREQ(n.display_name, "Ĉu Ne");
    EXPECT_DOUBLE_EQ(n.lon, -0.5);
}

TEST(Geonames2places, RefusesAMalformedLineNamingFileAndLine) {
    std::vector<std::string> tab_in_name = copenhagen;
    tab_in_name[1] = "Copen\thagen";
    std::vector<std::string> too_few = copenhagen;
    too_few.pop_back();
    std::vector<std::string> bad_id = copenhagen;
    bad_id[0] = "26184x";
    std::vector<std::string> bad_lat = copenhagen;
    bad_lat[4] = "95.5";
    std::vector<std::string> bad_lon = copenhagen;
    bad_lon[5] = "east";
    struct bad_case {
        std::string line;
        std::string message;
    };
    const bad_case cases[] = {
        {dump_line(tab_in_name),
         "expected 19 tab-separated columns (geonameid, name, asciiname, "
         "alternatenames, latitude, longitude, ...), found 20"},
        {dump_line(too_few), "found 18"},
        {"\n", "found 1"},
        {dump_line(bad_id), "expected a geonameid (a whole number) in column 1, found '26184x'"},
        {dump_line(bad_lat),
         "expected a latitude (a decimal number from -90 to 90) in column 5, "
         "found '95.5'"},
        {dump_line(bad_lon), "in column 6, found 'east'"},
    };
    for (const bad_case &c : cases) {
        temp_dir dir;
        std::string dump = dir.write("dump.txt", dump_line(copenhagen) + c.line);
        run_result r =
            run_program(program_path("geonames2places"), {dump, "--output", dir.path() + "/out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("geonames2places: " + dump + ":2: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"dump.txt"});
    }
}

// How a case of the table below runs: the resource limit the tool starts under, and the signal
// sent to it once its output's temporary file appears in the folder.
struct run_limits {
    rlim_t memory = 0;     // bytes of address space, 0 for no limit
    rlim_t file_size = 0;  // bytes a file may grow to, 0 for no limit
    int signal = 0;
};

// Runs `program` with `args` in the folder `dir` under `limits`, its standard input empty. When
// a signal is to be sent, waits for a file other than those in `before` to appear in `dir`.
run_result run_in(const std::string &dir, const std::string &program,
                  const std::vector<std::string> &args, const run_limits &limits,
                  const std::vector<std::string> &before) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    process_setup setup;
    setup.dir = dir;
    setup.memory = limits.memory;
    setup.file_size = limits.file_size;
    if (limits.signal)
        setup.started = [&](pid_t pid) {
            for (int waited = 0; waited < 10000 && files_in(dir) == before; ++waited) usleep(1000);
            kill(pid, limits.signal);
        };
    return run_process(program, argv, "", setup);
}

// "@/" in `text` stands for the folder `dir`.
std::string in_folder(std::string text, const std::string &dir) {
    for (size_t at = 0; (at = text.find("@/", at)) != std::string::npos; at += dir.size() + 1)
        text.replace(at, 1, dir);
    return text;
}

TEST(Tools, EachCaseEndsWithItsStatusAndMessageAndLeavesNoPartialFile) {
    const run_limits little_memory = {48 << 20};
    const std::string long_name(255, 'n');  // the longest name a Linux file system takes
    struct tool_case {
        std::string tool;  // a built tool, or "scale/run"
        // Arguments; "@/" stands for the case's folder, and "--output @/out" is added when the
        // case names no --output of its own.
        std::vector<std::string> args;
        int status = 1;
        std::string message;  // part of standard error; empty: standard error stays empty
        run_limits limits = {};
        std::string made = "";                    // the one file the run adds to the folder
        std::vector<std::string> out_lacks = {};  // text that the made file must not hold
    };
    const tool_case cases[] = {
        // A wrong command line ends with status 2 (usage_status), a failure with the files 1.
        {"placegen", {"--count", "12x"}, 2, "--count expects a whole number from 0 to"},
        {"placegen", {"--count", "-5"}, 2, "found '-5'"},
        // Forms that some releases of CLI11 would read as numbers.
        {"placegen", {"--count", "0x10"}, 2, "--count expects a whole number from 0 to"},
        {"placegen", {"--count", "1_000"}, 2, "found '1_000'"},
        {"placegen", {"--count", "5", "--seed", "+7"}, 2, "--seed expects a whole number"},
        {"placegen", {"--count", "5", "--layout", "Uniform"}, 2, "--layout expects clustered or"},
        {"placegen", {"--count", "5", "-x"}, 2, "unknown option -x"},
        {"placegen", {"--count", "5", "extra"}, 2, "unexpected argument 'extra'"},
        {"placegen", {}, 2, "--count N is required"},
        {"placegen", {"--count", "5", "--duplicates", "1.5"}, 2, "--duplicates expects a fraction"},
        {"placegen", {"--count", "5", "--colour", "red"}, 2, "unknown option --colour"},
        {"placegen", {"--count"}, 2, "--count expects a value after it"},
        {"placegen", {"--count=", "--seed", "2"}, 2, "--count expects a whole number from 0 to"},
        {"placegen", {"--count=5", "--seed="}, 2, "--seed expects a whole number from 0 to"},
        {"placegen", {"--count", "5", "--count=6"}, 2, "option --count given twice"},
        {"idqueries",
         {"--places", "@/missing.tsv", "--count", "5"},
         1,
         "cannot open places file @/missing.tsv"},
        {"idqueries", {"--places", "@/p.tsv", "--count", "many"}, 2, "found 'many'"},
        {"idqueries",
         {"--places", "@/q.tsv", "--count", "5"},
         1,
         "@/q.tsv:1: expected the place-file header line"},
        {"coordqueries", {"--count", "1e3"}, 2, "found '1e3'"},
        {"coordqueries", {"--count", "5", "--mode", "near"}, 2, "--mode near needs --places"},
        {"coordqueries",
         {"--count", "5", "--mode", "near", "--places", "@/missing.tsv"},
         1,
         "@/missing.tsv"},
        {"geonames2places", {"@/missing.tsv"}, 1, "cannot open GeoNames dump @/missing.tsv"},
        {"geonames2places", {}, 2, "expected one INPUT file (usage: geonames2places INPUT"},
        {"geonames2places", {"@/dump.txt", "b"}, 2, "found a second argument 'b'"},
        // "--" ends the options: what follows is a file, whatever its name.
        {"geonames2places", {"--", "--output"}, 1, "cannot open GeoNames dump --output"},
        {"geonames2places", {"--output", "@/dump.tsv", "--", "@/dump.txt"}, 0, "", {}, "dump.tsv"},
        {"placegen", {"--count", "5", "--", "--seed"}, 2, "unexpected argument '--seed'"},

        // An empty --output names no file, here or anywhere.
        {"placegen", {"--count", "5", "--output", ""}, 2, "--output expects a file name, found ''"},
        // The output may not replace the input (whose bytes are checked below).
        {"idqueries",
         {"--places", "@/p.tsv", "--count", "5", "--output", "@/p.tsv"},
         2,
         "--output @/p.tsv is the input file @/p.tsv"},
        {"geonames2places",
         {"@/dump.txt", "--output", "@/dump.txt"},
         2,
         "--output @/dump.txt is the input file @/dump.txt"},
        // A name as long as a name may be leaves no room for a suffix.
        {"placegen", {"--count", "5", "--output", "@/" + long_name}, 0, "", {}, long_name},
        // A read that fails part-way (no memory for a line) is no end of the file.
        {"idqueries",
         {"--places", "@/long.tsv", "--count", "5", "--present", "0"},
         1,
         "cannot read places file @/long.tsv: Cannot allocate memory",
         little_memory},
        {"geonames2places",
         {"@/long_dump.txt"},
         1,
         "cannot read @/long_dump.txt: Cannot allocate memory",
         little_memory},
        {"idqueries",
         {"--places", "@/p.tsv", "--count", "1000000000"},
         1,
         "cannot hold 1000000000 queries in memory",
         little_memory},
        // --places is checked in uniform mode too; near mode skips places without numbers.
        {"coordqueries",
         {"--count", "5", "--places", "@/missing.tsv"},
         1,
         "cannot open places file @/missing.tsv"},
        {"coordqueries",
         {"--count", "50", "--mode", "near", "--places", "@/nan.tsv", "--output", "@/near.txt"},
         0,
         "",
         {},
         "near.txt",
         {"nan", "180.0"}},
        // A signal that ends the tool removes what it had written.
        {"placegen", {"--count", "10000000"}, 128 + SIGTERM, "", {0, 0, SIGTERM}},
        {"placegen", {"--count", "10000000"}, 128 + SIGQUIT, "", {0, 0, SIGQUIT}},
        {"placegen", {"--count", "10000000"}, 128 + SIGUSR1, "", {0, 0, SIGUSR1}},
        {"placegen", {"--count", "100000"}, 128 + SIGXFSZ, "", {0, 1 << 16}},
        // The scale run (the comparison's scaling mode) refuses what it cannot run with, before
        // it writes anything.
        {"scale/run", {PROGRAM_DIR, "--sizes", "0"}, 2, "--sizes takes counts of places from 1"},
        {"scale/run", {PROGRAM_DIR, "--sizes", "-3"}, 2, "not -3"},
        {"scale/run", {PROGRAM_DIR, "--queries", "0"}, 2, "--queries takes a whole number"},
        {"scale/run", {"@/bin"}, 2, "@/bin"},
    };
    const std::vector<std::string> nan_places = {
        place_line("A", "1", "nan", "1"), place_line("B", "2", "2", "-nan"),
        place_line("C", "3", "inf", "1"), place_line("D", "4", "5", "6")};
    for (const tool_case &c : cases) {
        if (c.limits.memory && sanitized_build) continue;  // needs terabytes
        temp_dir dir;
        std::string places = place_file({place_line("A", "1", "2", "3")});
        std::string dump = dump_line(copenhagen);
        dir.write("p.tsv", places);
        dir.write("q.tsv", "name\tlon\tlat\n");
        dir.write("nan.tsv", place_file(nan_places));
        dir.write("dump.txt", dump);
        std::string long_line = dir.write("long.tsv", places);
        std::filesystem::resize_file(long_line, places.size() + (64 << 20));  // zeros, sparse
        std::string long_dump = dir.write("long_dump.txt", dump);
        std::filesystem::resize_file(long_dump, dump.size() + (64 << 20));
        const std::vector<std::string> inputs = files_in(dir.path());

        bool is_script = c.tool == "scale/run";
        std::string program =
            is_script ? std::string(SOURCE_DIR) + "/scale/run" : program_path(c.tool);
        std::vector<std::string> args;
        for (const std::string &arg : c.args) args.push_back(in_folder(arg, dir.path()));
        bool names_output = std::find(args.begin(), args.end(), "--output") != args.end();
        if (!names_output && !is_script)
            args.insert(args.begin(), {"--output", dir.path() + "/out"});
        std::string what = c.tool;
        for (const std::string &arg : c.args) what += " " + arg;
        run_result r = run_in(dir.path(), program, args, c.limits, inputs);

        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "") << what;
        } else {
            if (!is_script) {
                EXPECT_EQ(r.err.rfind(c.tool + ": ", 0), 0u) << r.err;
            }
            EXPECT_NE(r.err.find(in_folder(c.message, dir.path())), std::string::npos)
                << what << ": " << r.err;
        }
        for (const std::string &text : c.out_lacks)
            EXPECT_EQ(slurp(dir.path() + "/" + c.made).find(text), std::string::npos) << what;
        std::vector<std::string> expected = inputs;
        if (!c.made.empty()) expected.push_back(c.made);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files_in(dir.path()), expected) << what << " left another file";
        EXPECT_EQ(slurp(dir.path() + "/p.tsv"), places) << what;
        EXPECT_EQ(slurp(dir.path() + "/dump.txt"), dump) << what;
    }
}

// Where --output lands: a symbolic link is written through to its target (which keeps its
// permissions, or is created when the link dangles), and a device or a pipe is written as it is.
TEST(Tools, OutputWritesThroughLinksAndKeepsTheReplacedFilesMode) {
    struct output_case {
        const char *title;
        // Made in the case's folder before the run, as {name, link target or "" for a file}.
        std::vector<std::pair<std::string, std::string>> made;
        std::string output;   // the --output argument, in the case's folder
        std::string written;  // the file that must then hold the output
        mode_t mode;          // its permissions afterwards
    };
    const mode_t fresh = 0666 & ~[] {
        mode_t mask = umask(0);
        umask(mask);
        return mask;
    }();
    const output_case cases[] = {
        {"a file keeps its mode", {{"p.tsv", ""}}, "p.tsv", "p.tsv", 0640},
        {"a link to a file in another folder",
         {{"sub/p.tsv", ""}, {"link", "sub/p.tsv"}},
         "link",
         "sub/p.tsv",
         0640},
        {"a chain of links, the last one absolute",
         {{"p.tsv", ""}, {"sub/last", "@/p.tsv"}, {"first", "sub/last"}},
         "first",
         "p.tsv",
         0640},
        {"a link whose target does not exist yet", {{"link", "new.tsv"}}, "link", "new.tsv", fresh},
    };
    const std::string expected = run_tool("placegen", {"--count", "1"});
    for (const output_case &c : cases) {
        temp_dir dir;
        std::filesystem::create_directory(dir.path() + "/sub");
        for (const auto &[name, to] : c.made) {
            std::string path = dir.path() + "/" + name;
            if (to.empty()) {
                dir.write(name, "old\n");
                ASSERT_EQ(chmod(path.c_str(), 0640), 0);
            } else {
                std::filesystem::create_symlink(in_folder(to, dir.path()), path);
            }
        }
        run_tool("placegen", {"--count", "1", "--output", dir.path() + "/" + c.output});
        const std::string written = dir.path() + "/" + c.written;
        EXPECT_EQ(slurp(written), expected) << c.title;
        struct stat st;
        ASSERT_EQ(stat(written.c_str(), &st), 0) << c.title;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.title;
        for (const auto &[name, to] : c.made) {
            if (!to.empty()) {
                EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/" + name)) << c.title;
            }
        }
        for (const std::string &folder : {dir.path(), dir.path() + "/sub"})
            for (const std::string &name : files_in(folder))
                EXPECT_NE(name.rfind(".tmp", 0), 0u) << c.title << ": " << name << " left";
    }
    // A pipe stays a pipe, and its reader gets the output.
    temp_dir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    run_result r =
        run_program("/bin/sh", {"-c", "cat \"$0\" & \"$1\" --count 1 --output \"$0\"; wait", fifo,
                                program_path("placegen")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(Tools, HelpDescribesEveryTool) {
    for (std::string tool : {"placegen", "geonames2places", "idqueries", "coordqueries"}) {
        run_result r = run_program(program_path(tool), {"--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: " + tool + " ", 0), 0u) << r.out;
        // The same layout whatever the release of CLI11.
        EXPECT_NE(r.out.find("\n\nOptions:\n  -h,--help              Print this help message and "
                             "exit\n  --version              Display"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\n  --output FILE          write to FILE"), std::string::npos)
            << r.out;
    }
}

TEST(Tools, VersionIsTheProjectsAndFlagsTakeAValueAfterAnEqualsSign) {
    for (std::string tool :
         {"placegen", "geonames2places", "idqueries", "coordqueries", "placecheck"}) {
        run_result r = run_program(program_path(tool), {"--version"});
        EXPECT_EQ(r.status, 0) << tool;
        EXPECT_EQ(r.out, tool + " " + PLACE_LOOKUP_VERSION + "\n");
    }
    EXPECT_EQ(run_tool("placegen", {"--count=40", "--seed=9", "--layout=uniform"}),
              run_tool("placegen", {"--count", "40", "--seed", "9", "--layout", "uniform"}));
}

TEST(BundledSample, LoadsAndItsQueriesFitIt) {
    const std::string sample = std::string(SOURCE_DIR) + "/sample/";
    loaded_records l(sample + "places.tsv");
    ASSERT_NE(l.rs, nullptr);
    EXPECT_GT(l.n, 1000);
    std::set<int64_t> ids;
    for (int i = 0; i < l.n; ++i) ids.insert(l.rs[i].osm_id);
    size_t present = 0;
    std::vector<std::string> id_lines = split_lines(slurp(sample + "id_queries.txt"));
    for (const std::string &line : id_lines) present += ids.count(std::stoll(line));
    EXPECT_GT(present, 0u);
    EXPECT_LT(present, id_lines.size()) << "some queried identifiers are absent";
    for (const std::string &line : split_lines(slurp(sample + "coord_queries.txt"))) {
        double lon, lat;
        EXPECT_EQ(sscanf(line.c_str(), "%lf %lf", &lon, &lat), 2) << line;
    }
}

}  // namespace
