/*
 * Turns a spreadsheet number format code into tokens and writes numbers, dates and texts with
 * them. The constructor splits the code at its semicolons and parses each section once. format
 * then lets pick choose a section by the value's sign or by the sections' conditions, and hands it
 * to format_date or format_plain. format_plain applies percent signs and commas to the value
 * first, then passes it to fraction, scientific or fixed, which rest on round_fixed for their
 * digits. Where no section fits, or a date section cannot show the value, general_number writes
 * it. iso_to_serial goes the other way for dates and must keep the same day count as
 * civil_from_serial.
 */
#include "convert/number_format.h"

#include <date/date.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "core/utf8.h"

namespace lumaret::convert {

namespace {

using Kind = NumberFormat::Kind;
using Token = NumberFormat::Token;
using Section = NumberFormat::Section;
constexpr size_t npos = std::string_view::npos;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view s, size_t i, std::string_view word) {
  // The first test keeps the unsigned subtraction in the second from wrapping round when i lies
  // past the end.
  if (i > s.size() || s.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (lower(s[i + k]) != lower(word[k])) return false;
  return true;
}

// Bytes of the UTF-8 character starting at s[i], as its lead byte announces them (1 for a stray
// byte), never past the end.
size_t char_len(std::string_view s, size_t i) {
  return std::min(std::max<size_t>(utf8::shape_length(static_cast<unsigned char>(s[i])), 1), s.size() - i);
}

// The sections of a code, split at the semicolons outside quotes, escapes and brackets.
std::vector<std::string_view> split_sections(std::string_view code) {
  // The result has at least one part: an empty code gives one empty section, and a code ending in
  // ";" gets an empty last one. An unclosed quote or bracket swallows the rest of the code.
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      i = end == npos ? code.size() : end;
    } else if (c == '[') {
      size_t end = code.find(']', i + 1);
      i = end == npos ? code.size() : end;
    } else if (c == '\\' || c == '_' || c == '*' || c == '!') {
      // Skipping one byte is enough even before a multi-byte character: its remaining bytes are
      // all above the ASCII range and so match none of the signs tested here.
      ++i;
    } else if (c == ';') {
      out.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(code.substr(std::min(start, code.size())));
  return out;
}

void add_literal(Section& s, std::string_view text) {
  if (!s.tokens.empty() && s.tokens.back().kind == Kind::literal) s.tokens.back().text += text;
  else s.tokens.push_back({Kind::literal, std::string(text)});
}

// [Red], [$€-407], [$-804], [hh], [>=100], [DBNum1] ...
void read_bracket(Section& s, std::string_view in) {
  if (in.empty()) return;
  if (in[0] == '$') {
    size_t dash = in.find('-');
    // "$€-407" gives the symbol "€" as literal text and the locale "407"; "$-804" has nothing
    // between "$" and the dash, so it adds no text and sets just the language.
    std::string_view symbol = in.substr(1, dash == npos ? npos : dash - 1);
    if (!symbol.empty()) add_literal(s, symbol);
    if (dash == npos) return;
    std::string locale(in.substr(dash + 1));
    if (starts_with_ci(locale, 0, "zh")) {
      s.chinese = true;
    } else {
      // A Windows locale id: Chinese ones have the primary language 0x04 (0x804, 0x404, ...).
      char* end = nullptr;
      unsigned long id = std::strtoul(locale.c_str(), &end, 16);
      // The low ten bits hold the primary language: 0x804 & 0x3FF and 0x404 & 0x3FF are both 0x04,
      // while 0x407 gives 0x07 and leaves the flag alone.
      if (end != locale.c_str() && (id & 0x3FF) == 0x04) s.chinese = true;
    }
    return;
  }
  char c0 = lower(in[0]);
  if (c0 == 'h' || c0 == 'm' || c0 == 's') {
    // Every character must be the same letter, or a colour such as [Magenta] would be taken for
    // elapsed minutes. The letter count is kept as the least number of digits to show.
    bool same = true;
    for (char c : in) same = same && lower(c) == c0;
    if (same) {
      s.tokens.push_back({Kind::elapsed, std::string(1, c0), static_cast<int>(in.size())});
      return;
    }
  }
  if (c0 == '<' || c0 == '>' || c0 == '=') {
    // The operator is one or two characters long: ">=100" splits into ">=" and 100, "<5" into "<"
    // and 5.
    size_t k = 1;
    if (k < in.size() && (in[k] == '=' || in[k] == '>')) ++k;
    s.cond_op = std::string(in.substr(0, k));
    s.cond_value = std::strtod(std::string(in.substr(k)).c_str(), nullptr);
  }
  // Colours and numeral systems change nothing in plain text.
}

constexpr std::string_view kChineseAmPm = "上午/下午";

// Reads the code in one pass, then reworks the tokens of date sections in a second one. Each
// branch leaves i on the last byte it used, because the loop adds one more. The order of the tests
// matters: "E+" must come before the year letter "e", "general" before the era letter "g", and
// "am/pm" before the lone "m" and the slash.
Section parse_section(std::string_view s) {
  Section out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    char l = lower(c);
    if (c == '"') {
      size_t end = s.find('"', i + 1);
      if (end == npos) end = s.size();
      add_literal(out, s.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\' || c == '!') {
      if (i + 1 < s.size()) {
        size_t n = char_len(s, i + 1);
        add_literal(out, s.substr(i + 1, n));
        i += n;
      }
    } else if (c == '_') {
      // Room for the next character: a blank of its width.
      if (i + 1 < s.size()) i += char_len(s, i + 1);
      add_literal(out, " ");
    } else if (c == '*') {
      // Repeats the next character to fill the column: nothing in plain text.
      if (i + 1 < s.size()) i += char_len(s, i + 1);
    } else if (c == '[') {
      size_t end = s.find(']', i + 1);
      if (end == npos) end = s.size();
      read_bracket(out, s.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '0' || c == '#' || c == '?') {
      out.tokens.push_back({Kind::digit, std::string(1, c)});
    } else if (c == '.') {
      out.tokens.push_back({Kind::point, "."});
    } else if (c == ',') {
      out.tokens.push_back({Kind::comma, ","});
    } else if (c == '%') {
      out.tokens.push_back({Kind::percent, "%"});
    } else if (l == 'e' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      // The letter keeps its case and the sign is stored behind it; scientific() reads both back
      // from this text.
      out.tokens.push_back({Kind::exponent, std::string{c, s[i + 1]}});
      ++i;
    } else if (c == '@') {
      out.tokens.push_back({Kind::text, "@"});
    } else if (starts_with_ci(s, i, "general")) {
      out.tokens.push_back({Kind::general, "General"});
      i += 6;
    } else if (starts_with_ci(s, i, "am/pm")) {
      out.tokens.push_back({Kind::ampm, std::string(s.substr(i, 5))});
      i += 4;
    } else if (starts_with_ci(s, i, "a/p")) {
      out.tokens.push_back({Kind::ampm, std::string(s.substr(i, 3))});
      i += 2;
    } else if (s.compare(i, kChineseAmPm.size(), kChineseAmPm) == 0) {
      out.tokens.push_back({Kind::ampm, std::string(kChineseAmPm)});
      i += kChineseAmPm.size() - 1;
    } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's' || l == 'e' || l == 'g' ||
               (l == 'a' && starts_with_ci(s, i, "aaa"))) {
      // A run of one letter is one token, since its length picks the form: "m", "mm" and "mmm" are
      // three different outputs. The text is stored in lower case, which format_date's switch
      // relies on.
      size_t j = i;
      while (j < s.size() && lower(s[j]) == l) ++j;
      if (l != 'g') out.tokens.push_back({Kind::date, std::string(j - i, l)});  // an era: not shown
      i = j - 1;
    } else if (c == '/') {
      out.tokens.push_back({Kind::slash, "/"});
    } else {
      size_t n = char_len(s, i);
      add_literal(out, s.substr(i, n));
      i += n - 1;
    }
  }
  // One date, AM/PM or elapsed token makes the whole section a date. This can be known just after
  // all tokens are read, so number signs are reinterpreted afterwards.
  for (const auto& t : out.tokens)
    out.date = out.date || t.kind == Kind::date || t.kind == Kind::ampm || t.kind == Kind::elapsed;
  if (!out.date) return out;
  // In a date, "ss.00" shows hundredths of a second; every other number sign stands for itself.
  std::vector<Token> tokens;
  for (size_t i = 0; i < out.tokens.size(); ++i) {
    Token t = out.tokens[i];
    bool after_seconds = false;
    // Looks back past literals to the last token with a meaning. The point counts as a fraction of
    // a second when that token is "s", "ss" or "[s]".
    for (size_t k = tokens.size(); k-- > 0;) {
      if (tokens[k].kind == Kind::literal) continue;
      after_seconds = (tokens[k].kind == Kind::date || tokens[k].kind == Kind::elapsed) && tokens[k].text[0] == 's';
      break;
    }
    if (t.kind == Kind::point && after_seconds && i + 1 < out.tokens.size() && out.tokens[i + 1].text == "0") {
      int n = 0;
      while (i + 1 < out.tokens.size() && out.tokens[i + 1].text == "0") ++n, ++i;
      // All the zeros are consumed but at most three are shown: "ss.00" becomes the tokens "ss"
      // and a subsecond of 2, "ss.0000" one of 3. The limit also keeps the digits within
      // format_date's small buffer.
      tokens.push_back({Kind::subsecond, ".", std::min(n, 3)});
      continue;
    }
    // Slashes, commas, points and digit signs turn into plain text here, so the "/" of
    // "yyyy/mm/dd" is a separator and not a fraction bar.
    if (t.kind != Kind::date && t.kind != Kind::ampm && t.kind != Kind::elapsed && t.kind != Kind::literal)
      t.kind = Kind::literal;
    if (t.kind == Kind::literal && !tokens.empty() && tokens.back().kind == Kind::literal) tokens.back().text += t.text;
    else tokens.push_back(std::move(t));
  }
  out.tokens = std::move(tokens);
  return out;
}

// v >= 0 rounded half away from zero at `decimals` places, written like printf's "%.*f". The rounding
// works on the number's 15 significant digits, as a sheet does: 1.005 shows as 1.01, not 1.00.
std::string round_fixed(double v, int decimals) {
  char buf[48];
  // Fifteen significant digits hide the binary error before the rounding decision. 1.005 is stored
  // slightly too low, yet prints as 1.00500000000000e+00; with two decimals, keep is 3, the digit
  // there is "5", and "100" goes up to "101", read as 1.01.
  std::snprintf(buf, sizeof buf, "%.14e", v);  // d.dddddddddddddde+XX
  std::string digits(1, buf[0]);
  digits.append(buf + 2, 14);
  int int_len = std::atoi(std::strchr(buf, 'e') + 1) + 1;  // digits before the point; <= 0 below 1
  // The number of leading digits that survive the rounding. It is zero or negative when the first
  // significant digit lies behind the last place shown.
  long keep = static_cast<long>(int_len) + decimals;
  // The value is below a tenth of the last place, so it rounds to zero; setting int_len to
  // -decimals makes the code below write zeros alone.
  if (keep < 0) {
    digits.clear();
    int_len = -decimals;
  } else if (keep < 15) {
    bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      long i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      if (i >= 0) ++digits[static_cast<size_t>(i)];
      else digits.insert(0, "1"), ++int_len;
    }
  } else {
    // Places beyond the fifteenth digit are filled with zeros rather than with digits the double
    // does not reliably hold.
    digits.append(static_cast<size_t>(keep - 15), '0');
  }
  std::string ip, fp;
  if (int_len > 0) {
    ip = digits.substr(0, static_cast<size_t>(int_len));
    fp = digits.substr(static_cast<size_t>(int_len));
  } else {
    ip = "0";
    // Puts back the zeros between the point and the first digit: 0.05 at two decimals has int_len
    // -1 and the digit "5", which gives "05".
    fp = std::string(static_cast<size_t>(-int_len), '0') + digits;
  }
  fp.resize(static_cast<size_t>(decimals), '0');
  return decimals > 0 ? ip + "." + fp : ip;
}

std::string group_thousands(const std::string& digits) {
  // Blanks that "?" signs wrote in front are copied as they are, so no comma lands among them.
  // Zeros written by "0" signs count as digits and are grouped.
  size_t lead = digits.find_first_not_of(' ');
  if (lead == std::string::npos) return digits;
  std::string out = digits.substr(0, lead);
  size_t n = digits.size() - lead;
  for (size_t i = 0; i < n; ++i) {
    out += digits[lead + i];
    if (size_t left = n - 1 - i; left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

// What a digit sign writes where the number has no digit: "0" a zero, "?" a blank, "#" nothing,
// which '\0' stands for.
char fill_of(const std::string& placeholder) { return placeholder == "0" ? '0' : placeholder == "?" ? ' ' : '\0'; }

// Digits, decimal point and literals of tokens [b, e) for v >= 0.
std::string fixed(const std::vector<Token>& t, size_t b, size_t e, double v, bool group) {
  // The value is rounded once, to as many decimals as there are digit signs behind the point, and
  // its digits are then dealt out to the signs one by one. Literals between the signs therefore
  // keep their places.
  int n_int = 0, n_dec = 0;
  size_t point = npos;
  for (size_t i = b; i < e; ++i) {
    if (t[i].kind == Kind::point && point == npos) point = i;
    else if (t[i].kind == Kind::digit) ++(point == npos ? n_int : n_dec);
  }
  // Signs past the thirtieth decimal get no digit of the number and fall back on their fill.
  std::string digits = round_fixed(v, std::min(n_dec, 30));
  size_t dot = digits.find('.');
  std::string ip = digits.substr(0, dot), fp = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
  // A whole part of zero counts as no digits, so that the signs decide: 0.5 shows as ".50" with
  // "#.00" and as "0.50" with "0.00".
  if (ip == "0") ip.clear();
  // Zeros behind the last nonzero decimal are left to the signs: 1.5 is "1.5" with "0.0#" but
  // "1.50" with "0.00".
  int last_nonzero = -1;
  for (size_t i = 0; i < fp.size(); ++i)
    if (fp[i] != '0') last_nonzero = static_cast<int>(i);

  auto int_piece = [&](int k, const std::string& placeholder) {
    // Lines the whole part up with its signs from the right. With "000" and 5, idx runs -2, -1, 0
    // and gives "005". With a single "0" and 1234, idx is 3, so the first sign also writes the
    // surplus "123" in front of its own "4".
    long idx = static_cast<long>(ip.size()) - n_int + k;
    std::string piece = k == 0 && idx > 0 ? ip.substr(0, static_cast<size_t>(idx)) : std::string();
    if (idx >= 0) piece += ip[static_cast<size_t>(idx)];
    else if (char f = fill_of(placeholder)) piece += f;
    return piece;
  };
  std::string grouped;
  // Where the commas go depends on the length of the whole part, so all its digits are gathered
  // first and written at the first digit sign. The other whole signs then write nothing.
  if (group) {
    int k = 0;
    for (size_t i = b; i < e && k < n_int; ++i)
      if (t[i].kind == Kind::digit) grouped += int_piece(k++, t[i].text);
    grouped = group_thousands(grouped);
  }

  std::string out;
  int k_int = 0, k_dec = 0;
  bool int_shown = n_int > 0;
  for (size_t i = b; i < e; ++i) {
    const Token& tok = t[i];
    switch (tok.kind) {
      case Kind::digit:
        if (point == npos || i < point) {
          if (!group) out += int_piece(k_int, tok.text);
          else if (k_int == 0) out += grouped;
          ++k_int;
        } else {
          if (k_dec <= last_nonzero) out += fp[static_cast<size_t>(k_dec)];
          else if (char f = fill_of(tok.text)) out += f;
          ++k_dec;
        }
        break;
      case Kind::point:
        if (i == point && !int_shown) out += ip;  // ".00" still shows the whole part
        out += '.';
        break;
      case Kind::percent: out += '%'; break;
      case Kind::general: out += general_number(v); break;
      // Commas have done their work in format_plain, by grouping or by dividing, and "@" has no
      // meaning for a number.
      case Kind::comma:
      case Kind::text: break;
      default: out += tok.text;
    }
  }
  return out;
}

std::string scientific(const std::vector<Token>& t, size_t exp_at, double v, bool group) {
  // Splits v into a mantissa, which fixed() writes with the signs before the "E", and a power of
  // ten. The number of whole digit signs sets how many digits the mantissa may have before the
  // point.
  int n_int = 0, n_dec = 0;
  bool hash = false, seen_point = false;
  for (size_t i = 0; i < exp_at; ++i) {
    if (t[i].kind == Kind::point) seen_point = true;
    if (t[i].kind != Kind::digit) continue;
    if (seen_point) {
      ++n_dec;
    } else {
      ++n_int;
      hash = hash || t[i].text == "#";
    }
  }
  int step = std::max(n_int, 1);
  auto exponent_for = [&](double x) {
    int e = x > 0 ? static_cast<int>(std::floor(std::log10(x))) : 0;
    // "##0.0E+0" keeps the exponent a multiple of three; "00.0E+0" shows two whole digits.
    if (hash && step > 1) return static_cast<int>(std::floor(static_cast<double>(e) / step)) * step;
    return e - (step - 1);
  };
  int e10 = exponent_for(v);
  double mant = v / std::pow(10.0, e10);
  double rounded = std::round(mant * std::pow(10.0, n_dec)) / std::pow(10.0, n_dec);
  // Rounding may push the mantissa to one digit too many. 9.999 with "0.00E+00" would show as
  // 10.00E+00; the exponent is taken again from the rounded value, the mantissa becomes 0.9999,
  // and the result is 1.00E+01.
  if (v > 0 && rounded >= std::pow(10.0, step)) {
    e10 = exponent_for(rounded * std::pow(10.0, e10));
    mant = v / std::pow(10.0, e10);
  }
  std::string out = fixed(t, 0, exp_at, mant, group);
  size_t i = exp_at + 1;
  int zeros = 0;
  while (i < t.size() && t[i].kind == Kind::digit) zeros += t[i++].text == "0";
  std::string digits = std::to_string(std::abs(e10));
  if (digits.size() < static_cast<size_t>(zeros)) digits.insert(0, static_cast<size_t>(zeros) - digits.size(), '0');
  out += t[exp_at].text[0];
  // "E+" writes a sign either way, "E-" just the minus of a negative exponent.
  if (e10 < 0) out += '-';
  else if (t[exp_at].text[1] == '+') out += '+';
  out += digits;
  for (; i < t.size(); ++i) {
    if (t[i].kind == Kind::literal) out += t[i].text;
    else if (t[i].kind == Kind::percent) out += '%';
  }
  return out;
}

// The fraction nearest to x (0 <= x < 1) whose denominator is at most max_den: the last convergent
// of x's continued fraction within the bound, or the semiconvergent after it when that is nearer.
std::pair<long, long> closest_fraction(double x, long max_den) {
  // p1/q1 is the latest convergent and p0/q0 the one before it. For 0.333 and a bound of 9 they
  // run 0/1, then 1/3; the next term is about 333, over the bound, so the loop ends. The
  // semiconvergent 2/7 is farther away, and 1/3 is returned.
  long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double v = x;
  for (int i = 0; i < 64; ++i) {
    double a = std::floor(v);
    if (a > static_cast<double>(max_den)) break;
    long ai = static_cast<long>(a);
    long q2 = ai * q1 + q0;
    if (q2 > max_den) break;
    long p2 = ai * p1 + p0;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    // A remainder this small is taken as zero: the fraction is exact enough, and the next step
    // would divide by it.
    if (v - a < 1e-12) break;
    v = 1 / (v - a);
  }
  if (q1 == 0) return {0, 1};
  // The largest multiple of the last convergent that still keeps the denominator within the bound.
  long k = (max_den - q0) / q1;
  long ps = p0 + k * p1, qs = q0 + k * q1;
  auto err = [&](long p, long q) { return std::fabs(x - static_cast<double>(p) / static_cast<double>(q)); };
  if (qs > 0 && err(ps, qs) < err(p1, q1)) return {ps, qs};
  return {p1, q1};
}

std::optional<std::string> fraction(const std::vector<Token>& t, size_t slash, double v) {
  // The digit signs right before the slash are the numerator; digit signs further left, set apart
  // by a blank or other text, are the whole part. Without a numerator or a usable denominator
  // nothing is returned, and format_plain goes on with fixed().
  size_t num_b = slash;
  while (num_b > 0 && t[num_b - 1].kind == Kind::digit) --num_b;
  if (num_b == slash) return std::nullopt;
  size_t den_e = slash + 1;
  while (den_e < t.size() && t[den_e].kind == Kind::digit) ++den_e;
  long fixed_den = 0;
  std::string after_den;  // a fixed denominator's literal may carry text behind its digits
  if (den_e == slash + 1) {
    if (den_e >= t.size() || t[den_e].kind != Kind::literal) return std::nullopt;
    const std::string& lit = t[den_e].text;
    size_t n = 0;
    while (n < lit.size() && n < 6 && lit[n] >= '0' && lit[n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    fixed_den = std::atol(lit.substr(0, n).c_str());
    if (fixed_den <= 0) return std::nullopt;
    after_den = lit.substr(n);
    ++den_e;
  }
  bool has_int = false;
  for (size_t i = 0; i < num_b; ++i) has_int = has_int || t[i].kind == Kind::digit;
  // Without a sign for the whole part the fraction carries the entire value: 2.5 is "2 1/2" with
  // "# ?/?" and "5/2" with "?/?".
  double whole = has_int ? std::floor(v) : 0;
  double frac = v - whole;
  long num = 0, den = 1;
  if (fixed_den) {
    den = fixed_den;
    num = std::lround(frac * static_cast<double>(den));
  } else {
    long max_den = 1;
    // One denominator sign allows up to 9, two up to 99; the growth stops at 99999.
    for (size_t i = slash + 1; i < den_e && max_den < 100000; ++i) max_den *= 10;
    std::tie(num, den) = closest_fraction(frac, max_den - 1);
  }
  // A fraction that rounds to one moves into the whole part: 2.99 with "# ?/?" is nearest to 2 and
  // 1/1, and shows as 3.
  if (has_int && num == den) {
    whole += 1;
    num = 0;
  }
  bool show_frac = num != 0 || !has_int;
  // A zero whole part is left out beside a fraction, so 0.5 reads "1/2"; it is shown when there is
  // no fraction either, so that 0 reads "0".
  bool show_whole = has_int && (whole != 0 || num == 0);
  std::string out;
  bool int_done = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    if (i < num_b && tok.kind == Kind::digit) {
      if (!int_done && show_whole) out += round_fixed(whole, 0);
      int_done = true;
    } else if (i >= num_b && i < den_e) {
      if (!show_frac) continue;
      if (i == num_b) out += std::to_string(num);
      else if (i == slash) out += '/';
      else if (i == slash + 1) out += std::to_string(den) + after_den;
    } else if (tok.kind == Kind::literal) {
      // The blank between the whole part and the fraction shows only when both do.
      bool between = int_done && i < num_b;
      if (!between || (show_whole && show_frac)) out += tok.text;
    } else if (tok.kind == Kind::percent) {
      out += '%';
    }
  }
  return out;
}

std::string format_plain(const Section& s, double v) {
  // Expects v >= 0; format() adds the minus. Scaling has to come before the choice of writer,
  // because the exponent, the fraction and the rounding all depend on the scaled value.
  const auto& t = s.tokens;
  size_t exp_at = npos, slash = npos, point = npos;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == Kind::percent) v *= 100;
    if (t[i].kind == Kind::exponent && exp_at == npos) exp_at = i;
    if (t[i].kind == Kind::slash && slash == npos) slash = i;
    if (t[i].kind == Kind::point && point == npos) point = i;
  }
  size_t end = exp_at == npos ? t.size() : exp_at;
  bool group = false;
  for (size_t i = 0; i < end; ++i) {
    if (t[i].kind != Kind::comma) continue;
    // Each comma is judged by the digit signs around it, up to the exponent. In "0.0,," both
    // commas have none behind them, so 12345678 is divided by 1000 twice and shows as 12.3.
    bool before = false, after = false;
    for (size_t k = 0; k < i; ++k) before = before || t[k].kind == Kind::digit;
    for (size_t k = i + 1; k < end; ++k) after = after || t[k].kind == Kind::digit;
    // "#,##0" groups thousands; a comma behind the last digit sign counts in thousands.
    if (!after) v /= 1000;
    else if (before && (point == npos || i < point)) group = true;
  }
  if (slash != npos && exp_at == npos)
    if (auto f = fraction(t, slash, v)) return *f;
  if (exp_at != npos) return scientific(t, exp_at, v, group);
  return fixed(t, 0, t.size(), v, group);
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// One table serves two uses: entries 0 to 6 are weekdays, with Sunday first, and entries 1 to 12
// are months.
constexpr const char* kChineseNumbers[] = {"日", "一", "二", "三", "四",   "五",  "六",
                                           "七", "八", "九", "十", "十一", "十二"};

std::string two(long n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02ld", n);
  return buf;
}

struct Civil {
  int year, month, day;
};

Civil civil_from_serial(long day, bool date1904) {
  using namespace date;
  if (date1904) {
    year_month_day ymd{sys_days{year{1904} / 1 / 1} + days{day}};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
  }
  // The 1900 system counts a 29 February 1900 that never was, and a day 0 of January.
  if (day == 0) return {1900, 1, 0};
  if (day == 60) return {1900, 2, 29};
  // Serial 1 is 1 January 1900 and 59 is 28 February. From 61 on one day is taken off for the
  // false leap day, so 61 is 1 March.
  year_month_day ymd{sys_days{year{1899} / 12 / 31} + days{day < 60 ? day : day - 1}};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

std::optional<std::string> format_date(const Section& s, double v, bool date1904) {
  // Before the first day, or past 9999-12-31, a sheet shows no date.
  if (!(v >= 0) || v >= (date1904 ? 2957004.0 : 2958466.0)) return std::nullopt;
  int sub = 0;
  bool twelve = false;
  for (const auto& t : s.tokens) {
    if (t.kind == Kind::subsecond) sub = std::max(sub, t.count);
    if (t.kind == Kind::ampm) twelve = true;
  }
  // The time is rounded once, in the smallest unit the section shows, and then split, so a carry
  // reaches every field. 0.999999 days is 86399.9 seconds; without subseconds it becomes 86400,
  // which is 0:00:00 of the next day and not 23:59:60.
  long long per_second = 1;
  for (int i = 0; i < sub; ++i) per_second *= 10;
  long long units = std::llround(v * 86400.0 * static_cast<double>(per_second));
  long long total_seconds = units / per_second;
  long long sub_units = units % per_second;
  long day = static_cast<long>(total_seconds / 86400);
  long secs = static_cast<long>(total_seconds % 86400);
  long hour = secs / 3600, minute = secs / 60 % 60, second = secs % 60;
  Civil c = civil_from_serial(day, date1904);
  // In the 1900 system serial 1 counts as a Sunday, which makes the weekdays right from 1 March
  // 1900 on; 61 gives 4, a Thursday. In the 1904 system day 0 is a Friday.
  int weekday = static_cast<int>((day + (date1904 ? 5 : 6)) % 7);  // 0 is Sunday

  // "m" is a minute right after an hour or right before a second, a month otherwise.
  auto neighbour = [&](size_t i, int dir) -> char {
    // Skips literals, AM/PM and subseconds. In "yyyy-mm-dd h:mm" the first "mm" finds "y" and "d"
    // beside it and is a month, the second finds "h" before it and is a minute.
    for (long k = static_cast<long>(i) + dir; k >= 0 && k < static_cast<long>(s.tokens.size()); k += dir) {
      const Token& t = s.tokens[static_cast<size_t>(k)];
      if (t.kind == Kind::date || t.kind == Kind::elapsed) return t.text[0];
    }
    return 0;
  };
  std::string out;
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    size_t n = t.text.size();
    switch (t.kind) {
      case Kind::date:
        switch (t.text[0]) {
          case 'y': out += n <= 2 ? two(c.year % 100) : std::to_string(c.year); break;
          case 'e': out += std::to_string(c.year); break;
          case 'm':
            if (n <= 2 && (neighbour(i, -1) == 'h' || neighbour(i, 1) == 's'))
              out += n == 1 ? std::to_string(minute) : two(minute);
            else if (n == 1) out += std::to_string(c.month);
            else if (n == 2) out += two(c.month);
            else if (s.chinese)
              out += n == 3 ? std::to_string(c.month) + "月"
                            : std::string(kChineseNumbers[c.month]) + (n == 4 ? "月" : "");
            else
              out += n == 3   ? std::string(kMonths[c.month - 1], 3)
                     : n == 4 ? kMonths[c.month - 1]
                              : std::string(kMonths[c.month - 1], 1);
            break;
          case 'd':
            if (n == 1) out += std::to_string(c.day);
            else if (n == 2) out += two(c.day);
            else if (s.chinese) out += (n == 3 ? "周" : "星期") + std::string(kChineseNumbers[weekday]);
            else out += n == 3 ? std::string(kDays[weekday], 3) : kDays[weekday];
            break;
          case 'a': out += (n == 3 ? "" : "星期") + std::string(kChineseNumbers[weekday]); break;
          case 'h': {
            // On the twelve-hour clock, hours 0 and 12 both show as 12, and 13 as 1.
            long h = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
            out += n == 1 ? std::to_string(h) : two(h);
            break;
          }
          case 's': out += n == 1 ? std::to_string(second) : two(second); break;
        }
        break;
      case Kind::elapsed: {
        // Elapsed time counts from serial 0 and does not wrap at a day: 1.5 shows as 36 with [h],
        // where a plain "h" shows 12.
        long long value = t.text[0] == 'h'   ? total_seconds / 3600
                          : t.text[0] == 'm' ? total_seconds / 60
                                             : total_seconds;
        std::string digits = std::to_string(value);
        if (digits.size() < static_cast<size_t>(t.count))
          digits.insert(0, static_cast<size_t>(t.count) - digits.size(), '0');
        out += digits;
        break;
      }
      case Kind::ampm:
        if (t.text == kChineseAmPm) out += hour < 12 ? "上午" : "下午";
        else if (t.text.size() == 3) out += hour < 12 ? t.text[0] : t.text[2];
        else out += hour < 12 ? "AM" : "PM";
        break;
      case Kind::subsecond: {
        char buf[8];
        // Padded to the widest subsecond in the section, the unit the time was rounded in; a
        // narrower token takes the leading digits.
        std::snprintf(buf, sizeof buf, "%0*lld", sub, sub_units);
        out += '.';
        out.append(buf, static_cast<size_t>(t.count));
        break;
      }
      default: out += t.text;
    }
  }
  return out;
}

bool holds(const Section& s, double v) {
  const std::string& op = s.cond_op;
  double c = s.cond_value;
  if (op == "<") return v < c;
  if (op == "<=") return v <= c;
  if (op == ">") return v > c;
  if (op == ">=") return v >= c;
  if (op == "=") return v == c;
  if (op == "<>") return v != c;
  return false;
}

bool only_text(const Section& s) {
  // Literals may stand beside "@", but at least one "@" is needed: a section of plain text is
  // still a valid number section.
  bool text = false;
  for (const auto& t : s.tokens) {
    if (t.kind == Kind::text) text = true;
    else if (t.kind != Kind::literal) return false;
  }
  return text;
}

}  // namespace

// An id outside the table gives an empty view. The views point at string literals, so they stay
// valid for the whole run.
std::string_view builtin_number_format(int id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    // The negative section carries its own minus, because pick() reports none for a second section
    // and format() passes the value without its sign.
    case 5: return "\"¥\"#,##0;\"¥\"\\-#,##0";
    case 6: return "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
    case 7: return "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
    case 8: return "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13:
      return "# ?\?/??";  // "?\?" keeps the compiler from reading a trigraph
    // The short date and time follow the reader's locale in a spreadsheet; ISO order reads everywhere.
    case 14: return "yyyy-mm-dd";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "yyyy-mm-dd h:mm";
    // clang-format off
    case 27: case 36: case 50: case 52: case 57: return "yyyy\"年\"m\"月\"";
    case 28: case 29: case 51: case 53: case 54: case 58: return "m\"月\"d\"日\"";
    case 30: return "m-d-yy";
    case 31: return "yyyy\"年\"m\"月\"d\"日\"";
    case 32: return "h\"时\"mm\"分\"";
    case 33: return "h\"时\"mm\"分\"ss\"秒\"";
    case 34: case 55: return "上午/下午h\"时\"mm\"分\"";
    case 35: case 56: return "上午/下午h\"时\"mm\"分\"ss\"秒\"";
    // clang-format on
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    // The four sections are for positive, negative, zero and text. For -1234 the second one writes
    // a blank for "_(", nothing for the fill, then "(1,234)".
    case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return {};
  }
}

NumberFormat::NumberFormat(std::string_view code) {
  // "General" leaves sections_ empty, which format() and format_text() read as no formatting at
  // all.
  if (starts_with_ci(code, 0, "general") && code.size() == 7) return;
  for (auto part : split_sections(code)) sections_.push_back(parse_section(part));
}

bool NumberFormat::is_date() const { return !sections_.empty() && sections_[0].date; }

// Returns the section for v, or null when the number should show as General. Needs at least one
// section. `minus` tells format() to put the sign back, since the digits are written from the
// absolute value.
const NumberFormat::Section* NumberFormat::pick(double v, bool& minus) const {
  minus = false;
  size_t n = std::min<size_t>(sections_.size(), 3);  // a fourth section is for text
  if (n == 1 && only_text(sections_[0])) return nullptr;
  bool conditions = false;
  for (size_t i = 0; i < n; ++i) conditions = conditions || !sections_[i].cond_op.empty();
  if (conditions) {
    // The first section whose condition holds wins, and one without a condition accepts whatever
    // reaches it, so the order in the code counts.
    for (size_t i = 0; i < n; ++i) {
      const Section& s = sections_[i];
      if (!s.cond_op.empty() && !holds(s, v)) continue;
      // A section meant for negative numbers writes its own sign.
      bool for_negatives = (s.cond_op == "<" || s.cond_op == "<=") && s.cond_value <= 0;
      minus = v < 0 && !for_negatives;
      return &s;
    }
    return nullptr;
  }
  // With one section it serves all numbers and negatives get a minus; with two, zero joins the
  // positives; with three, zero has the last.
  if (n == 1 || v > 0 || (v == 0 && n == 2)) {
    minus = v < 0;
    return &sections_[0];
  }
  return v < 0 ? &sections_[1] : &sections_[2];
}

std::string NumberFormat::format(double value, bool date1904) const {
  if (!std::isfinite(value)) return {};
  if (sections_.empty()) return general_number(value);
  bool minus = false;
  const Section* s = pick(value, minus);
  if (!s) return general_number(value);
  if (s->date) {
    // Gets the signed value, so a negative one is refused as a date and shown as a plain number
    // with its sign.
    if (auto d = format_date(*s, value, date1904)) return *d;
    return general_number(value);
  }
  std::string body = format_plain(*s, std::fabs(value));
  return minus ? "-" + body : body;
}

std::string NumberFormat::format_text(std::string_view text) const {
  // Text has a section of its own just as the fourth, or when the whole code is one "@" section;
  // otherwise it passes through unchanged.
  const Section* s = nullptr;
  if (sections_.size() >= 4) s = &sections_[3];
  else if (sections_.size() == 1 && only_text(sections_[0])) s = &sections_[0];
  if (!s) return std::string(text);
  std::string out;
  for (const auto& t : s->tokens) {
    if (t.kind == Kind::text) out += text;
    else if (t.kind == Kind::literal) out += t.text;
  }
  return out;
}

bool iso_to_serial(std::string_view iso, bool date1904, double& serial) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  // sscanf needs a terminated string, which a view does not promise.
  std::string text(iso.substr(0, 64));
  int used = 0;
  // `used` must be 10, so that shortened dates such as "2024-1-5" are refused. `serial` is written
  // just on success.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
  if (text.size() > 10) {
    if (text[10] != 'T' && text[10] != ' ') return false;
    // Two matches suffice: the seconds may be missing and then stay 0.
    if (std::sscanf(text.c_str() + 11, "%2d:%2d:%lf", &h, &mi, &s) < 2) return false;
  }
  using namespace date;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || !(s >= 0 && s < 61)) return false;
  // Counting from 30 December 1899 gives 61 for 1 March 1900, as civil_from_serial expects.
  // Earlier dates lose one below, so that 1 January 1900 is 1 and 31 December 1899 is 0; anything
  // before that is refused.
  long days_since = (sys_days{ymd} - sys_days{date1904 ? year{1904} / 1 / 1 : year{1899} / 12 / 30}).count();
  // Days before 1 March 1900 sit one lower: the 1900 system's false 29 February comes after them.
  if (!date1904 && sys_days{ymd} < sys_days{year{1900} / 3 / 1}) days_since -= 1;
  if (days_since < 0) return false;
  serial = static_cast<double>(days_since) + (h * 3600 + mi * 60 + s) / 86400.0;
  return true;
}

std::string general_number(double value) {
  if (!std::isfinite(value)) return {};
  char buf[64];
  // Fifteen significant digits drop binary noise: 0.1 + 0.2 shows as 0.3.
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

}  // namespace lumaret::convert
