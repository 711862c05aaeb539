/*
 * Turns an Office Math element tree into TeX by one recursive walk. omml_markdown chooses inline
 * or display dollar signs and has omml_to_tex run a fresh Writer over the children of each
 * equation. Writer::node picks a form by the element's local name, the handlers fetch their named
 * parts through arg, and children joins the results with append, which keeps a command apart from
 * a letter after it. Elements without a form of their own are replaced by their children's TeX.
 * The only state carried through the walk is rows_, which tells symbol how to write an ampersand.
 */
#include "convert/omml.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/markdown.h"
#include "convert/zip_package.h"

namespace lumaret::convert {

namespace {

// Symbols an equation holds as characters, and their TeX commands.
const std::unordered_map<uint32_t, std::string_view>& symbols() {
  // clang-format off
  static const std::unordered_map<uint32_t, std::string_view> table = {
      {0x03B1, "\\alpha"},   {0x03B2, "\\beta"},    {0x03B3, "\\gamma"},   {0x03B4, "\\delta"},   {0x03B5, "\\epsilon"},
      {0x03F5, "\\epsilon"}, {0x03B6, "\\zeta"},    {0x03B7, "\\eta"},     {0x03B8, "\\theta"},   {0x03D1, "\\vartheta"},
      {0x03B9, "\\iota"},    {0x03BA, "\\kappa"},   {0x03BB, "\\lambda"},  {0x03BC, "\\mu"},      {0x03BD, "\\nu"},
      {0x03BE, "\\xi"},      {0x03BF, "o"},         {0x03C0, "\\pi"},      {0x03D6, "\\varpi"},   {0x03C1, "\\rho"},
      {0x03F1, "\\varrho"},  {0x03C2, "\\varsigma"}, {0x03C3, "\\sigma"},  {0x03C4, "\\tau"},     {0x03C5, "\\upsilon"},
      {0x03C6, "\\phi"},     {0x03D5, "\\phi"},     {0x03C7, "\\chi"},     {0x03C8, "\\psi"},     {0x03C9, "\\omega"},
      {0x0391, "A"},         {0x0392, "B"},         {0x0393, "\\Gamma"},   {0x0394, "\\Delta"},   {0x0395, "E"},
      {0x0396, "Z"},         {0x0397, "H"},         {0x0398, "\\Theta"},   {0x0399, "I"},         {0x039A, "K"},
      {0x039B, "\\Lambda"},  {0x039C, "M"},         {0x039D, "N"},         {0x039E, "\\Xi"},      {0x039F, "O"},
      {0x03A0, "\\Pi"},      {0x03A1, "P"},         {0x03A3, "\\Sigma"},   {0x03A4, "T"},         {0x03A5, "\\Upsilon"},
      {0x03A6, "\\Phi"},     {0x03A7, "X"},         {0x03A8, "\\Psi"},     {0x03A9, "\\Omega"},
      {0x2212, "-"},         {0x00B1, "\\pm"},      {0x2213, "\\mp"},      {0x00D7, "\\times"},   {0x00F7, "\\div"},
      {0x22C5, "\\cdot"},    {0x00B7, "\\cdot"},    {0x2217, "\\ast"},     {0x2218, "\\circ"},    {0x2264, "\\le"},
      {0x2265, "\\ge"},      {0x2260, "\\ne"},      {0x2248, "\\approx"},  {0x2261, "\\equiv"},   {0x223C, "\\sim"},
      {0x2245, "\\cong"},    {0x221D, "\\propto"},  {0x226A, "\\ll"},      {0x226B, "\\gg"},      {0x221E, "\\infty"},
      {0x2202, "\\partial"}, {0x2207, "\\nabla"},   {0x2208, "\\in"},      {0x2209, "\\notin"},   {0x220B, "\\ni"},
      {0x2282, "\\subset"},  {0x2283, "\\supset"},  {0x2286, "\\subseteq"}, {0x2287, "\\supseteq"}, {0x222A, "\\cup"},
      {0x2229, "\\cap"},     {0x2205, "\\emptyset"}, {0x2200, "\\forall"}, {0x2203, "\\exists"},  {0x00AC, "\\neg"},
      {0x2227, "\\wedge"},   {0x2228, "\\vee"},     {0x2192, "\\to"},      {0x2190, "\\leftarrow"}, {0x2194, "\\leftrightarrow"},
      {0x21D2, "\\Rightarrow"}, {0x21D0, "\\Leftarrow"}, {0x21D4, "\\Leftrightarrow"}, {0x21A6, "\\mapsto"},
      {0x2211, "\\sum"},     {0x220F, "\\prod"},    {0x2210, "\\coprod"},  {0x222B, "\\int"},     {0x222C, "\\iint"},
      {0x222D, "\\iiint"},   {0x222E, "\\oint"},    {0x22C3, "\\bigcup"},  {0x22C2, "\\bigcap"},  {0x22C1, "\\bigvee"},
      {0x22C0, "\\bigwedge"}, {0x2A01, "\\bigoplus"}, {0x2A02, "\\bigotimes"}, {0x2295, "\\oplus"}, {0x2297, "\\otimes"},
      {0x2032, "'"},         {0x2033, "''"},        {0x2026, "\\ldots"},   {0x22EF, "\\cdots"},   {0x22EE, "\\vdots"},
      {0x22F1, "\\ddots"},   {0x00B0, "^{\\circ}"}, {0x210F, "\\hbar"},    {0x2113, "\\ell"},     {0x211D, "\\mathbb{R}"},
      {0x2115, "\\mathbb{N}"}, {0x2124, "\\mathbb{Z}"}, {0x211A, "\\mathbb{Q}"}, {0x2102, "\\mathbb{C}"}, {0x2223, "\\mid"},
      {0x2225, "\\parallel"}, {0x22A5, "\\perp"},   {0x2220, "\\angle"},   {0x27E8, "\\langle"},  {0x27E9, "\\rangle"},
      {0x2329, "\\langle"},  {0x232A, "\\rangle"},  {0x230A, "\\lfloor"},  {0x230B, "\\rfloor"},  {0x2308, "\\lceil"},
      {0x2309, "\\rceil"},   {0x2016, "\\|"},       {0x221A, "\\surd"},    {0x2234, "\\therefore"}, {0x2235, "\\because"},
      {0x00A0, " "},         {0x2009, "\\,"},       {0x2005, "\\;"},       {0x2003, "\\quad"},
  };
  // clang-format on
  return table;
}

// Functions TeX sets upright with their own spacing.
bool is_function_name(std::string_view s) {
  // Each entry must also be a TeX command, because Writer::text forms the command by putting a
  // backslash before the name. The match is exact and case-sensitive, so "Sin" or "sinx" stays
  // ordinary letters.
  static const std::string_view names[] = {"sin",    "cos",  "tan",  "cot",  "sec",  "csc", "arcsin", "arccos",
                                           "arctan", "sinh", "cosh", "tanh", "coth", "log", "ln",     "lg",
                                           "exp",    "lim",  "max",  "min",  "sup",  "inf", "det",    "dim",
                                           "gcd",    "deg",  "arg",  "ker",  "hom",  "Pr"};
  for (auto n : names)
    if (s == n) return true;
  return false;
}

// The next code point of UTF-8 text at i (a stray byte stands for itself).
uint32_t next_code_point(std::string_view s, size_t& i) {
  // The caller must ensure i < s.size(). For the bytes E2 88 92 the lead byte leaves 2, the next
  // makes 0x88 and the last 0x2212, the minus sign. A sequence cut short ends at the first byte
  // that continues nothing, so i still advances by at least one and callers' loops finish.
  unsigned char c = static_cast<unsigned char>(s[i++]);
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  uint32_t cp = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : more == 1 ? c & 0x1F : c;
  for (int k = 0; k < more && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends a piece of TeX; "\alpha" followed by "x" must not read as "\alphax".
void append(std::string& out, std::string_view piece) {
  if (piece.empty()) return;
  if (ascii_letter(piece[0])) {
    // Walks back over the letters at the end of the output to see whether a command's backslash
    // precedes them. With "2\alpha" and the piece "x", i stops at 2, just after the backslash, and
    // a space goes in: "2\alpha x". Two backslashes in a row are a row break, not the start of a
    // command, so they get no space.
    size_t i = out.size();
    while (i > 0 && ascii_letter(out[i - 1])) --i;
    if (i < out.size() && i > 0 && out[i - 1] == '\\' && (i < 2 || out[i - 2] != '\\')) out += ' ';
  }
  out += piece;
}

// A base that needs no braces before "_" or "^": one letter, digit, character or command.
bool single_token(const std::string& s) {
  // False here makes braced_base return "{}", so a script whose base is empty still has something
  // to attach to.
  if (s.empty()) return false;
  if (s[0] == '\\') {
    // Only a bare command passes: "\alpha" does, while "\frac{a}{b}" stops at the brace and gets
    // wrapped. i > 1 rejects a lone backslash.
    size_t i = 1;
    while (i < s.size() && ascii_letter(s[i])) ++i;
    return i == s.size() && i > 1;
  }
  // Counts code points, not bytes, so one accented or Greek letter needs no braces, while "12"
  // does: without them a script would attach to the 2 alone.
  size_t i = 0;
  next_code_point(s, i);
  return i == s.size() && s[0] != '{' && s[0] != '}';
}

std::string braced_base(const std::string& s) { return single_token(s) ? s : "{" + s + "}"; }

// The view points into the XML document's own storage, so it must not outlive the document.
std::string_view attr_val(const pugi::xml_node& n, std::string_view child) {
  return attr_local(child_local(n, child), "val").value();
}

bool on(const pugi::xml_node& pr, std::string_view child) { return on_off(child_local(pr, child)); }

// A delimiter character of \left and \right.
std::string delimiter(std::string_view c) {
  // TeX requires \left and \right in pairs; "." is the delimiter that draws nothing.
  if (c.empty()) return ".";
  if (c == "{") return "\\{";
  if (c == "}") return "\\}";
  size_t i = 0;
  uint32_t cp = next_code_point(c, i);
  auto it = symbols().find(cp);
  // Only table entries that are commands are used. A prime, for example, maps to a plain "'", so
  // it falls through and keeps its original character.
  if (it != symbols().end() && it->second[0] == '\\') return std::string(it->second);
  return std::string(c);
}

class Writer {
 public:
  std::string node(const pugi::xml_node& n) {
    if (n.type() != pugi::node_element) return {};
    std::string_view name = local_name(n);
    // The size test must come first: on a shorter name size() - 2 would wrap around and substr
    // would throw. Skipping these elements keeps settings out of the output; the handlers read
    // them from their parent instead.
    if (name.size() > 2 && name.substr(name.size() - 2) == "Pr") return {};  // properties
    if (name == "r") return run(n);
    if (name == "t") return text(n.text().get(), false, false);
    if (name == "f") return fraction(n);
    if (name == "sSub") return braced_base(arg(n, "e")) + "_{" + arg(n, "sub") + "}";
    if (name == "sSup") return braced_base(arg(n, "e")) + "^{" + arg(n, "sup") + "}";
    if (name == "sSubSup") return braced_base(arg(n, "e")) + "_{" + arg(n, "sub") + "}^{" + arg(n, "sup") + "}";
    // The empty group gives the scripts a base of their own, so they stand before the expression
    // and do not attach to whatever was written earlier.
    if (name == "sPre") return "{}_{" + arg(n, "sub") + "}^{" + arg(n, "sup") + "}" + arg(n, "e");
    if (name == "rad") return radical(n);
    if (name == "nary") return nary(n);
    if (name == "d") return delimited(n);
    if (name == "func") return function(n);
    if (name == "acc") return accent(n);
    if (name == "bar") {
      bool top = attr_val(child_local(n, "barPr"), "pos") == "top";
      return std::string(top ? "\\overline{" : "\\underline{") + arg(n, "e") + "}";
    }
    if (name == "borderBox") return "\\boxed{" + arg(n, "e") + "}";
    if (name == "groupChr") {
      pugi::xml_node pr = child_local(n, "groupChrPr");
      // The brace goes on top if either the position or the character (U+23DE, the top curly
      // bracket) says so; anything else becomes an underbrace.
      bool top = attr_val(pr, "pos") == "top" || attr_val(pr, "chr") == "\u23DE";
      return std::string(top ? "\\overbrace{" : "\\underbrace{") + arg(n, "e") + "}";
    }
    // Limits are written as plain scripts. A base of "lim" has already become "\lim", a single
    // token, so the result reads "\lim_{n\to\infty}" without braces round the command.
    if (name == "limLow") return braced_base(arg(n, "e")) + "_{" + arg(n, "lim") + "}";
    if (name == "limUpp") return braced_base(arg(n, "e")) + "^{" + arg(n, "lim") + "}";
    if (name == "eqArr") return rows(n, "aligned");
    if (name == "m") return matrix(n);
    if (name == "phant") {
      pugi::xml_node pr = child_local(n, "phantPr");
      // Content is dropped only when "show" is present and off; a missing element means it is
      // shown.
      if (child_local(pr, "show") && !on(pr, "show")) return {};
      return arg(n, "e");
    }
    // Containers and unfamiliar elements lose only their tag; their content is still converted.
    return children(n);
  }

  std::string children(const pugi::xml_node& n) {
    std::string out;
    for (auto c : n.children()) append(out, node(c));
    return out;
  }

 private:
  std::string arg(const pugi::xml_node& n, std::string_view name) { return children(child_local(n, name)); }

  std::string run(const pugi::xml_node& r) {
    pugi::xml_node pr = child_local(r, "rPr");
    bool normal = on(pr, "nor");
    bool upright = attr_val(pr, "sty") == "p";
    // The pieces are gathered before conversion, so a function name split over several t elements
    // of one run is still recognised. A name split over several runs is not.
    std::string raw;
    for (auto c : r.children()) {
      std::string_view name = local_name(c);
      if (name == "t") raw += c.text().get();
      else if (name == "tab") raw += ' ';
    }
    // A w:r (Word's run, not a math one) holds words within the equation.
    bool word_run = std::string_view(r.name()).rfind("w:", 0) == 0;
    return text(raw, normal || word_run, upright);
  }

  std::string text(std::string_view raw, bool normal, bool upright) {
    if (raw.empty()) return {};
    // The trimmed copy serves only the name test, so " sin " becomes "\sin". The test precedes the
    // check for normal text, so a function name in such a run is a command too. The branches below
    // use raw, whose outer spaces matter inside \text.
    std::string word = trim(raw);
    if (is_function_name(word)) return "\\" + word;
    if (normal) return "\\text{" + escape_text(raw) + "}";
    std::string out;
    for (size_t i = 0; i < raw.size();) {
      size_t start = i;
      uint32_t cp = next_code_point(raw, i);
      append(out, symbol(cp, raw.substr(start, i - start)));
    }
    // \mathrm is for upright words of at least two ASCII letters: "kg" becomes "\mathrm{kg}",
    // while a single "x" or a mixed piece like "2x" is returned as it is.
    bool word_like = raw.size() > 1;
    for (char c : raw) word_like = word_like && ascii_letter(c);
    return upright && word_like ? "\\mathrm{" + out + "}" : out;
  }

  std::string symbol(uint32_t cp, std::string_view bytes) {
    switch (cp) {
      case '{': return "\\{";
      case '}': return "\\}";
      case '\\': return "\\backslash ";
      case '#': return "\\#";
      case '$': return "\\$";
      case '%': return "\\%";
      case '_': return "\\_";
      case '~': return "\\sim ";
      case '^': return "\\hat{}";
      case '&': return rows_ ? "&" : "\\&";  // an alignment mark inside an equation array
      default: break;
    }
    auto it = symbols().find(cp);
    // Characters without an entry keep their original UTF-8 bytes, so letters of other scripts
    // pass through.
    return it != symbols().end() ? std::string(it->second) : std::string(bytes);
  }

  static std::string escape_text(std::string_view s) {
    std::string out;
    for (char c : s) {
      // The backslash is left out of this list because the next test replaces it with a command;
      // listing it here would write it twice. "50%" becomes "50\%".
      if (c == '{' || c == '}' || c == '#' || c == '$' || c == '%' || c == '&' || c == '_') out += '\\';
      if (c == '\\') out += "\\textbackslash ";
      else out += c;
    }
    return out;
  }

  std::string fraction(const pugi::xml_node& f) {
    std::string_view type = attr_val(child_local(f, "fPr"), "type");
    std::string num = arg(f, "num"), den = arg(f, "den");
    // A fraction on one line needs braces to keep its parts together: "x+1" over "2" becomes
    // "{x+1}/2".
    if (type == "lin" || type == "skw") return braced_base(num) + "/" + braced_base(den);
    if (type == "noBar") return "{" + num + " \\atop " + den + "}";
    return "\\frac{" + num + "}{" + den + "}";
  }

  std::string radical(const pugi::xml_node& r) {
    std::string deg = arg(r, "deg");
    // An empty degree counts as hidden, so a square root never gets an empty "[]".
    if (on(child_local(r, "radPr"), "degHide") || deg.empty()) return "\\sqrt{" + arg(r, "e") + "}";
    return "\\sqrt[" + deg + "]{" + arg(r, "e") + "}";
  }

  std::string nary(const pugi::xml_node& n) {
    pugi::xml_node pr = child_local(n, "naryPr");
    pugi::xml_node chr = child_local(pr, "chr");
    std::string op = chr ? delimiter(attr_local(chr, "val").value()) : "\\int";  // an integral when unnamed
    std::string out = op;
    std::string sub = arg(n, "sub"), sup = arg(n, "sup");
    // Each limit is written only if it is neither hidden nor empty. A sum from "i=1" to "n" over
    // "x" gives "\sum_{i=1}^{n} x"; the space before the operand keeps an operator without limits
    // from running into it.
    if (!on(pr, "subHide") && !sub.empty()) out += "_{" + sub + "}";
    if (!on(pr, "supHide") && !sup.empty()) out += "^{" + sup + "}";
    std::string e = arg(n, "e");
    if (!e.empty()) out += " " + e;
    return out;
  }

  std::string delimited(const pugi::xml_node& d) {
    pugi::xml_node pr = child_local(d, "dPr");
    // A missing element and an empty value differ: the first yields the fallback, the second an
    // empty string, which delimiter turns into ".". An opening "{" with an empty closing character
    // thus gives "\left\{" and "\right.", as in a definition by cases.
    auto chr = [&](std::string_view name, std::string_view fallback) -> std::string {
      pugi::xml_node c = child_local(pr, name);
      return c ? std::string(attr_local(c, "val").value()) : std::string(fallback);
    };
    std::string sep = chr("sepChr", "|");
    std::string inner;
    bool first = true;
    for (auto e : d.children()) {
      if (local_name(e) != "e") continue;
      if (!first) inner += sep == "|" ? "\\mid " : delimiter(sep);
      inner += children(e);
      first = false;
    }
    return "\\left" + delimiter(chr("begChr", "(")) + inner + "\\right" + delimiter(chr("endChr", ")"));
  }

  std::string function(const pugi::xml_node& f) {
    std::string name = arg(f, "fName");
    // The braces also end the command's name: "\sin" and "x" make "\sin{x}", not "\sinx".
    return name + "{" + arg(f, "e") + "}";
  }

  std::string accent(const pugi::xml_node& a) {
    pugi::xml_node chr = child_local(child_local(a, "accPr"), "chr");
    // The combining circumflex stands in when no character is named; a character missing from the
    // chain below also ends as \hat.
    std::string_view c = chr ? attr_local(chr, "val").value() : "\u0302";
    std::string_view cmd = "\\hat";
    if (c == "\u0303") cmd = "\\tilde";
    else if (c == "\u0304" || c == "\u0305" || c == "\u00AF") cmd = "\\bar";
    else if (c == "\u0307" || c == "\u02D9") cmd = "\\dot";
    else if (c == "\u0308") cmd = "\\ddot";
    else if (c == "\u20D7" || c == "\u2192") cmd = "\\vec";
    else if (c == "\u0301") cmd = "\\acute";
    else if (c == "\u0300") cmd = "\\grave";
    else if (c == "\u0306") cmd = "\\breve";
    else if (c == "\u030C") cmd = "\\check";
    return std::string(cmd) + "{" + arg(a, "e") + "}";
  }

  std::string rows(const pugi::xml_node& arr, std::string_view env) {
    // Must be raised before the children are converted, since symbol reads it during that walk.
    ++rows_;
    std::string out = "\\begin{" + std::string(env) + "}";
    bool first = true;
    for (auto e : arr.children()) {
      if (local_name(e) != "e") continue;
      out += (first ? "" : " \\\\ ") + children(e);
      first = false;
    }
    --rows_;
    return out + "\\end{" + std::string(env) + "}";
  }

  std::string matrix(const pugi::xml_node& m) {
    std::string out = "\\begin{matrix}";
    bool first_row = true;
    for (auto mr : m.children()) {
      if (local_name(mr) != "mr") continue;
      if (!first_row) out += " \\\\ ";
      bool first_cell = true;
      for (auto e : mr.children()) {
        if (local_name(e) != "e") continue;
        out += (first_cell ? "" : " & ") + children(e);
        first_cell = false;
      }
      first_row = false;
    }
    return out + "\\end{matrix}";
  }

  // Depth of nested equation arrays. A counter and not a flag, so leaving an inner array does not
  // end the outer one.
  int rows_ = 0;
};

}  // namespace

// Starts at the children, so `math` itself is never dispatched by name, and a new Writer starts
// with rows_ at 0.
std::string omml_to_tex(const pugi::xml_node& math) { return trim(Writer().children(math)); }

std::string omml_markdown(const pugi::xml_node& n) {
  if (local_name(n) == "oMathPara") {
    std::string out;
    // Every equation of the paragraph gets its own pair of "$$", separated by a space; empty ones
    // leave no stray dollar signs.
    for (auto m : n.children()) {
      if (local_name(m) != "oMath") continue;
      std::string tex = omml_to_tex(m);
      if (!tex.empty()) out += (out.empty() ? "$$" : " $$") + tex + "$$";
    }
    return out;
  }
  std::string tex = omml_to_tex(n);
  return tex.empty() ? std::string() : "$" + tex + "$";
}

}  // namespace lumaret::convert
