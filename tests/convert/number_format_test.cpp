/*
 * Pins the text that spreadsheet format codes give for numbers, dates and text cells, and the way
 * back from ISO dates to day serials. A code string is built into a NumberFormat, which then
 * formats a double or a text; a built-in id first goes through a lookup that yields such a code.
 * The day 2020-01-02 recurs throughout, so both directions and both date systems can be compared.
 */
#include "convert/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lumaret::convert {
namespace {

// The double 1.005 lies slightly below its written value, so rounding it directly to two places
// would give 1.00; going through 15 significant digits first gives 1.01. Serial 60 is 1900-02-29,
// a day that never existed but that the 1900 system counts, so 61 must be March 1.
TEST(NumberFormat, ShowsNumbersAsTheSheetDoes) {
  struct Case {
    const char* code;
    // Under a date code the whole part counts days and the fraction is the time of day: 43832.75
    // is 18:00 on 2020-01-02.
    double value;
    const char* want;
  } cases[] = {
      // General and fixed decimals, rounded half away from zero on 15 significant digits.
      {"General", 3.5, "3.5"},
      {"General", 0.1 + 0.2, "0.3"},
      {"0.00", 3.5, "3.50"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 0.006, "0.01"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.0#", 1.5, "1.5"},
      {"0.0#", 1.0, "1.0"},
      {"#.##", 0.5, ".5"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 0, "0"},
      {"#,##0.0,,", 123456789, "123.5"},
      {"000-00-0000", 123456789, "123-45-6789"},
      // Percentages and scientific notation.
      {"0%", 0.125, "13%"},
      {"0.0%", 0.125, "12.5%"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.000123, "1.23E-04"},
      {"0.00E+00", 9.999, "1.00E+01"},
      {"##0.0E+0", 12345, "12.3E+3"},
      // Fractions.
      {"# ?/?", 1.5, "1 1/2"},
      {"?/?", 0.75, "3/4"},
      {"# ?\?/??", 3.14159, "3 14/99"},
      {"# ?/8", 2.375, "2 3/8"},
      {"# ?/?", 4, "4"},
      // Sections, conditions, literals, colours and currency.
      {"#,##0.00 \"元\"", 1234.5, "1,234.50 元"},
      {"0;(0);\"zero\"", -5, "(5)"},
      {"0;(0);\"zero\"", 0, "zero"},
      {"[Red]0.00;[Blue]-0.00", -2, "-2.00"},
      {"0;", -2, ""},
      {"[>=100]\"big\";\"small\"", 150, "big"},
      {"[>=100]\"big\";\"small\"", 5, "small"},
      {"[$€-407]#,##0.00", 12.5, "€12.50"},
      {"\\$0.00_);\\(\\$0.00\\)", -3, "($3.00)"},
      {"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", 1234.5, " $1,234.50 "},
      {"@", 5, "5"},
      // Dates and times, 1900 system.
      {"yyyy-mm-dd", 43832, "2020-01-02"},
      {"yyyy\"年\"m\"月\"d\"日\"", 43832, "2020年1月2日"},
      {"mmm d, yyyy", 43832, "Jan 2, 2020"},
      {"dddd, mmmm d", 43832, "Thursday, January 2"},
      {"[$-804]dddd mmmm", 43832, "星期四 一月"},
      {"aaaa", 43832, "星期四"},
      {"d-mmm-yy", 43832, "2-Jan-20"},
      {"yyyy-mm-dd hh:mm:ss", 43832.75, "2020-01-02 18:00:00"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"h:mm a/p", 0.25, "6:00 a"},
      {"上午/下午h\"时\"mm\"分\"", 0.75, "下午6时00分"},
      {"h:m", 0.5 + 5.0 / 1440, "12:5"},
      {"[h]:mm", 1.5, "36:00"},
      {"[mm]:ss", 0.5 / 24, "30:00"},
      {"mm:ss.0", 1.5 / 86400, "00:01.5"},
      {"hh:mm:ss", 0.99999999, "00:00:00"},
      {"yyyy-mm-dd", 1, "1900-01-01"},
      {"yyyy-mm-dd", 59, "1900-02-28"},
      {"yyyy-mm-dd", 60, "1900-02-29"},
      {"yyyy-mm-dd", 61, "1900-03-01"},
      {"yyyy-mm-dd", 0, "1900-01-00"},
      // No date before the first day or past 9999.
      {"yyyy-mm-dd", -1, "-1"},
      {"yyyy-mm-dd", 3e6, "3000000"},
      // A value that is no number shows nothing.
      {"0.00", std::nan(""), ""},
      {"General", INFINITY, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberFormat(c.code).format(c.value), c.want) << c.code << " " << c.value;
}

TEST(NumberFormat, The1904DateSystemCountsFrom1904) {
  // The 1900 system numbers this day 43832; the 1904 serial is 1462 lower, which gives 42370.
  EXPECT_EQ(NumberFormat("yyyy-mm-dd").format(42370, true), "2020-01-02");
  EXPECT_EQ(NumberFormat("yyyy-mm-dd ddd").format(0, true), "1904-01-01 Fri");
}

TEST(NumberFormat, BuiltInIdsAndDateDetection) {
  struct Case {
    int id;
    double value;
    const char* want;
  } cases[] = {{0, 2.25, "2.25"},
               {2, 2.25, "2.25"},
               {3, 12345, "12,345"},
               {9, 0.5, "50%"},
               {10, 0.5, "50.00%"},
               {13, 0.3, "3/10"},
               {14, 43832, "2020-01-02"},
               {20, 0.5, "12:00"},
               {22, 43832.5, "2020-01-02 12:00"},
               {31, 43832, "2020年1月2日"},
               {46, 1.25, "30:00:00"},
               {49, 7, "7"}};
  // Id 46 shows elapsed hours, so 1.25 days come out as 30:00:00 instead of wrapping at 24 hours.
  for (const auto& c : cases) EXPECT_EQ(NumberFormat(builtin_number_format(c.id)).format(c.value), c.want) << c.id;
  EXPECT_EQ(builtin_number_format(163), "");
  EXPECT_TRUE(NumberFormat("yyyy-mm-dd").is_date());
  EXPECT_TRUE(NumberFormat("[h]:mm").is_date());
  // The m stands inside quotes, so it is literal text and must not count as a month or minute.
  EXPECT_FALSE(NumberFormat("0.00\" m\"").is_date());
  EXPECT_FALSE(NumberFormat("General").is_date());
}

TEST(NumberFormat, TextCellsTakeTheTextSection) {
  EXPECT_EQ(NumberFormat("\"ID-\"@").format_text("abc"), "ID-abc");
  // The text "5" looks like a number but still takes the fourth section, not one of the three
  // numeric ones.
  EXPECT_EQ(NumberFormat("0;0;0;@\" kg\"").format_text("5"), "5 kg");
  EXPECT_EQ(NumberFormat("0.00").format_text("abc"), "abc");
}

TEST(NumberFormat, IsoDatesBecomeSerials) {
  double s = 0;
  // The calls share s, so a failed conversion has to end the test here before a stale serial is
  // compared.
  ASSERT_TRUE(iso_to_serial("2020-01-02", false, s));
  EXPECT_EQ(s, 43832);
  ASSERT_TRUE(iso_to_serial("2020-01-02T12:00:00", false, s));
  EXPECT_EQ(s, 43832.5);
  ASSERT_TRUE(iso_to_serial("1900-01-01", false, s));
  EXPECT_EQ(s, 1);
  ASSERT_TRUE(iso_to_serial("2020-01-02", true, s));
  EXPECT_EQ(s, 42370);
  // Month 13 is refused, not rolled over into January 2021.
  EXPECT_FALSE(iso_to_serial("2020-13-01", false, s));
  EXPECT_FALSE(iso_to_serial("soon", false, s));
}

}  // namespace
}  // namespace lumaret::convert
