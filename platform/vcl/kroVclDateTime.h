// Date-time values that carry their UTC offset, the injectable clock that
// every "now" of the library reads, and the class library's FormatDateTime.
#pragma once

#include <chrono>
#include <compare>
#include <functional>
#include <string>
#include <string_view>

namespace kro {

class TDateTime {
 public:
  using TimePoint = std::chrono::sys_time<std::chrono::milliseconds>;

  TDateTime() = default;  // 1970-01-01T00:00:00.000+00:00
  TDateTime(TimePoint utc, std::chrono::minutes offset) : FUtc(utc), FOffset(offset) {}

  // A wall-clock time at the given offset; raises EConvertError for a
  // combination that is no calendar date or time.
  static TDateTime Encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int millisecond = 0, std::chrono::minutes offset = std::chrono::minutes(0));
  static bool IsValidDate(int year, int month, int day);

  TimePoint Utc() const { return FUtc; }
  std::chrono::minutes Offset() const { return FOffset; }
  // The same instant seen at another offset.
  TDateTime AtOffset(std::chrono::minutes offset) const { return TDateTime(FUtc, offset); }

  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int MilliSecond() const;
  int DayOfWeek() const;  // 1 = Sunday .. 7 = Saturday, as the class library counts

  TDateTime AddMilliseconds(long long ms) const {
    return TDateTime(FUtc + std::chrono::milliseconds(ms), FOffset);
  }
  TDateTime AddSeconds(long long s) const { return AddMilliseconds(s * 1000); }
  TDateTime AddHours(long long h) const { return AddMilliseconds(h * 3600000); }
  TDateTime AddDays(long long d) const { return AddMilliseconds(d * 86400000); }

  // Instants compare; the offset is only how the instant is shown.
  friend bool operator==(const TDateTime& a, const TDateTime& b) { return a.FUtc == b.FUtc; }
  friend std::strong_ordering operator<=>(const TDateTime& a, const TDateTime& b) {
    return a.FUtc <=> b.FUtc;
  }

 private:
  std::chrono::sys_days LocalDays() const;
  std::chrono::milliseconds LocalTimeOfDay() const;

  TimePoint FUtc{};
  std::chrono::minutes FOffset{0};
};

// Offset of the machine's local time at the given instant.
std::chrono::minutes LocalUtcOffset(TDateTime::TimePoint at);

// "Now" of the whole library. Tests replace the source; nullptr restores the
// system clock at the machine's local offset.
TDateTime Now();
void SetClock(std::function<TDateTime()> source);

// The offset as "+HH:MM" / "-HH:MM".
std::string FormatUtcOffset(std::chrono::minutes offset);

// Patterns: d dd ddd dddd, m mm mmm mmmm (minutes right after h or hh, with
// only separators between), yy yyyy, h hh, n nn, s ss, z zzz, am/pm a/p ampm
// (which switch the hour before them to the 12-hour clock), "/" and ":" as
// written, text between quotes kept; letters are case-insensitive. Month and
// day names are Portuguese.
std::string FormatDateTime(std::string_view pattern, const TDateTime& dt);

// "YYYY-MM-DDThh:mm:ss" followed by the offset ("-03:00").
std::string DateTimeToXsd(const TDateTime& dt);

}  // namespace kro
