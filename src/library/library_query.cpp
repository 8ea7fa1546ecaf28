// Parsing of the library's search text.
#include "library/library_query.h"

#include <chrono>
#include <limits>

#include "text/case_map.h"
#include "text/text.h"

namespace folidex {

namespace {

// One blank-separated part of the search text. `plainPrefix` is how many of its first
// characters stood outside quotes (a filter's name and operator must), `quoted` whether
// any quote was in it at all.
struct TPart {
  std::string text;
  size_t plainPrefix = 0;
  bool quoted = false;
  bool wild = false;  // '*' or '?' outside quotes
};

// Blanks outside quotes end a part; each quote toggles quoting and is dropped, so size>="10M"
// gives text size>=10M with plainPrefix 6. A part made only of "" is still kept, with empty text.
bool SplitParts(std::string_view s, std::vector<TPart>& parts, TQueryError& error) {
  TPart cur;
  bool inQuote = false, inPart = false, sawQuote = false;
  auto finish = [&] {
    if (inPart) parts.push_back(std::move(cur));
    cur = TPart{};
    inPart = sawQuote = false;
  };
  for (char c : s) {
    if (c == '"') {
      inQuote = !inQuote;
      inPart = true;
      cur.quoted = sawQuote = true;
      continue;
    }
    if (!inQuote && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      finish();
      continue;
    }
    inPart = true;
    if (!inQuote) {
      // Only characters before the first quote extend plainPrefix, so a name or operator after a
      // closed quote does not count as plain.
      if (!sawQuote) cur.plainPrefix = cur.text.size() + 1;
      if (c == '*' || c == '?') cur.wild = true;
    }
    cur.text.push_back(c);
  }
  // An unclosed quote fails the whole text rather than being closed at the end.
  if (inQuote) {
    error = {"SQueryOpenQuote", std::string(s)};
    return false;
  }
  finish();
  return true;
}

// "10M", "1.5G", "300", "2kb": bytes. False for anything else.
bool ParseSize(std::string_view v, int64_t& bytes) {
  // Digits before an optional point or comma form the number, later digits being scaled by 0.1,
  // 0.01, and so on: "1.5G" is 1.5 × 1024³ = 1610612736 bytes, and ".5k" is 512.
  size_t i = 0;
  double number = 0;
  bool digits = false;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
    number = number * 10 + (v[i++] - '0');
    digits = true;
  }
  if (i < v.size() && (v[i] == '.' || v[i] == ',')) {
    double scale = 0.1;
    for (++i; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, scale /= 10) {
      number += (v[i] - '0') * scale;
      digits = true;
    }
  }
  if (!digits) return false;
  std::string unit = AsciiLower(v.substr(i));
  double factor = 1;
  // A trailing b is dropped, so "kb" and "k" are the same unit and a bare "b" means bytes.
  if (!unit.empty() && unit.back() == 'b') unit.pop_back();
  if (unit == "k") factor = 1024.0;
  else if (unit == "m") factor = 1024.0 * 1024;
  else if (unit == "g") factor = 1024.0 * 1024 * 1024;
  else if (unit == "t") factor = 1024.0 * 1024 * 1024 * 1024;
  else if (!unit.empty()) return false;
  const double value = number * factor;
  // The cap stays below the int64 maximum (about 9.22e18) so the cast cannot overflow; any
  // fraction of a byte is truncated.
  if (value > 9.0e18) return false;
  bytes = static_cast<int64_t>(value);
  return true;
}

bool ParseDay(std::string_view v, int& y, unsigned& m, unsigned& d) {
  // Only the YYYY-MM-DD shape is checked here; an impossible day such as 2023-02-30 is rejected
  // later by PackedDosDay.
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (v[i] < '0' || v[i] > '9') return false;
  y = std::stoi(std::string(v.substr(0, 4)));
  m = static_cast<unsigned>(std::stoi(std::string(v.substr(5, 2))));
  d = static_cast<unsigned>(std::stoi(std::string(v.substr(8, 2))));
  return true;
}

// The day after y-m-d.
void NextDay(int& y, unsigned& m, unsigned& d) {
  using namespace std::chrono;
  // Day arithmetic on sys_days rolls months and years over: 2023-12-31 becomes 2024-01-01.
  const year_month_day next{sys_days{year{y} / month{m} / day{d}} + days{1}};
  y = int(next.year());
  m = unsigned(next.month());
  d = unsigned(next.day());
}

enum class TOp { kLess, kLessEq, kGreater, kGreaterEq, kEqual };

// "size>=10M" → name "size", op, value "10M" when the part starts with name and an
// operator outside quotes.
bool TakeComparison(const TPart& p, std::string_view name, TOp& op, std::string& value) {
  // The name and the operator character must both lie in the plain prefix. A word like "sizeable"
  // fails the operator test and falls through to the other checks.
  if (p.plainPrefix <= name.size() || AsciiLower(p.text.substr(0, name.size())) != name) return false;
  size_t i = name.size();
  const char c = p.text[i];
  // The "=" of "<=" or ">=" must also be outside quotes; the value starts after one or two
  // operator characters.
  const bool eq = i + 1 < p.plainPrefix && p.text[i + 1] == '=';
  if (c == '<') op = eq ? TOp::kLessEq : TOp::kLess;
  else if (c == '>') op = eq ? TOp::kGreaterEq : TOp::kGreater;
  else if (c == '=') op = TOp::kEqual;
  else return false;
  value = p.text.substr(i + ((c != '=' && eq) ? 2 : 1));
  return true;
}

bool TakePrefix(const TPart& p, std::string_view name, std::string& value) {
  // Only the name (e.g. "ext:") must be unquoted, so in:"My Disks" gives the value My Disks.
  if (p.plainPrefix < name.size() || AsciiLower(p.text.substr(0, name.size())) != name) return false;
  value = p.text.substr(name.size());
  return true;
}

// Turns op into inclusive bounds and intersects them with any already set: size<10 sets hi to 9,
// and size>1M size>2M leaves lo at 2M+1.
void Narrow(std::optional<int64_t>& lo, std::optional<int64_t>& hi, TOp op, int64_t v) {
  auto raise = [&](int64_t x) { lo = lo ? std::max(*lo, x) : x; };
  auto lower = [&](int64_t x) { hi = hi ? std::min(*hi, x) : x; };
  switch (op) {
    case TOp::kLess: lower(v - 1); break;
    case TOp::kLessEq: lower(v); break;
    case TOp::kGreater: raise(v + 1); break;
    case TOp::kGreaterEq: raise(v); break;
    case TOp::kEqual: raise(v); lower(v); break;
  }
}

}  // namespace

std::optional<uint32_t> PackedDosDay(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!ymd.ok() || year < 1980 || year > 2107) return std::nullopt;
  // The time part is zero, so this is midnight. Seven bits of year offset limit years to
  // 1980..2107: 2024-03-05 gives (44<<25)|(3<<21)|(5<<16).
  return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16);
}

bool ParseLibraryQuery(std::string_view text, TLibraryQuery& query, TQueryError& error) {
  // Each part is tried as size, date, ext: and in:, in that order, and otherwise becomes a word or
  // wildcard.
  query = TLibraryQuery{};
  std::vector<TPart> parts;
  if (!SplitParts(text, parts, error)) return false;
  for (const TPart& p : parts) {
    TOp op;
    std::string value;
    if (TakeComparison(p, "size", op, value)) {
      int64_t bytes = 0;
      if (!ParseSize(value, bytes)) {
        error = {"SQueryBadSize", p.text};
        return false;
      }
      Narrow(query.MinSize, query.MaxSize, op, bytes);
      continue;
    }
    if (TakeComparison(p, "date", op, value)) {
      int y = 0;
      unsigned m = 0, d = 0;
      std::optional<uint32_t> start;
      if (ParseDay(value, y, m, d)) start = PackedDosDay(y, m, d);
      if (!start) {
        error = {"SQueryBadDate", p.text};
        return false;
      }
      NextDay(y, m, d);
      // The end of the day: the next midnight, or past every DOS date after 2107-12-31.
      const int64_t end = PackedDosDay(y, m, d).value_or(std::numeric_limits<uint32_t>::max());
      std::optional<int64_t> lo, hi;
      if (query.DateFrom) lo = int64_t(*query.DateFrom);
      // DateBefore is exclusive, so it becomes an inclusive hi for Narrow and is turned back at
      // the end: date=2024-03-05 yields DateFrom at that midnight and DateBefore at 2024-03-06's.
      if (query.DateBefore) hi = int64_t(*query.DateBefore) - 1;
      // A day is the range [start, end): "<" is before its start, ">" from its end.
      switch (op) {
        case TOp::kLess: Narrow(lo, hi, TOp::kLess, *start); break;
        case TOp::kLessEq: Narrow(lo, hi, TOp::kLess, end); break;
        case TOp::kGreater: Narrow(lo, hi, TOp::kGreaterEq, end); break;
        case TOp::kGreaterEq: Narrow(lo, hi, TOp::kGreaterEq, *start); break;
        case TOp::kEqual:
          Narrow(lo, hi, TOp::kGreaterEq, *start);
          Narrow(lo, hi, TOp::kLess, end);
          break;
      }
      // Bounds are clamped at 0 before narrowing to 32 bits.
      if (lo) query.DateFrom = uint32_t(std::max<int64_t>(*lo, 0));
      if (hi) query.DateBefore = uint32_t(std::max<int64_t>(*hi + 1, 0));
      continue;
    }
    if (TakePrefix(p, "ext:", value)) {
      // A leading dot is dropped, so ext:.mp3 and ext:mp3 match alike, while "ext:." is left with
      // no value.
      if (!value.empty() && value.front() == '.') value.erase(0, 1);
      if (value.empty()) {
        error = {"SQueryNoValue", p.text};
        return false;
      }
      query.Extensions.push_back(Utf8Lower(value));
      continue;
    }
    if (TakePrefix(p, "in:", value)) {
      if (value.empty()) {
        error = {"SQueryNoValue", p.text};
        return false;
      }
      query.Headlines.push_back(Utf8Lower(value));
      continue;
    }
    if (p.text.empty()) continue;  // "" alone asks for nothing
    // Only '*' or '?' outside quotes make a wildcard, so a quoted "*" is searched as a plain word.
    if (p.wild)
      query.Wildcards.push_back(Utf8Lower(p.text));
    else
      query.Words.push_back(Utf8Lower(p.text));
  }
  // Text whose parts set no condition, such as one holding only blanks or "", is reported whole.
  if (!query.HasConditions()) {
    error = {"SQueryEmpty", std::string(text)};
    return false;
  }
  return true;
}

}  // namespace folidex
