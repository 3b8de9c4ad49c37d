/*
 * Keeps a moment as UTC milliseconds plus an offset in minutes, and turns it into calendar fields
 * and text. Encode subtracts the offset to reach UTC; the field getters add it back through
 * LocalDays and LocalTimeOfDay. Now asks the installed clock, or the system when none is set, and
 * that clock is shared state behind a mutex. FormatDateTime scans a pattern from left to right and
 * writes the fields it names; DateTimeToXsd joins its result with FormatUtcOffset.
 */
#include "platform/vcl/kroVclDateTime.h"

#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

using namespace std::chrono;

namespace {

std::shared_mutex gClockMutex;
std::function<TDateTime()> gClock;

const char* const kShortMonths[12] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                      "jul", "ago", "set", "out", "nov", "dez"};
const char* const kLongMonths[12] = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                                     "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
const char* const kShortDays[7] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
const char* const kLongDays[7] = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                  "quinta-feira", "sexta-feira",   "sábado"};

std::string Two(int v) { return PadLeft(IntToStr(v), 2); }

}  // namespace

bool TDateTime::IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // ok() knows month lengths and leap years: 2024-02-29 passes and 2023-02-29 does not.
  return year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))}
      .ok();
}

TDateTime TDateTime::Encode(int year, int month, int day, int hour, int minute, int second, int millisecond,
                            minutes offset) {
  // Second 60 is refused, so a leap second cannot be encoded.
  if (!IsValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || millisecond < 0 || millisecond > 999)
    throw EConvertError("Invalid argument to date encode");
  sys_days d = year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
  auto local = time_point_cast<milliseconds>(d) + hours(hour) + minutes(minute) + seconds(second) +
               milliseconds(millisecond);
  // Local time minus the offset is UTC: 12:00 at -180 minutes is stored as 15:00 UTC, and the
  // getters add -180 to show 12:00 again.
  return TDateTime(local - offset, offset);
}

// floor rounds towards the past, which matters before 1970: 1970-01-01 01:00 UTC at -180 minutes
// lies two hours before the epoch, so the day is 1969-12-31 and LocalTimeOfDay gives 22:00.
// Rounding towards zero would give the wrong day and a negative time.
sys_days TDateTime::LocalDays() const { return floor<days>(FUtc + FOffset); }

milliseconds TDateTime::LocalTimeOfDay() const { return (FUtc + FOffset) - LocalDays(); }

int TDateTime::Year() const { return static_cast<int>(year_month_day(LocalDays()).year()); }
int TDateTime::Month() const {
  return static_cast<int>(static_cast<unsigned>(year_month_day(LocalDays()).month()));
}
int TDateTime::Day() const {
  return static_cast<int>(static_cast<unsigned>(year_month_day(LocalDays()).day()));
}
int TDateTime::Hour() const { return static_cast<int>(duration_cast<hours>(LocalTimeOfDay()).count()); }
int TDateTime::Minute() const {
  return static_cast<int>(duration_cast<minutes>(LocalTimeOfDay()).count() % 60);
}
int TDateTime::Second() const {
  return static_cast<int>(duration_cast<seconds>(LocalTimeOfDay()).count() % 60);
}
int TDateTime::MilliSecond() const { return static_cast<int>(LocalTimeOfDay().count() % 1000); }
// c_encoding counts Sunday as 0, hence the +1. The day-name tables start at Sunday and are read
// with DayOfWeek() - 1.
int TDateTime::DayOfWeek() const { return static_cast<int>(weekday(LocalDays()).c_encoding()) + 1; }

minutes LocalUtcOffset(TDateTime::TimePoint at) {
  std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(at));
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // tm_gmtoff is in seconds east of UTC and includes daylight saving in force at that instant; a
  // part of a minute is dropped.
  return duration_cast<minutes>(seconds(tm.tm_gmtoff));
}

TDateTime Now() {
  std::function<TDateTime()> clock;
  {
    std::shared_lock lock(gClockMutex);
    // The copy keeps the callable alive and unchanged even if another thread replaces gClock while
    // it runs. An empty function means that no clock is installed.
    clock = gClock;
  }
  // Called outside the lock: a clock may itself call SetClock.
  if (clock) return clock();
  auto now = time_point_cast<milliseconds>(system_clock::now());
  return TDateTime(now, LocalUtcOffset(now));
}

void SetClock(std::function<TDateTime()> source) {
  std::unique_lock lock(gClockMutex);
  gClock = std::move(source);
}

std::string FormatUtcOffset(minutes offset) {
  long long m = offset.count();
  // The sign is taken before the split into hours and minutes, because -30 / 60 is 0 and would
  // lose it: -30 gives "-00:30" and -180 gives "-03:00".
  std::string sign = m < 0 ? "-" : "+";
  if (m < 0) m = -m;
  return sign + Two(static_cast<int>(m / 60)) + ":" + Two(static_cast<int>(m % 60));
}

namespace {

char LowerAscii(char c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c); }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The 12-hour markers: "am/pm", "a/p" and "ampm", in any case.
std::size_t AmPmLength(std::string_view rest) {
  if (StartsText("am/pm", rest)) return 5;
  if (StartsText("a/p", rest)) return 3;
  if (StartsText("ampm", rest)) return 4;
  return 0;
}

// An hour shows the 12-hour clock when the first "a" after it (outside
// quotes, before another "h") starts a 12-hour marker.
bool TwelveHourAfter(std::string_view rest) {
  // A literal ends at the same quote character that opened it; an "a" or "h" inside one is
  // skipped.
  char quote = 0;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    char c = rest[k];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'')
      quote = c;
    else if (LowerAscii(c) == 'h')
      return false;
    else if (LowerAscii(c) == 'a')
      return AmPmLength(rest.substr(k)) != 0;
  }
  return false;
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, const TDateTime& dt) {
  std::string out;
  std::size_t i = 0;
  // "m" right after an hour (separators between them allowed) is the minute.
  bool lastWasHour = false;
  // Counts how often the letter repeats from i, in either case. The length picks the form of the
  // field: on the 5th, "d" gives "5" and "dd" gives "05".
  auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < pattern.size() && LowerAscii(pattern[i + n]) == c) ++n;
    return n;
  };
  while (i < pattern.size()) {
    char c = LowerAscii(pattern[i]);
    if (pattern[i] == '"' || pattern[i] == '\'') {
      char q = pattern[i];
      std::size_t end = pattern.find(q, i + 1);
      // An unclosed quote runs to the end of the pattern. A literal leaves lastWasHour alone, so
      // hh"h"mm still prints minutes.
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (c == 'a') {
      // Markers are tested before letter runs, since the "m" in "am/pm" would otherwise be read as
      // a month.
      if (std::size_t len = AmPmLength(pattern.substr(i))) {
        bool pm = dt.Hour() >= 12;
        if (len == 5)
          out.append(pattern.substr(i + (pm ? 3 : 0), 2));  // as written: "am" or "PM"
        else if (len == 3)
          out.append(pattern.substr(i + (pm ? 2 : 0), 1));  // "a" or "p"
        else
          out += pm ? "PM" : "AM";
        i += len;
        lastWasHour = false;
        continue;
      }
    }
    std::size_t n = run(c);
    switch (c) {
      case 'd':
        if (n == 1)
          out += IntToStr(dt.Day());
        else if (n == 2)
          out += Two(dt.Day());
        else if (n == 3)
          out += kShortDays[dt.DayOfWeek() - 1];
        else
          out += kLongDays[dt.DayOfWeek() - 1];
        lastWasHour = false;
        break;
      case 'm':
        // In "dd/mm/yyyy hh:mm" the first "mm" is the month and the second the minute. The flag is
        // then cleared, so a further "m" is a month again.
        if (lastWasHour)
          out += n == 1 ? IntToStr(dt.Minute()) : Two(dt.Minute());
        else if (n == 1)
          out += IntToStr(dt.Month());
        else if (n == 2)
          out += Two(dt.Month());
        else if (n == 3)
          out += kShortMonths[dt.Month() - 1];
        else
          out += kLongMonths[dt.Month() - 1];
        lastWasHour = false;
        break;
      case 'y':
        // For 2024, "yy" gives "24"; three or more letters give the whole year.
        out += n <= 2 ? Two(dt.Year() % 100) : PadLeft(IntToStr(dt.Year()), 4);
        lastWasHour = false;
        break;
      case 'h': {
        int h = dt.Hour();
        // Hour 0 shows as 12 and 13 to 23 lose 12: at 13:05, "hh:nn am/pm" gives "01:05 pm".
        if (TwelveHourAfter(pattern.substr(i + n))) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
        out += n == 1 ? IntToStr(h) : Two(h);
        lastWasHour = true;
        break;
      }
      case 'n':
        out += n == 1 ? IntToStr(dt.Minute()) : Two(dt.Minute());
        lastWasHour = false;
        break;
      case 's':
        out += n == 1 ? IntToStr(dt.Second()) : Two(dt.Second());
        lastWasHour = false;
        break;
      case 'z':
        // 7 ms is "7" with "z" or "zz" and "007" with "zzz".
        out += n < 3 ? IntToStr(dt.MilliSecond()) : PadLeft(IntToStr(dt.MilliSecond()), 3);
        lastWasHour = false;
        break;
      default:
        // Separators keep an hour pending ("hh:mm"); any other letter ends it.
        if (IsAsciiLetter(pattern[i])) lastWasHour = false;
        out.append(pattern.substr(i, n ? n : 1));
        i += n ? n : 1;
        continue;
    }
    i += n;
  }
  return out;
}

std::string DateTimeToXsd(const TDateTime& dt) {
  // The digits are local to dt's own offset, so the suffix must be that same offset. Milliseconds
  // are left out.
  return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", dt) + FormatUtcOffset(dt.Offset());
}

}  // namespace kro
