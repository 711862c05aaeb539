#pragma once
// Spreadsheet number formats ("0.00%", "yyyy-mm-dd", "#,##0 ;(#,##0)", ...): the text a cell shows
// for its stored number. Workbooks and charts keep numbers raw and name the format beside them.
#include <string>
#include <string_view>
#include <vector>

namespace lumaret::convert {

// The format code of a built-in format id; empty when the id names none (then the cell shows General).
std::string_view builtin_number_format(int id);

// A format code parsed once, for the many cells that share it.
class NumberFormat {
 public:
  NumberFormat() = default;  // General
  explicit NumberFormat(std::string_view code);

  // The text shown for `value`. Dates count days from 1899-12-30 (the 1900 system, with its
  // 29 February 1900) or from 1904-01-01 when `date1904`.
  std::string format(double value, bool date1904 = false) const;
  // The text shown for a text cell: the text section's literals around `text`.
  std::string format_text(std::string_view text) const;
  // Whether the format shows numbers as dates or times.
  bool is_date() const;

  enum class Kind {
    literal,
    digit,
    point,
    comma,
    percent,
    exponent,
    slash,
    text,
    general,
    date,
    ampm,
    elapsed,
    subsecond
  };
  struct Token {
    Kind kind;
    std::string text;  // literal text; "0", "#" or "?"; "E+" / "E-"; a date part ("yyyy", "mm", "aaaa"); "h" of [h]
    int count = 0;     // sub-second digits
  };
  struct Section {
    std::vector<Token> tokens;
    std::string cond_op;  // "<", "<=", ">", ">=", "=", "<>" of a [>=100] condition; empty without one
    double cond_value = 0;
    bool date = false;
    bool chinese = false;  // month and weekday names in Chinese ([$-804] and the like)
  };

 private:
  const Section* pick(double value, bool& show_minus) const;
  std::vector<Section> sections_;
};

// The date system's serial number of an ISO 8601 date ("2020-01-02", "2020-01-02T03:04:05");
// false when `iso` is none.
bool iso_to_serial(std::string_view iso, bool date1904, double& serial);

// What a sheet shows for a number in the General format: at most 15 significant digits.
std::string general_number(double value);

}  // namespace lumaret::convert
