#pragma once
// The Date header as Unix seconds, read by its own rules: GMime misreads a zone written
// straight after the time ("00:01+0000" loses the minute) and refuses years before 1970.
#include <cstdint>
#include <optional>
#include <string_view>

namespace mail {

// An RFC 5322 date, obsolete forms included: an optional day name, day, month name,
// year (two or three digits in the old forms), hour:minute[:second] and a zone (+hhmm,
// -hhmm, a zone name, or none, which counts as UTC, as does a zone that cannot be read or
// lies a day or more away), comments anywhere. Seconds before 1970 are negative. nullopt
// for anything else, or a day or hour out of range.
std::optional<std::int64_t> read_date(std::string_view text);

}  // namespace mail
