// Syllable tables per script; names are syllables strung together, capitalised where the
// script has capitals (the initial tables are already capitalised, so no case mapping of
// UTF-8 is needed).
#include "place_text.h"

#include <iterator>

namespace {

// Points at a table with static storage and owns nothing, so it is cheap to copy by value.
// Carrying the count beside the pointer lets tables of different lengths fill the same field of
// script_text.
struct word_list {
    const char *const *words;
    uint64_t count;
};

// Taking the array by reference makes the compiler deduce N, so the count follows the table when
// entries are added or removed. A plain pointer does not compile here, which rules out a list of
// unknown length.
template <size_t N>
constexpr word_list list(const char *const (&words)[N]) {
    return {words, N};
}

const char *const latin_initial[] = {"Ber", "Bra", "Ca",  "Dor", "Fel", "Gar", "Han", "Kir", "Lan",
                                     "Mar", "Nor", "Os",  "Pol", "Ran", "Sal", "Tor", "Vil", "Wes",
                                     "Zel", "Ar",  "En",  "Hol", "Mon", "San", "Ro",  "Le",  "Ga",
                                     "Ki",  "Bo",  "Tre", "Al",  "Ja",  "Ko",  "Pe",  "Vé",  "Ös"};
// These follow an initial syllable, so they stay in lower case. Adding, removing or reordering
// entries changes the text that a given seed produces.
const char *const latin_more[] = {
    "ba",    "ber",  "bro", "ca",   "dor", "fel",   "gar",  "na",   "ri",   "lo", "ven", "sa",
    "stein", "burg", "dal", "ford", "ton", "ville", "heim", "wick", "mont", "ná", "dø",  "brå",
    "vé",    "mü",   "ña",  "ço",   "łów", "ső",    "ša",   "že",   "ije",  "ec", "ów",  "ga",
    "de",    "ro",   "ta",  "li",   "no",  "ka",    "ra",   "ssa",  "chen", "au", "ës"};
const char *const cyrillic_initial[] = {"Бе", "Во", "Ка", "Ми", "Но",  "Пе",  "Ро", "Са",
                                        "Ти", "Ча", "Ял", "Ки", "Хар", "Оде", "Ли", "Жи"};
const char *const cyrillic_more[] = {"ров",  "ск",  "град", "но",  "во",  "ка", "ин", "ель",
                                     "бург", "ань", "ев",   "ица", "ово", "ая", "ий", "ец"};
const char *const greek_initial[] = {"Αθ", "Κα", "Πε", "Θε", "Λα", "Μυ", "Σπ", "Χα", "Ηρ", "Βό"};
const char *const greek_more[] = {"ρα", "νη", "ος", "ιο", "λη", "κο", "πο", "ίτσα", "λος", "ακι"};
// A script without capitals needs no separate initial table: this one serves as both `initial` and
// `more` in scripts[]. The same holds for the Han, Devanagari, Hangul, Hebrew and Thai tables
// below.
const char *const arabic_words[] = {"ال", "مد", "ين", "ة", "قا", "هر", "ر",  "بي",
                                    "سل", "ام", "كر", "ب", "لا", "طن", "دي", "نة"};
const char *const han_words[] = {"京", "山", "河", "海", "東", "西", "南", "北", "新", "城", "田",
                                 "川", "湖", "州", "平", "安", "口", "中", "大", "津", "江", "野"};
const char *const devanagari_words[] = {"रा",  "म",  "पु",  "र",  "नग", "गा", "ंव",  "दि",
                                        "ल्ली", "वा", "का", "शी", "प्र", "या", "गढ़", "बाद"};
const char *const hangul_words[] = {"서", "울", "부", "산", "대", "구", "인", "천",
                                    "광", "주", "전", "수", "원", "성", "남", "포"};
const char *const hebrew_words[] = {"ירו", "של", "ים", "תל", "אב",  "יב",  "חי",
                                    "פה",  "נת", "ני", "ה",  "באר", "שבע", "גן"};
const char *const thai_words[] = {"กรุง", "เทพ", "เชียง", "ใหม่", "ภู",   "เก็ต",
                                  "นคร", "ราช", "สีมา",  "ขอน", "แก่น", "บุรี"};

// Everything that differs between writing systems is data here, so the append functions share one
// code path. The exceptions are the second words of append_name and the paired street words of
// Latin.
struct script_text {
    word_list initial;  // first syllable (capitalised where the script has capitals)
    word_list more;     // later syllables
    // Both bounds are inclusive, and the maximum must not be below the minimum.
    int min_syllables;
    int max_syllables;
    word_list street_prefix;  // a street is prefix + name + suffix
    word_list street_suffix;
    word_list region_prefix;
    word_list region_suffix;
    word_list languages;
    // Used by pick_script as a slice of a roll out of 100, so the weights of all scripts have to
    // add up to 100.
    int weight;  // share of the world's place names, roughly, in percent
};

// Stands for "no such word" in a script's row. It has one entry rather than none, because pick()
// needs a count of at least 1 to have something to index.
const char *const none[] = {""};
// Latin street prefixes and suffixes pair up by position: a "Rue" street has no "Street".
const char *const latin_street_prefix[] = {"",     "",       "",     "",       "",
                                           "Rue ", "Calle ", "Via ", "ulica ", "Rua "};
const char *const latin_street_suffix[] = {" Street", "straße", "vej", " Road", "gatan",
                                           "",        "",       "",    "",      ""};
// Checks the lengths only. Whether each prefix stands opposite its right suffix is up to whoever
// edits the two tables, since append_street uses one index for both.
static_assert(std::size(latin_street_prefix) == std::size(latin_street_suffix));
const char *const latin_region_suffix[] = {" County", " District", "kreis", " Province", " län"};
const char *const cyrillic_street_prefix[] = {"улица ", "проспект ", ""};
const char *const cyrillic_street_suffix[] = {"", "", " улица"};
const char *const cyrillic_region_suffix[] = {" район", " область", "ский район"};
const char *const greek_street_prefix[] = {"Οδός "};
const char *const greek_region_prefix[] = {"Νομός ", "Δήμος "};
const char *const arabic_street_prefix[] = {"شارع "};
const char *const arabic_region_prefix[] = {"محافظة ", "ولاية "};
const char *const han_street_suffix[] = {"路", "街", "通り"};
const char *const han_region_suffix[] = {"区", "県", "省", "市"};
const char *const devanagari_street_suffix[] = {" मार्ग", " रोड"};
const char *const devanagari_region_suffix[] = {" ज़िला", " तहसील"};
const char *const hangul_street_suffix[] = {"로", "길"};
const char *const hangul_region_suffix[] = {"군", "구", "도"};
const char *const hebrew_street_prefix[] = {"רחוב ", "שדרות "};
const char *const hebrew_region_prefix[] = {"מחוז "};
const char *const thai_street_prefix[] = {"ถนน", "ซอย"};
const char *const thai_region_prefix[] = {"จังหวัด", "อำเภอ"};

const char *const latin_languages[] = {"en", "de", "fr", "es", "it", "pl", "sv", "pt", "nl"};
const char *const cyrillic_languages[] = {"ru", "uk", "bg", "sr"};
const char *const greek_languages[] = {"el"};
const char *const arabic_languages[] = {"ar", "fa"};
const char *const han_languages[] = {"zh", "ja"};
const char *const devanagari_languages[] = {"hi", "ne", "mr"};
const char *const hangul_languages[] = {"ko"};
const char *const hebrew_languages[] = {"he"};
const char *const thai_languages[] = {"th"};

// Indexed directly by script_id, so the rows must stay in the order of that enum. A missing row
// would still compile and leave null lists with a count of 0. The weights are 52 + 12 + 3 + 8 + 11
// + 5 + 4 + 2 + 3 = 100.
const script_text scripts[script_count] = {
    {list(latin_initial), list(latin_more), 2, 4, list(latin_street_prefix),
     list(latin_street_suffix), list(none), list(latin_region_suffix), list(latin_languages), 52},
    {list(cyrillic_initial), list(cyrillic_more), 2, 4, list(cyrillic_street_prefix),
     list(cyrillic_street_suffix), list(none), list(cyrillic_region_suffix),
     list(cyrillic_languages), 12},
    {list(greek_initial), list(greek_more), 2, 4, list(greek_street_prefix), list(none),
     list(greek_region_prefix), list(none), list(greek_languages), 3},
    {list(arabic_words), list(arabic_words), 2, 4, list(arabic_street_prefix), list(none),
     list(arabic_region_prefix), list(none), list(arabic_languages), 8},
    {list(han_words), list(han_words), 2, 3, list(none), list(han_street_suffix), list(none),
     list(han_region_suffix), list(han_languages), 11},
    {list(devanagari_words), list(devanagari_words), 2, 4, list(none),
     list(devanagari_street_suffix), list(none), list(devanagari_region_suffix),
     list(devanagari_languages), 5},
    {list(hangul_words), list(hangul_words), 2, 3, list(none), list(hangul_street_suffix),
     list(none), list(hangul_region_suffix), list(hangul_languages), 4},
    {list(hebrew_words), list(hebrew_words), 2, 3, list(hebrew_street_prefix), list(none),
     list(hebrew_region_prefix), list(none), list(hebrew_languages), 2},
    {list(thai_words), list(thai_words), 2, 4, list(thai_street_prefix), list(none),
     list(thai_region_prefix), list(none), list(thai_languages), 3},
};

// The list must not be empty. The result points into a static table, so callers may keep it
// without copying.
const char *pick(random_state &r, word_list l) { return l.words[next_below(r, l.count)]; }

// Words that make a second word of a name ("Nord", "Nuevo", ...), only for Latin script.
const char *const latin_second_word[] = {" Nord",  " Sur",  "-sur-Mer", " am See", " Nuevo",
                                         " Górny", " Mare", " Hill",    " Vale",   " Kirche"};

// Appends one word without a space before or after it; callers add their own separators. Syllables
// are drawn independently, so the same one can come twice in a row.
void append_word(std::string &out, random_state &r, const script_text &s, int min_syllables,
                 int max_syllables) {
    // The + 1 makes the maximum reachable: for 2 to 4 syllables the draw is below 3, so it gives
    // 0, 1 or 2 and the word gets 2, 3 or 4.
    int syllables = min_syllables +
                    static_cast<int>(next_below(r, uint64_t(max_syllables - min_syllables + 1)));
    out += pick(r, s.initial);
    // Starts at 1 because the initial syllable already counts as the first.
    for (int i = 1; i < syllables; ++i) out += pick(r, s.more);
}

}  // namespace

// Walks the rows, taking each weight off the roll until it goes negative. A roll of 51 becomes -1
// at the first row and gives latin; a roll of 60 leaves 8 after latin, then -4 after cyrillic, and
// gives cyrillic.
script_id pick_script(random_state &r) {
    int roll = static_cast<int>(next_below(r, 100));
    for (int s = 0; s < script_count; ++s) {
        roll -= scripts[s].weight;
        if (roll < 0) return static_cast<script_id>(s);
    }
    // Reached only if the weights add up to less than 100; the uncovered rolls then go to latin.
    return latin;
}

// Appends to whatever `out` holds, so a caller can build a whole line in one string.
void append_name(std::string &out, random_state &r, script_id script) {
    const script_text &s = scripts[script];
    append_word(out, r, s, s.min_syllables, s.max_syllables);
    // One roll decides both kinds of second word. For latin, 0 adds a fixed word and 1 a second
    // made-up word, so about one name in five has two parts. Other scripts react to 1 only, and
    // han, hangul and thai, whose names are kept in one piece here, to neither. The order of draws
    // is part of the output: moving one changes the text that follows for the same seed.
    uint64_t roll = next_below(r, 10);
    if (script == latin && roll == 0) {
        // These words bring their own leading space or hyphen, so none is added here.
        out += latin_second_word[next_below(r, std::size(latin_second_word))];
    } else if (roll == 1 && script != han && script != hangul && script != thai) {
        out += ' ';
        append_word(out, r, s, s.min_syllables, s.max_syllables);
    }
}

void append_street(std::string &out, random_state &r, script_id script) {
    const script_text &s = scripts[script];
    // Kept for the suffix as well, because in Latin the two tables pair up by position.
    uint64_t form = next_below(r, s.street_prefix.count);
    out += s.street_prefix.words[form];
    append_word(out, r, s, s.min_syllables, s.max_syllables);
    // With form 0 a Latin street gets no prefix and " Street"; with form 5 it gets "Rue " and no
    // suffix. Other scripts draw the suffix separately, since their tables may differ in length,
    // as Greek's one prefix could not index a longer suffix list.
    out += script == latin ? latin_street_suffix[form] : pick(r, s.street_suffix);
}

// Prefix and suffix are drawn independently. In each row of scripts[] at least one of the two
// lists is `none`, so a region gets its area word on one side only.
void append_region(std::string &out, random_state &r, script_id script) {
    const script_text &s = scripts[script];
    out += pick(r, s.region_prefix);
    append_word(out, r, s, 1, 2);  // the area word makes up the rest
    out += pick(r, s.region_suffix);
}

// Returns a static string that the caller must not free. Scripts with a single language, such as
// greek, always give the same code.
const char *pick_language(random_state &r, script_id script) {
    return pick(r, scripts[script].languages);
}
