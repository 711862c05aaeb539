#include "convert/markdown.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/utf8.h"

namespace lumaret::convert {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_ascii_punct(char32_t c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// White space or punctuation (symbols included) as a CommonMark reader judges the characters beside
// an emphasis marker. Blocks that mix symbols with letters count whole: a letter taken for a
// symbol only loses its emphasis at the edge of a span, a symbol taken for a letter would leave the
// markers as text.
bool is_weak(char32_t c) {
  if (c < 0x80) return c <= ' ' || is_ascii_punct(c);
  if (c <= 0xBF) return c >= 0x80;  // C1, no-break space, Latin-1 punctuation and symbols
  if (c == 0xD7 || c == 0xF7) return true;
  if (c < 0x2000) {
    return c == 0x037E || c == 0x0387 || (c >= 0x055A && c <= 0x055F) || c == 0x0589 || c == 0x05BE || c == 0x05C0 ||
           c == 0x05C3 || c == 0x05F3 || c == 0x05F4 || c == 0x060C || c == 0x061B || c == 0x061F ||
           (c >= 0x066A && c <= 0x066D) || c == 0x06D4 || c == 0x0964 || c == 0x0965 || c == 0x0E4F || c == 0x0E5A ||
           c == 0x0E5B || c == 0x1680;
  }
  if (c <= 0x2BFF) return c < 0x2070 || c > 0x209F;  // punctuation, currency, letterlike, arrows, math, shapes
  if (c >= 0x2E00 && c <= 0x2E7F) return true;
  if (c >= 0x3000 && c <= 0x303F)
    return !(c >= 0x3005 && c <= 0x3007) && !(c >= 0x3021 && c <= 0x3029) && !(c >= 0x3031 && c <= 0x3035) &&
           !(c >= 0x3038 && c <= 0x303C);
  if (c == 0x30A0 || c == 0x30FB) return true;
  if ((c >= 0xFE10 && c <= 0xFE19) || (c >= 0xFE30 && c <= 0xFE6F)) return true;
  if (c >= 0xFF01 && c <= 0xFF65)
    return c <= 0xFF0F || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || c >= 0xFF5B;
  if (c >= 0xFFE0 && c <= 0xFFEE) return true;
  return c >= 0x1F000 && c <= 0x1FAFF;
}

char32_t first_char(std::string_view s) { return s.empty() ? U' ' : utf8::decode(s, 0).cp; }

char32_t last_char(std::string_view s) {
  if (s.empty()) return U' ';
  size_t i = s.size() - 1;
  while (i > 0 && utf8::is_continuation(static_cast<unsigned char>(s[i]))) --i;
  return utf8::decode(s, i).cp;
}

std::string_view marker_of(unsigned format) { return format == kBold ? "**" : format == kItalic ? "*" : "~~"; }

// The list marker a line starts with at its first column: '-', '*' or '+' for a bullet, '.' or ')'
// for a number; 0 for none.
char list_marker(std::string_view line, size_t* digits = nullptr) {
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && (line[1] == ' ' || line[1] == '\t'))
    return line[0];
  size_t d = 0;
  while (d < line.size() && d < 10 && line[d] >= '0' && line[d] <= '9') ++d;
  if (d == 0 || d > 9 || d >= line.size() || (line[d] != '.' && line[d] != ')')) return 0;
  if (d + 1 < line.size() && line[d + 1] != ' ' && line[d + 1] != '\t') return 0;
  if (digits) *digits = d;
  return line[d];
}

// The block with the markers of its outermost items switched ('-' and '*', '.' and ')').
std::string switch_markers(std::string_view block) {
  std::string out(block);
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    size_t digits = 0;
    char m = list_marker(std::string_view(out).substr(start, end - start), &digits);
    if (m == '-' || m == '*') out[start] = m == '-' ? '*' : '-';
    else if (m == '.' || m == ')') out[start + digits] = m == '.' ? ')' : '.';
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string escape_md(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' || c == '*' || c == '_' || c == '`' || c == '[' || c == ']') out += '\\';
    else if (c == '~' && ((i > 0 && text[i - 1] == '~') || (i + 1 < text.size() && text[i + 1] == '~'))) out += '\\';
    out += c;
  }
  return out;
}

std::string escape_line_starts(std::string_view text, bool keep_lists) {
  // Lines of one paragraph numbered one after another (each with words after its number) are a list.
  std::vector<bool> listed;
  if (keep_lists) {
    struct Numbered {
      size_t line;
      long number;
    };
    std::vector<Numbered> run;
    auto close_run = [&] {
      if (run.size() >= 2)
        for (const auto& n : run) listed[n.line] = true;
      run.clear();
    };
    size_t line = 0;
    for (size_t start = 0; start <= text.size(); ++line) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view l = text.substr(start, end - start);
      start = end + 1;
      listed.push_back(false);
      if (trim(l).empty()) {
        close_run();
        continue;
      }
      size_t digits = 0;
      char m = list_marker(l, &digits);
      if (m != '.' && m != ')') continue;
      long number = std::atol(std::string(l.substr(0, digits)).c_str());
      bool words = !trim(l.substr(digits + 1)).empty();
      if (!run.empty() && (!words || number != run.back().number + 1)) close_run();
      if (words) run.push_back({line, number});
    }
    close_run();
  }
  std::string out;
  out.reserve(text.size() + 8);
  size_t line = 0;
  for (size_t start = 0; start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (start > 0) out += '\n';
    start = end + 1;
    size_t i = 0;
    while (i < l.size() && i < 3 && l[i] == ' ') ++i;
    out.append(l.substr(0, i));
    std::string_view rest = l.substr(i);
    if (rest.empty()) continue;
    auto blank_after = [&](size_t n) { return n >= rest.size() || rest[n] == ' ' || rest[n] == '\t'; };
    auto only = [&](char c) { return rest.find_first_not_of(std::string{c, ' ', '\t'}) == std::string_view::npos; };
    char c = rest[0];
    bool escape = false;
    if (c == '#') {
      size_t hashes = std::min(rest.find_first_not_of('#'), rest.size());
      escape = hashes <= 6 && blank_after(hashes);
    } else if (c == '>') {
      escape = true;
    } else if (c == '-' || c == '+') {
      escape = blank_after(1) || (c == '-' && only('-'));
    } else if (c == '=') {
      escape = only('=');
    }
    if (escape) {
      out += '\\';
      out.append(rest);
      continue;
    }
    size_t digits = 0;
    char m = list_marker(rest, &digits);
    if ((m == '.' || m == ')') && !(keep_lists && line < listed.size() && listed[line])) {
      out.append(rest.substr(0, digits));
      out += '\\';
      out.append(rest.substr(digits));
      continue;
    }
    out.append(rest);
  }
  return out;
}

std::string emphasis_markdown(const std::vector<InlineSpan>& spans) {
  bool formatted = false;
  size_t size = 0;
  for (const auto& s : spans) {
    formatted = formatted || (s.format && !s.text.empty());
    size += s.text.size();
  }
  std::string all;
  all.reserve(size);
  if (!formatted) {
    for (const auto& s : spans) all += s.text;
    return all;
  }
  // Units: stretches emphasis may start or end between. Only a formatted span's first and last
  // characters can be cut off from its emphasis (white space and punctuation, an escaped character
  // with its backslash), so each of those is a unit; the rest of the span, an unformatted span and
  // an atomic one are a unit each.
  struct Unit {
    size_t b, e;
    unsigned format;
    bool weak_start, weak_end;
  };
  std::vector<Unit> units;
  for (const auto& s : spans) {
    if (s.text.empty()) continue;
    size_t base = all.size();
    all += s.text;
    if (s.atomic || !s.format) {
      units.push_back({base, all.size(), s.format, is_weak(first_char(s.text)), is_weak(last_char(s.text))});
      continue;
    }
    // The character at `i` (with its backslash when escaped): its length and whether it is weak.
    auto at = [&](size_t i) {
      if (s.text[i] == '\\' && i + 1 < s.text.size())
        return std::pair<size_t, bool>{1 + utf8::decode(s.text, i + 1).len, true};
      utf8::Unit c = utf8::decode(s.text, i);
      return std::pair<size_t, bool>{c.len, is_weak(c.cp)};
    };
    size_t i = 0;
    while (i < s.text.size()) {
      auto [len, weak] = at(i);
      if (!weak) break;
      units.push_back({base + i, base + i + len, s.format, true, true});
      i += len;
    }
    // The weak characters at the end, found by walking the rest once.
    size_t middle_end = i, k = i;
    while (k < s.text.size()) {
      auto [len, weak] = at(k);
      k += len;
      if (!weak) middle_end = k;
    }
    if (middle_end > i) units.push_back({base + i, base + middle_end, s.format, false, false});
    for (k = middle_end; k < s.text.size();) {
      size_t len = at(k).first;
      units.push_back({base + k, base + k + len, s.format, true, true});
      k += len;
    }
  }
  const size_t n = units.size();
  // Each stretch of one format begins and ends with a unit that is neither white space nor
  // punctuation: a marker beside one of those would not be taken for emphasis.
  auto trim_edges = [&](unsigned bit) {
    for (size_t i = 0; i < n;) {
      if (!(units[i].format & bit)) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && (units[j].format & bit)) ++j;
      size_t s = i, e = j;
      while (s < e && units[s].weak_start) units[s++].format &= ~bit;
      while (e > s && units[e - 1].weak_end) units[--e].format &= ~bit;
      i = j;
    }
  };
  for (unsigned bit : {kBold, kItalic, kStruck}) trim_edges(bit);
  auto run_length = [&](size_t from, unsigned bit) {
    size_t k = from;
    while (k < n && (units[k].format & bit)) ++k;
    return k - from;
  };
  // Whether the markers standing together between two characters are each taken as meant: a run
  // of one marker character can open when what follows is no white space and either no punctuation
  // or preceded by some, and close the other way round. The neighbour of a run inside the cluster
  // is the next run's marker, a punctuation character.
  auto cluster_ok = [](const std::vector<unsigned>& closers, const std::vector<unsigned>& openers, bool before_weak,
                       bool after_weak, bool star_open) {
    struct Run {
      bool star, opens, closes;
    };
    std::array<Run, 6> runs{};  // at most three formats close and three open
    size_t count = 0;
    auto add = [&](unsigned bit, bool opener) {
      bool star = bit != kStruck;
      if (count == 0 || runs[count - 1].star != star) runs[count++] = {star, false, false};
      (opener ? runs[count - 1].opens : runs[count - 1].closes) = true;
    };
    for (unsigned c : closers) add(c, false);
    for (unsigned o : openers) add(o, true);
    for (size_t r = 0; r < count; ++r) {
      bool prev_weak = r == 0 ? before_weak : true, next_weak = r + 1 == count ? after_weak : true;
      if (runs[r].opens && next_weak && !prev_weak) return false;
      // A "*" that could close as well would close the one still open around it.
      if (runs[r].opens && runs[r].star && star_open && (!prev_weak || next_weak)) return false;
      if (runs[r].closes && prev_weak && !next_weak) return false;
    }
    return true;
  };
  std::string out;
  out.reserve(all.size() + 16);
  // One pass writes the units; a closing cluster that cannot be read as meant ends that format one
  // unit earlier, and the pass starts again.
  auto write = [&]() {
    out.clear();
    std::vector<unsigned> open, closers, bits, openers, pick, order;  // open: outermost first
    unsigned on = 0;                                                  // the formats open
    for (size_t u = 0; u <= n; ++u) {
      unsigned want = u < n ? units[u].format : 0;
      if (u < n && want == on) {
        out.append(all, units[u].b, units[u].e - units[u].b);
        continue;
      }
      size_t keep = 0;
      while (keep < open.size() && (want & open[keep])) ++keep;
      closers.assign(open.rbegin(), open.rend() - static_cast<long>(keep));
      unsigned reopened = 0;
      for (unsigned c : closers) reopened |= c & want;
      open.resize(keep);
      on = 0;
      for (unsigned f : open) on |= f;
      bool before_weak = u == 0 || units[u - 1].weak_end, after_weak = u == n || units[u].weak_start;
      unsigned start = after_weak ? 0 : want & ~on;
      // A format closed only to let an outer one end opens again where its marker stands outside a word.
      if (!before_weak) start &= ~reopened;
      bits.clear();
      for (unsigned bit : {kBold, kItalic, kStruck})
        if (start & bit) bits.push_back(bit);
      // The format that lasts longest is the outermost, so that fewer markers close and reopen.
      std::stable_sort(bits.begin(), bits.end(),
                       [&](unsigned x, unsigned y) { return run_length(u, x) > run_length(u, y); });
      // The most formats that can open here, in the first order that reads as meant; the others
      // wait for a later unit.
      openers.clear();
      bool found = false;
      for (size_t size = bits.size() + 1; size-- > 0 && !found;) {
        for (unsigned mask = 0; mask < (1u << bits.size()) && !found; ++mask) {
          if (static_cast<size_t>(__builtin_popcount(mask)) != size) continue;
          pick.clear();
          for (size_t k = 0; k < bits.size(); ++k)
            if (mask & (1u << k)) pick.push_back(bits[k]);
          order = pick;
          do {
            if (cluster_ok(closers, order, before_weak, after_weak, (on & (kBold | kItalic)) != 0)) {
              openers = order;
              found = true;
              break;
            }
            std::next_permutation(order.begin(), order.end());
          } while (order != pick);
        }
      }
      if (!found) {
        units[u - 1].format &= ~closers.back();
        trim_edges(closers.back());
        return false;
      }
      for (unsigned c : closers) out += marker_of(c);
      for (unsigned o : openers) {
        out += marker_of(o);
        open.push_back(o);
        on |= o;
      }
      if (u < n) out.append(all, units[u].b, units[u].e - units[u].b);
    }
    return true;
  };
  for (size_t pass = 0; pass < 3 * n + 1; ++pass)
    if (write()) return out;
  return all;
}

std::string collapse_ws(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (is_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    if (space && out.empty()) out += ' ';
    space = false;
    out += c;
  }
  if (space) out += ' ';
  return out;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string md_table(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return {};
  size_t cols = 0;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  if (cols == 0) return {};
  auto cell = [](std::string_view s) {
    std::string out;
    for (size_t start = 0; start < s.size();) {
      size_t end = s.find('\n', start);
      if (end == std::string_view::npos) end = s.size();
      std::string line = trim(s.substr(start, end - start));
      start = end + 1;
      if (line.empty()) continue;
      if (!out.empty()) out += kCellLineBreak;
      for (char c : line) {
        if (c == '|') out += "\\|";
        else out += c;
      }
    }
    return out;
  };
  std::string out;
  auto line = [&](const std::vector<std::string>& r) {
    out += '|';
    for (size_t i = 0; i < cols; ++i) {
      out += ' ';
      if (i < r.size()) out += cell(r[i]);
      out += " |";
    }
    out += '\n';
  };
  line(rows[0]);
  out += '|';
  for (size_t i = 0; i < cols; ++i) out += " --- |";
  out += '\n';
  for (size_t i = 1; i < rows.size(); ++i) line(rows[i]);
  out.pop_back();
  return out;
}

std::string join_blocks(const std::vector<std::string>& blocks) {
  std::string out;
  char last_marker = 0;  // of the block before, when it is a list
  for (const auto& b : blocks) {
    std::string t = trim(b);
    if (t.empty()) continue;
    if (!out.empty()) out += "\n\n";
    // Keep the block's own leading indentation (nested list items), drop only blank lines around it.
    size_t start = 0;
    while (start < b.size() && (b[start] == '\n' || b[start] == '\r')) ++start;
    size_t end = b.size();
    while (end > start && (b[end - 1] == '\n' || b[end - 1] == ' ' || b[end - 1] == '\r')) --end;
    std::string_view block = std::string_view(b).substr(start, end - start);
    std::string switched;
    if (char first = list_marker(block); first && first == last_marker) block = switched = switch_markers(block);
    // The list the next block must stay apart from is the one this block ends with.
    last_marker = 0;
    if (list_marker(block)) {
      for (size_t line = 0; line < block.size();) {
        size_t next = block.find('\n', line);
        if (next == std::string_view::npos) next = block.size();
        if (char m = list_marker(block.substr(line, next - line))) last_marker = m;
        line = next + 1;
      }
    }
    out.append(block);
  }
  return out;
}

}  // namespace lumaret::convert
