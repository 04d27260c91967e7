/*
 * Reads a date header by cutting it into words and taking them by position: an optional day name,
 * then day, month, year, time and zone. Each word has a helper that checks and converts it, and
 * read_date adds the results up as days times 86400 plus the time minus the zone's offset. A bad
 * word ends the read with nullopt, except in the zone, where it leaves the offset at 0.
 */
#include "mail/date.hpp"

#include <array>
#include <string>
#include <vector>

namespace mail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Empty text fails, so a caller that passes this test has at least one character to work on.
bool all_of(std::string_view s, bool (*test)(char)) {
    if (s.empty()) return false;
    for (char c : s)
        if (!test(c)) return false;
    return true;
}

// Checks neither digits nor overflow: callers test for digits first and pass four at most.
std::int64_t number(std::string_view digits) {
    std::int64_t n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// Words between blanks and commas, comments left out, and a zone written straight
// after the time ("00:01+0000") split off as a word of its own.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    auto end_word = [&] {
        // A moved-from string has no promised content, so the clear below is needed before the
        // word is used again. Empty words are dropped, which lets ", " count as one break.
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (depth > 0) {
            // A backslash hides the next character, so "\)" does not close the comment. Depth
            // counts nested comments, and one left open swallows the rest of the text.
            if (c == '\\') ++i;
            else if (c == '(') ++depth;
            else if (c == ')') --depth;
            continue;
        }
        if (c == '(') {
            end_word();
            depth = 1;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
            end_word();
        } else if ((c == '+' || c == '-') && word.find(':') != std::string::npos) {
            end_word();
            word.push_back(c);
        } else {
            word.push_back(c);
        }
    }
    end_word();
    return words;
}

// Only the first three letters are compared, so "Sept" and "September" both give 9. The answer 0
// means no month.
int month_of(std::string_view word) {
    static constexpr std::array<const char*, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() < 3 || !all_of(word, is_alpha)) return 0;
    for (size_t m = 0; m < kMonths.size(); ++m)
        if (lower(word[0]) == kMonths[m][0] && lower(word[1]) == kMonths[m][1] && lower(word[2]) == kMonths[m][2])
            return static_cast<int>(m) + 1;
    return 0;
}

bool is_day_name(std::string_view word) {
    static constexpr std::array<const char*, 7> kDays{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    if (word.size() < 3 || !all_of(word, is_alpha)) return false;
    for (const char* d : kDays)
        if (lower(word[0]) == d[0] && lower(word[1]) == d[1] && lower(word[2]) == d[2]) return true;
    return false;
}

int days_in_month(std::int64_t year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when 400 divides them: 2000 has a 29 February, 1900 has not. The
    // month must be 1 to 12, as it indexes the table.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day at the very end: January and February
    // belong to the year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates toward zero, so the 399 makes it round down for negative years: -1 falls
    // in era -1, and yoe stays within 0 to 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// hh:mm or hh:mm:ss in seconds of the day.
std::optional<std::int64_t> time_of(std::string_view word) {
    std::int64_t parts[3] = {0, 0, 0};
    int n = 0;
    size_t start = 0;
    // Runs one step past the end, so the last part is closed the same way a colon closes the
    // others.
    for (size_t i = 0; i <= word.size(); ++i) {
        if (i < word.size() && word[i] != ':') continue;
        std::string_view part = word.substr(start, i - start);
        if (n == 3 || part.empty() || part.size() > 2 || !all_of(part, is_digit)) return std::nullopt;
        parts[n++] = number(part);
        start = i + 1;
    }
    // Second 60 is let in for a leap second: "23:59:60" gives 86400, the first second of the next
    // day.
    if (n < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return std::nullopt;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// The zone's offset east of UTC in seconds; names other than the US ones count as UTC.
std::optional<std::int64_t> zone_of(std::string_view word) {
    if ((word[0] == '+' || word[0] == '-') && word.size() >= 5) {
        std::string digits;
        for (char c : word.substr(1))
            if (c != ':') digits.push_back(c);
        // Exactly four digits must remain once colons are gone: "+05:30" becomes "0530" and gives
        // 19800, while "+5:30" is refused.
        if (digits.size() != 4 || !all_of(digits, is_digit)) return std::nullopt;
        std::int64_t hours = number(std::string_view(digits).substr(0, 2));
        std::int64_t minutes = number(std::string_view(digits).substr(2));
        if (hours > 23 || minutes > 59) return std::nullopt;
        std::int64_t offset = hours * 3600 + minutes * 60;
        return word[0] == '-' ? -offset : offset;
    }
    if (!all_of(word, is_alpha)) return std::nullopt;
    std::string name;
    for (char c : word) name.push_back(lower(c));
    static const std::array<std::pair<const char*, int>, 8> kUs{
        {{"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}}};
    for (auto& [zone, hours] : kUs)
        if (name == zone) return hours * 3600;
    // Any other alphabetic word, "GMT" and "CET" alike, gives 0.
    return 0;
}

}  // namespace

std::optional<std::int64_t> read_date(std::string_view text) {
    std::vector<std::string> words = words_of(text);
    size_t at = 0;
    // The day name is skipped without being compared with the date.
    if (at < words.size() && is_day_name(words[at])) ++at;
    // Day, month, year and time are required, so the indexes up to at + 3 are valid from here on.
    if (words.size() < at + 4) return std::nullopt;
    const std::string& day_word = words[at];
    const std::string& year_word = words[at + 2];
    int month = month_of(words[at + 1]);
    if (day_word.size() > 2 || !all_of(day_word, is_digit) || !month) return std::nullopt;
    if (year_word.size() < 2 || year_word.size() > 4 || !all_of(year_word, is_digit)) return std::nullopt;
    std::int64_t year = number(year_word);
    // Two digits pivot at 50: "49" is 2049 and "50" is 1950. Three digits count from 1900, so
    // "103" is 2003.
    if (year_word.size() == 2) year += year < 50 ? 2000 : 1900;
    else if (year_word.size() == 3) year += 1900;
    std::int64_t day = number(day_word);
    if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
    auto time = time_of(words[at + 3]);
    if (!time) return std::nullopt;
    // A zone that cannot be read ("+530", "+9959") counts as UTC: the time as written rather
    // than one shifted by a guess.
    std::int64_t offset = 0;
    if (words.size() > at + 4)
        if (auto zone = zone_of(words[at + 4])) offset = *zone;
    // The offset lies east of UTC, so it is subtracted: 1 Jan 1970 01:00 +0100 gives 0 + 3600 -
    // 3600 = 0.
    return days_from_civil(year, month, static_cast<int>(day)) * 86400 + *time - offset;
}

}  // namespace mail
