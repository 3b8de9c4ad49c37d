/*
 * Checks a date-time value that pairs an instant with an offset from UTC: how it prints through
 * letter patterns, how its fields move with the offset, and which inputs Encode refuses. Most
 * cases encode at a fixed offset of minus three hours, so their results do not depend on the
 * machine's time zone. The last test replaces the clock that Now reads, which outlives a single
 * call, so it ends by putting the system clock back.
 */
#include "platform/vcl/kroVclDateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro {
namespace {

using std::chrono::minutes;

// Minutes east of UTC, so a negative value lies to the west.
const minutes kBrasilia{-180};

TEST(FormatDateTime, Patterns) {
  // A Tuesday.
  const TDateTime dt = TDateTime::Encode(2021, 3, 9, 14, 5, 33, 7, kBrasilia);
  struct Case {
    const char* pattern;
    std::string expected;
  };
  const Case cases[] = {
      {"dd/mm/YYYY hh:MM:ss:zzz", "09/03/2021 14:05:33:007"},
      {"yyyy-mm-dd", "2021-03-09"},
      {"hh:nn:ss", "14:05:33"},
      {"ddmmyyyy_hhnnss", "09032021_140533"},
      {"d/m/yy h:n:s z", "9/3/21 14:5:33 7"},
      {"hh:mm", "14:05"},        // m right after h is the minute
      {"h m", "14 5"},           // separators between them are allowed
      {"mm hh mm", "03 14 05"},  // before the hour it is the month
      {"hh dd mm", "14 09 03"},  // another field in between ends it
      {"hhXmm", "14X03"},        // and so does any other letter
      {"hh:mmm", "14:05"},
      {"mmm mmmm", "mar março"},
      {"ddd dddd", "ter terça-feira"},
      {"yyyy\"T\"hh 'dd' \"", "2021T14 dd "},
      {"hh:nn am/pm", "02:05 pm"},
      {"h AM/PM", "2 PM"},
      {"hh a/p", "02 p"},
      {"hh ampm", "02 PM"},
      {"am/pm hh", "pm 14"},  // only a marker after the hour changes the clock
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, dt), c.expected) << c.pattern;

  // Hour 0 tells the two clocks apart: with a marker it prints as 12, without one as 00.
  const TDateTime midnight = TDateTime::Encode(2021, 3, 9, 0, 0, 0, 0, kBrasilia);
  EXPECT_EQ(FormatDateTime("h am/pm", midnight), "12 am");
  EXPECT_EQ(FormatDateTime("hh:nn", midnight), "00:00");
}

TEST(TDateTime, FieldsAndOffsets) {
  const TDateTime late = TDateTime::Encode(2021, 12, 31, 23, 30, 15, 250, kBrasilia);
  EXPECT_EQ(late.Year(), 2021);
  EXPECT_EQ(late.Day(), 31);
  EXPECT_EQ(late.Hour(), 23);
  EXPECT_EQ(late.MilliSecond(), 250);
  EXPECT_EQ(late.DayOfWeek(), 6);  // Friday
  // AtOffset changes the view and not the instant: 23:30 at -03:00 becomes 02:30 of the next day,
  // month and year.
  const TDateTime utc = late.AtOffset(minutes(0));
  EXPECT_EQ(utc, late);  // the same instant
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", utc), "2022-01-01 02:30");
  // Days count from Sunday as 1, so this Saturday is 7.
  EXPECT_EQ(utc.DayOfWeek(), 7);
  EXPECT_EQ(DateTimeToXsd(late), "2021-12-31T23:30:15-03:00");
  EXPECT_EQ(DateTimeToXsd(utc), "2022-01-01T02:30:15+00:00");
  // 330 minutes are +05:30, which turns 02:30 UTC into 08:00. The 250 milliseconds do not appear
  // in this form.
  EXPECT_EQ(DateTimeToXsd(late.AtOffset(minutes(330))), "2022-01-01T08:00:15+05:30");
  EXPECT_LT(late, late.AddMilliseconds(1));
  EXPECT_EQ(late.AddHours(1).AddDays(1).Day(), 2);

  // Before 1970 the split into day and time must round down; rounding toward zero would land on
  // the wrong day.
  const TDateTime before = TDateTime::Encode(1969, 12, 31, 23, 59, 59);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", before), "1969-12-31 23:59:59");
}

TEST(TDateTime, EncodeRejectsWhatIsNoDateOrTime) {
  EXPECT_NO_THROW(TDateTime::Encode(2020, 2, 29));
  EXPECT_THROW(TDateTime::Encode(2021, 2, 29), EConvertError);
  EXPECT_THROW(TDateTime::Encode(2021, 13, 1), EConvertError);
  EXPECT_THROW(TDateTime::Encode(2021, 1, 0), EConvertError);
  // Each time field is tried at the first value past its range, which must throw and not carry
  // into the next field.
  EXPECT_THROW(TDateTime::Encode(2021, 1, 1, 24), EConvertError);
  EXPECT_THROW(TDateTime::Encode(2021, 1, 1, 0, 60), EConvertError);
  EXPECT_THROW(TDateTime::Encode(2021, 1, 1, 0, 0, 0, 1000), EConvertError);
  EXPECT_FALSE(TDateTime::IsValidDate(2021, 2, 30));
  // Century years are leap years only when 400 divides them.
  EXPECT_TRUE(TDateTime::IsValidDate(2000, 2, 29));
  EXPECT_FALSE(TDateTime::IsValidDate(1900, 2, 29));
}

TEST(Clock, InjectedAndRestored) {
  const TDateTime fixed = TDateTime::Encode(2021, 3, 9, 10, 0, 0, 0, kBrasilia);
  SetClock([fixed] { return fixed; });
  EXPECT_EQ(Now(), fixed);
  EXPECT_EQ(Now().Offset(), kBrasilia);
  // A clock may replace itself without locking up.
  SetClock([fixed] {
    // This runs inside Now, so Now must not hold a lock that SetClock needs. The call in progress
    // still returns the fixed value, and the next one reads the system.
    SetClock(nullptr);
    return fixed;
  });
  EXPECT_EQ(Now(), fixed);
  const auto system = std::chrono::system_clock::now();
  const TDateTime now = Now();
  // The margin absorbs a slow run; a clock still fixed in 2021 would miss it by far.
  EXPECT_LT(std::chrono::abs(now.Utc() - std::chrono::time_point_cast<std::chrono::milliseconds>(system)),
            std::chrono::seconds(5));
  EXPECT_EQ(now.Offset(), LocalUtcOffset(now.Utc()));
  SetClock(nullptr);
}

}  // namespace
}  // namespace kro
