// Word (docx): headings from paragraph styles, lists from numbering (the paragraph's own or its
// style's), tables, links, emphasis, equations, content controls, form fields and text boxes.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convert/formats.h"
#include "convert/markdown.h"
#include "convert/omml.h"
#include "convert/zip_package.h"

namespace lumaret::convert {

namespace {

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

class Docx {
 public:
  explicit Docx(ZipPackage& pkg) : pkg_(pkg) {}

  std::string run(const std::string& doc_part) {
    rels_ = pkg_.rels(doc_part);
    load_styles();
    load_numbering();
    auto doc = pkg_.xml(doc_part);
    pugi::xml_node body = child_local(child_local(*doc, "document"), "body");
    if (!body) throw ConvertFailure{"word/document.xml 缺少正文"};
    std::vector<std::string> blocks;
    blocks_of(body, blocks, false);
    return join_blocks(blocks) + "\n";
  }

 private:
  struct Style {
    int heading = 0;  // 1..6
    std::string based_on;
    std::string name;       // lower-cased
    bool numbered = false;  // has a numPr of its own
    std::string num_id;     // of that numPr; may be empty when it only sets the level
    int ilvl = -1;
    int indent = -1;  // left indent in twips; -1 when the style sets none
  };

  struct Level {
    bool ordered = false;
    int start = 1;
    std::string style;  // the paragraph style this level is tied to (w:pStyle)
    int indent = -1;    // where the level's text starts, in twips; -1 when unset
  };
  using Levels = std::map<int, Level>;
  struct List {
    Levels levels;
    // Lists of one definition count on from each other, as Word numbers them, unless one restarts.
    std::string counter;
  };

  // Where a list item stands: its list, its level and, for a numbered list, its number.
  struct Item {
    std::string num_id;
    int depth = 0;
    bool ordered = false;
    int number = 1;
    int indent = 0;  // where the item's text starts, in twips
  };

  // The left indent a paragraph's properties set (w:left, or w:start as newer Word writes it), in
  // twips; -1 when they set none.
  static int left_indent(const pugi::xml_node& ppr) {
    pugi::xml_node ind = child_local(ppr, "ind");
    pugi::xml_attribute a = attr_local(ind, "left");
    if (!a) a = attr_local(ind, "start");
    return a ? std::atoi(a.value()) : -1;
  }

  void load_styles() {
    auto doc = pkg_.xml("word/styles.xml");
    if (!doc) return;
    for (auto s : child_local(*doc, "styles").children()) {
      if (local_name(s) != "style") continue;
      Style st;
      std::string id = attr_local(s, "styleId").value();
      std::string name = lower(attr_local(child_local(s, "name"), "val").value());
      if (name.rfind("heading ", 0) == 0) st.heading = std::atoi(name.c_str() + 8);
      else if (name == "title") st.heading = 1;
      if (auto lvl = child_local(child_local(s, "pPr"), "outlineLvl"); lvl && st.heading == 0) {
        int v = std::atoi(attr_local(lvl, "val").value());
        if (v >= 0 && v < 9) st.heading = v + 1;
      }
      if (st.heading > 6) st.heading = 6;
      st.based_on = attr_local(child_local(s, "basedOn"), "val").value();
      st.name = name;
      if (pugi::xml_node num = child_local(child_local(s, "pPr"), "numPr")) {
        st.numbered = true;
        st.num_id = attr_local(child_local(num, "numId"), "val").value();
        if (pugi::xml_node l = child_local(num, "ilvl")) st.ilvl = std::atoi(attr_local(l, "val").value());
      }
      st.indent = left_indent(child_local(s, "pPr"));
      styles_[id] = st;
    }
  }

  int heading_of(const std::string& style_id) const {
    std::string id = style_id;
    for (int depth = 0; depth < 10 && !id.empty(); ++depth) {
      auto it = styles_.find(id);
      if (it == styles_.end()) break;
      if (it->second.heading) return it->second.heading;
      id = it->second.based_on;
    }
    // Documents written without a styles part still name the built-in heading styles.
    std::string l = lower(style_id);
    if (l.rfind("heading", 0) == 0) {
      int n = std::atoi(l.c_str() + 7);
      if (n >= 1) return n > 6 ? 6 : n;
    }
    if (l == "title") return 1;
    return 0;
  }

  static Level read_level(const pugi::xml_node& l) {
    Level lv;
    std::string fmt = attr_local(child_local(l, "numFmt"), "val").value();
    // Decimal, letters, roman and the East Asian counting formats all number their items.
    lv.ordered = !(fmt.empty() || fmt == "bullet" || fmt == "none");
    if (pugi::xml_node st = child_local(l, "start")) lv.start = std::atoi(attr_local(st, "val").value());
    lv.style = attr_local(child_local(l, "pStyle"), "val").value();
    lv.indent = left_indent(child_local(l, "pPr"));
    return lv;
  }

  void load_numbering() {
    auto doc = pkg_.xml("word/numbering.xml");
    if (!doc) return;
    pugi::xml_node root = child_local(*doc, "numbering");
    std::map<std::string, Levels> abstract;
    std::map<std::string, std::string> style_link;  // abstractNumId -> numbering style it takes its levels from
    for (auto a : root.children()) {
      if (local_name(a) != "abstractNum") continue;
      std::string id = attr_local(a, "abstractNumId").value();
      auto& levels = abstract[id];
      for (auto l : a.children())
        if (local_name(l) == "lvl") levels[std::atoi(attr_local(l, "ilvl").value())] = read_level(l);
      if (pugi::xml_node link = child_local(a, "numStyleLink")) style_link[id] = attr_local(link, "val").value();
    }
    std::map<std::string, std::string> abstract_of;
    for (auto n : root.children())
      if (local_name(n) == "num")
        abstract_of[attr_local(n, "numId").value()] = attr_local(child_local(n, "abstractNumId"), "val").value();
    for (auto n : root.children()) {
      if (local_name(n) != "num") continue;
      std::string abs = abstract_of[attr_local(n, "numId").value()];
      // A list that follows a numbering style takes the levels of the list that style names.
      if (auto link = style_link.find(abs); link != style_link.end()) {
        auto st = styles_.find(link->second);
        if (st != styles_.end() && !st->second.num_id.empty()) abs = abstract_of[st->second.num_id];
      }
      std::string num_id = attr_local(n, "numId").value();
      List list{abstract[abs], "a" + abs};
      for (auto o : n.children()) {
        if (local_name(o) != "lvlOverride") continue;
        int ilvl = std::atoi(attr_local(o, "ilvl").value());
        if (pugi::xml_node l = child_local(o, "lvl")) list.levels[ilvl] = read_level(l);
        if (pugi::xml_node st = child_local(o, "startOverride")) {
          list.levels[ilvl].start = std::atoi(attr_local(st, "val").value());
          list.counter = "n" + num_id;
        }
      }
      numbering_[num_id] = std::move(list);
    }
  }

  // The list item a paragraph is, through its own numbering or its style's (and the styles that
  // style is based on); nullopt for a paragraph outside any list.
  std::optional<Item> list_item(const pugi::xml_node& ppr) {
    std::string num_id;
    int ilvl = -1;
    if (pugi::xml_node num = child_local(ppr, "numPr")) {
      num_id = attr_local(child_local(num, "numId"), "val").value();
      if (pugi::xml_node l = child_local(num, "ilvl")) ilvl = std::atoi(attr_local(l, "val").value());
    }
    std::string style_id = attr_local(child_local(ppr, "pStyle"), "val").value();
    std::vector<const std::string*> chain;  // the paragraph's style, then the ones it is based on
    std::string builtin_name;
    int style_indent = -1;
    std::string id = style_id;
    for (int depth = 0; depth < 10 && !id.empty(); ++depth) {
      auto it = styles_.find(id);
      if (it == styles_.end()) break;
      chain.push_back(&it->first);
      const Style& st = it->second;
      if (builtin_name.empty()) builtin_name = st.name;
      if (style_indent < 0) style_indent = st.indent;
      if (st.numbered) {
        if (num_id.empty()) num_id = st.num_id;
        if (ilvl < 0) ilvl = st.ilvl;
      }
      id = st.based_on;
    }
    if (num_id.empty() || num_id == "0") return std::nullopt;
    auto list = numbering_.find(num_id);
    if (ilvl < 0 && list != numbering_.end()) {
      // The level tied to the paragraph's style, as Word finds it for a style-numbered paragraph.
      // The nearest style of the chain wins: "Step Detail" based on "List Number" is its own level.
      for (const std::string* c : chain)
        for (const auto& [l, lv] : list->second.levels)
          if (ilvl < 0 && lv.style == *c) ilvl = l;
    }
    if (ilvl < 0 || ilvl > 8) ilvl = 0;
    Item item{num_id, ilvl, false, 1};
    // Word's "List Bullet 2", "List Number 3" ... are lists of their own, one level deeper each.
    for (std::string_view prefix : {"list bullet ", "list number ", "list "}) {
      if (builtin_name.rfind(prefix, 0) != 0) continue;
      int n = std::atoi(builtin_name.c_str() + prefix.size());
      if (n >= 2 && n <= 9) item.depth = std::max(item.depth, n - 1);
      break;
    }
    const Level* lv = nullptr;
    if (list != numbering_.end())
      if (auto l = list->second.levels.find(ilvl); l != list->second.levels.end()) lv = &l->second;
    item.ordered = lv && lv->ordered;
    // The paragraph's own indent wins over its level's, and that over its style's, as in Word.
    item.indent = left_indent(ppr);
    if (item.indent < 0) item.indent = lv && lv->indent >= 0 ? lv->indent : style_indent;
    if (item.indent < 0) item.indent = 720 * (item.depth + 1);
    // Each list counts its levels: a level restarts under a new item of a shallower one.
    auto& counts = counters_[list != numbering_.end() ? list->second.counter : "n" + num_id];
    counts.resize(9, -1);  // -1: the level has had no item yet
    int& count = counts[static_cast<size_t>(ilvl)];
    count = count < 0 ? (lv ? lv->start : 1) : count + 1;
    std::fill(counts.begin() + ilvl + 1, counts.end(), -1);
    item.number = count;
    return item;
  }

  // Block content: the body, a table cell, a text box, a content control. In a cell (`in_cell`)
  // each paragraph is its plain text and a nested table gives its cells' text in order.
  void blocks_of(const pugi::xml_node& parent, std::vector<std::string>& blocks, bool in_cell) {
    for (auto n : parent.children()) {
      std::string_view name = local_name(n);
      if (name == "p") {
        if (in_cell) cell_paragraph(n, blocks);
        else paragraph_block(n, blocks);
      } else if (name == "tbl") {
        if (in_cell) {
          each_wrapped(n, "tr", [&](const pugi::xml_node& tr) {
            each_wrapped(tr, "tc", [&](const pugi::xml_node& tc) { blocks_of(tc, blocks, true); });
          });
        } else {
          blocks.push_back(table(n));
          last_item_.reset();
        }
      } else if (name == "sdt") {
        blocks_of(child_local(n, "sdtContent"), blocks, in_cell);
      } else if (name == "AlternateContent") {
        blocks_of(alternate(n), blocks, in_cell);
      } else if (name == "customXml" || name == "ins" || name == "smartTag") {
        blocks_of(n, blocks, in_cell);
      }
    }
  }

  // Rows of a table and cells of a row may stand inside content controls and custom XML, as Word
  // allows; each counts where it stands.
  template <class F>
  static void each_wrapped(const pugi::xml_node& parent, std::string_view name, const F& f) {
    for (auto n : parent.children()) {
      std::string_view ln = local_name(n);
      if (ln == name) f(n);
      else if (ln == "sdt") each_wrapped(child_local(n, "sdtContent"), name, f);
      else if (ln == "customXml") each_wrapped(n, name, f);
    }
  }

  // The branch of a markup-compatibility block this reader takes: the first choice whose required
  // namespaces it reads (drawing shapes, groups and canvases, whose text boxes the fallback's VML
  // repeats; equations), else the fallback. A choice needing anything else (an emoji as a symbol
  // of Word 2016, ink, 3-D models) has its text or picture in the fallback.
  static pugi::xml_node alternate(const pugi::xml_node& ac) {
    static const std::string_view kRead[][2] = {
        {"wps", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"},
        {"wpg", "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"},
        {"wpc", "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"},
        {"wp14", "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"},
        {"m", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    };
    for (auto c : ac.children()) {
      if (local_name(c) != "Choice") continue;
      bool read = true;
      std::string_view requires_ = attr_local(c, "Requires").value();
      for (size_t b = 0; read && b < requires_.size();) {
        size_t e = requires_.find(' ', b);
        if (e == std::string_view::npos) e = requires_.size();
        std::string prefix(requires_.substr(b, e - b));
        b = e + 1;
        if (prefix.empty()) continue;
        // The prefix names its namespace where it is declared; undeclared, it is taken at its word.
        std::string_view ns;
        std::string decl = "xmlns:" + prefix;
        for (pugi::xml_node up = c; up && ns.empty(); up = up.parent()) ns = up.attribute(decl.c_str()).value();
        read = false;
        for (const auto& k : kRead) read = read || (ns.empty() ? prefix == k[0] : ns == k[1]);
      }
      if (read) return c;
    }
    return child_local(ac, "Fallback");
  }

  // A paragraph among the blocks: a heading, a list item (kept with the items before it), a
  // paragraph continuing the open item, or one of its own; then the text boxes anchored in it.
  void paragraph_block(const pugi::xml_node& p, std::vector<std::string>& blocks) {
    item_.reset();
    int continued = -1;
    std::string b = paragraph(p, continued);
    std::vector<pugi::xml_node> boxes = std::move(boxes_);
    boxes_.clear();
    if (continued >= 0 && !blocks.empty()) {
      // A blank line and the item's indent keep the paragraph inside the item; the list goes on.
      blocks.back() += "\n\n" + b;
    } else if (!b.empty()) {
      // Consecutive items of one list stay together (no blank line between them), and so do the
      // lists nested under its items ("List Bullet 2" under "List Bullet" is a list of its own).
      bool joined = item_ && last_item_ && !blocks.empty() &&
                    (item_->num_id == last_item_->num_id || item_->depth > 0 || item_->num_id == run_top_);
      if (joined) blocks.back() += "\n" + b;
      else blocks.push_back(std::move(b));
      if (!joined) {
        run_top_.clear();
        open_.clear();
      }
      if (item_) {
        if (item_->depth == 0) run_top_ = item_->num_id;
        while (!open_.empty() && open_.back().first >= item_->depth) open_.pop_back();
        open_.emplace_back(item_->depth, item_->indent);
      }
      last_item_ = item_;
    }
    // A box's paragraphs are a flow of their own: they follow the paragraph and end its list.
    for (const auto& box : boxes) {
      last_item_.reset();
      blocks_of(box, blocks, false);
      last_item_.reset();
    }
  }

  // The indent of a paragraph outside any list: its own, else its style's (or the styles that one
  // is based on); 0 when none sets one.
  int paragraph_indent(const pugi::xml_node& ppr) const {
    int indent = left_indent(ppr);
    std::string id = attr_local(child_local(ppr, "pStyle"), "val").value();
    for (int depth = 0; indent < 0 && depth < 10 && !id.empty(); ++depth) {
      auto it = styles_.find(id);
      if (it == styles_.end()) break;
      indent = it->second.indent;
      id = it->second.based_on;
    }
    return indent < 0 ? 0 : indent;
  }

  // A paragraph's Markdown. `continued` is set to the depth of the open list item the paragraph
  // goes on (indented at least as far as that item's text, with no numbering of its own).
  std::string paragraph(const pugi::xml_node& p, int& continued) {
    pugi::xml_node ppr = child_local(p, "pPr");
    std::string text = trim(inline_content(p));
    if (text.empty()) return {};
    int heading = heading_of(attr_local(child_local(ppr, "pStyle"), "val").value());
    if (auto lvl = child_local(ppr, "outlineLvl"); lvl && !heading) {
      int v = std::atoi(attr_local(lvl, "val").value());
      if (v >= 0 && v < 6) heading = v + 1;
    }
    if (heading) {
      for (auto& c : text)
        if (c == '\n') c = ' ';
      return std::string(static_cast<size_t>(heading), '#') + " " + text;
    }
    // Text that merely looks like Markdown at a line's start ("1. ", "- ", "# ") stays text.
    text = escape_line_starts(text);
    std::string indent;
    if ((item_ = list_item(ppr))) {
      indent.assign(static_cast<size_t>(item_->depth) * 4, ' ');
      std::string marker = item_->ordered ? std::to_string(item_->number) + ". " : "- ";
      return indent + marker + lines(text, "\n" + indent + "    ");
    }
    if (last_item_ && !open_.empty()) {
      int at = paragraph_indent(ppr);
      for (size_t i = open_.size(); at > 0 && i-- > 0;) {
        if (at < open_[i].second) continue;
        continued = open_[i].first;
        open_.resize(i + 1);
        indent.assign(static_cast<size_t>(continued + 1) * 4, ' ');
        return indent + lines(text, "  \n" + indent);
      }
    }
    // A line break inside a paragraph stays one: two trailing blanks make it hard in Markdown.
    return lines(text, "  \n");
  }

  // The text with each line break written as `br`.
  static std::string lines(const std::string& text, const std::string& br) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += br;
      else out += c;
    }
    return out;
  }

  // A paragraph of a table cell: its plain text, then the text of the boxes anchored in it.
  void cell_paragraph(const pugi::xml_node& p, std::vector<std::string>& parts) {
    std::string t = trim(inline_content(p));
    std::vector<pugi::xml_node> boxes = std::move(boxes_);
    boxes_.clear();
    if (!t.empty()) parts.push_back(t);
    for (const auto& box : boxes) blocks_of(box, parts, true);
  }

  // Runs of a paragraph (or a hyperlink) with their emphasis.
  std::string inline_content(const pugi::xml_node& parent) {
    std::vector<InlineSpan> spans;
    inline_spans(parent, spans);
    return emphasis_markdown(spans);
  }

  // Runs inside revisions, fields and controls are read as the paragraph's own, so that runs of one
  // formatting on both sides of such a boundary share one pair of markers.
  void inline_spans(const pugi::xml_node& parent, std::vector<InlineSpan>& spans) {
    for (auto n : parent.children()) {
      std::string_view name = local_name(n);
      if (name == "r") {
        pugi::xml_node rpr = child_local(n, "rPr");
        unsigned fmt = (on_off(child_local(rpr, "b")) ? kBold : 0u) | (on_off(child_local(rpr, "i")) ? kItalic : 0u) |
                       (on_off(child_local(rpr, "strike")) || on_off(child_local(rpr, "dstrike")) ? kStruck : 0u);
        std::string text = run_text(n);
        if (!text.empty()) spans.push_back({std::move(text), fmt, false});
      } else if (name == "hyperlink") {
        std::string target;
        if (std::string id = rel_id(n); !id.empty()) {
          if (auto it = rels_.find(id); it != rels_.end() && it->second.external) target = it->second.target;
        }
        if (auto anchor = attr_local(n, "anchor"); anchor && target.empty()) target = std::string("#") + anchor.value();
        std::string label = target.empty() ? std::string() : trim(inline_content(n));
        if (label.empty()) inline_spans(n, spans);
        else spans.push_back({"[" + label + "](" + link_target(target) + ")", 0, true});
      } else if (name == "oMath" || name == "oMathPara") {
        // An equation is written as TeX, inline in its sentence or on its own for a display one.
        spans.push_back({omml_markdown(n), 0, true});
      } else if (name == "ins" || name == "smartTag" || name == "fldSimple" || name == "customXml" || name == "sdt" ||
                 name == "sdtContent") {
        inline_spans(n, spans);
      } else if (name == "AlternateContent") {
        inline_spans(alternate(n), spans);
      }
    }
  }

  static std::string link_target(const std::string& t) {
    std::string out;
    for (char c : t) {
      if (c == ' ') out += "%20";
      else if (c == '(') out += "%28";
      else if (c == ')') out += "%29";
      else out += c;
    }
    return out;
  }

  std::string run_text(const pugi::xml_node& r) {
    std::string out;
    for (auto c : r.children()) {
      std::string_view name = local_name(c);
      if (name == "t") out += escape_md(c.text().get());
      else if (name == "tab") out += ' ';
      else if (name == "br" || name == "cr") out += '\n';
      else if (name == "noBreakHyphen") out += '-';
      else if (name == "drawing" || name == "pict") out += drawing(c);
      else if (name == "AlternateContent") out += run_text(alternate(c));
      else if (name == "fldChar") out += form_field(c);
    }
    return out;
  }

  // A legacy form field's value where no run shows it: the chosen entry of a drop-down, the state
  // of a check box. A text field's value follows in ordinary runs.
  static std::string form_field(const pugi::xml_node& fld_char) {
    pugi::xml_node ff = child_local(fld_char, "ffData");
    if (pugi::xml_node dd = child_local(ff, "ddList")) {
      pugi::xml_node chosen = child_local(dd, "result");
      if (!chosen) chosen = child_local(dd, "default");
      int index = std::atoi(attr_local(chosen, "val").value());
      for (auto e : dd.children())
        if (local_name(e) == "listEntry" && index-- == 0) return escape_md(attr_local(e, "val").value());
    } else if (pugi::xml_node box = child_local(ff, "checkBox")) {
      pugi::xml_node state = child_local(box, "checked");
      return on_off(state ? state : child_local(box, "default")) ? "☒" : "☐";
    }
    return {};
  }

  // A drawing or VML picture: its own description ("[图片: …]", its bytes never go into the text);
  // the text boxes it holds are kept for the paragraph it is anchored in to write after itself.
  std::string drawing(const pugi::xml_node& d) {
    std::string descr;
    drawing_parts(d, descr);
    descr = collapse_ws(descr);
    return trim(descr).empty() ? std::string() : "[图片: " + escape_md(trim(descr)) + "]";
  }

  void drawing_parts(const pugi::xml_node& n, std::string& descr) {
    for (auto c : n.children()) {
      std::string_view name = local_name(c);
      if (name == "txbxContent") {
        boxes_.push_back(c);
      } else if (name == "AlternateContent") {
        drawing_parts(alternate(c), descr);
      } else {
        if (descr.empty() && (name == "docPr" || name == "cNvPr")) {
          descr = c.attribute("descr").value();
          if (descr.empty()) descr = c.attribute("title").value();
        }
        drawing_parts(c, descr);
      }
    }
  }

  std::string table(const pugi::xml_node& tbl) {
    std::vector<std::vector<std::string>> rows;
    each_wrapped(tbl, "tr", [&](const pugi::xml_node& tr) {
      std::vector<std::string> row;
      each_wrapped(tr, "tc", [&](const pugi::xml_node& tc) {
        std::vector<std::string> parts;
        blocks_of(tc, parts, true);
        std::string cell;
        for (const auto& s : parts) cell += (cell.empty() ? "" : "\n") + s;
        row.push_back(cell);
        int span = std::atoi(attr_local(child_local(child_local(tc, "tcPr"), "gridSpan"), "val").value());
        for (int i = 1; i < span && i < 64; ++i) row.emplace_back();
      });
      rows.push_back(std::move(row));
    });
    return md_table(rows);
  }

  ZipPackage& pkg_;
  std::map<std::string, ZipPackage::Rel> rels_;
  std::map<std::string, Style> styles_;
  std::map<std::string, List> numbering_;             // numId -> its list
  std::map<std::string, std::vector<int>> counters_;  // List::counter -> the last number of each level
  std::optional<Item> item_, last_item_;
  std::string run_top_;                    // the list of the outermost items among the ones joined last
  std::vector<std::pair<int, int>> open_;  // the open list items, outermost first: depth, text indent
  std::vector<pugi::xml_node> boxes_;      // text boxes met in the paragraph being read
};

}  // namespace

DocumentAnswer convert_docx(ZipPackage& pkg) {
  std::string main_part = "word/document.xml";
  for (const auto& [id, rel] : pkg.rels("")) {
    if (rel.type.size() >= 14 && rel.type.compare(rel.type.size() - 14, 14, "officeDocument") == 0)
      main_part = rel.target;
  }
  if (!pkg.has(main_part)) return {DocumentAnswer::Kind::not_recognised, {}, {}};
  return {DocumentAnswer::Kind::converted, Docx(pkg).run(main_part), {}};
}

}  // namespace lumaret::convert
