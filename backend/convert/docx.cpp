// Word (docx): headings from paragraph styles, lists from numbering, tables, links and emphasis.
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/formats.h"
#include "convert/markdown.h"
#include "convert/zip_package.h"

namespace lumaret::convert {

namespace {

bool on_off(const pugi::xml_node& n) {
  if (!n) return false;
  std::string_view v = attr_local(n, "val").value();
  return !(v == "0" || v == "false" || v == "off" || v == "none");
}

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
    body_blocks(body, blocks);
    return join_blocks(blocks) + "\n";
  }

 private:
  struct Style {
    int heading = 0;  // 1..6
    std::string based_on;
  };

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

  void load_numbering() {
    auto doc = pkg_.xml("word/numbering.xml");
    if (!doc) return;
    pugi::xml_node root = child_local(*doc, "numbering");
    std::map<std::string, std::map<int, bool>> abstract;  // abstractNumId -> level -> ordered
    for (auto a : root.children()) {
      if (local_name(a) != "abstractNum") continue;
      auto& levels = abstract[attr_local(a, "abstractNumId").value()];
      for (auto l : a.children()) {
        if (local_name(l) != "lvl") continue;
        std::string fmt = attr_local(child_local(l, "numFmt"), "val").value();
        levels[std::atoi(attr_local(l, "ilvl").value())] = !(fmt.empty() || fmt == "bullet" || fmt == "none");
      }
    }
    for (auto n : root.children()) {
      if (local_name(n) != "num") continue;
      std::string abs = attr_local(child_local(n, "abstractNumId"), "val").value();
      ordered_[attr_local(n, "numId").value()] = abstract[abs];
    }
  }

  void body_blocks(const pugi::xml_node& parent, std::vector<std::string>& blocks) {
    for (auto n : parent.children()) {
      std::string_view name = local_name(n);
      if (name == "p") {
        list_id_.clear();
        std::string b = paragraph(n);
        if (b.empty()) continue;
        // Consecutive items of one list stay together: no blank line between them.
        if (!list_id_.empty() && list_id_ == last_list_id_ && !blocks.empty()) blocks.back() += "\n" + b;
        else blocks.push_back(std::move(b));
        last_list_id_ = list_id_;
      } else if (name == "tbl") {
        blocks.push_back(table(n));
        last_list_id_.clear();
      } else if (name == "sdt") {
        body_blocks(child_local(n, "sdtContent"), blocks);
      } else if (name == "customXml" || name == "ins" || name == "smartTag") {
        body_blocks(n, blocks);
      }
    }
  }

  std::string paragraph(const pugi::xml_node& p) {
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
    if (pugi::xml_node num = child_local(ppr, "numPr")) {
      std::string num_id = attr_local(child_local(num, "numId"), "val").value();
      int ilvl = std::atoi(attr_local(child_local(num, "ilvl"), "val").value());
      if (num_id != "0" && !num_id.empty()) {
        if (ilvl < 0 || ilvl > 8) ilvl = 0;
        bool ordered = false;
        if (auto it = ordered_.find(num_id); it != ordered_.end()) {
          auto lv = it->second.find(ilvl);
          ordered = lv != it->second.end() && lv->second;
        }
        list_id_ = num_id;
        std::string indent(static_cast<size_t>(ilvl) * 4, ' ');
        for (size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; pos += indent.size() + 5)
          text.insert(pos + 1, indent + "    ");
        return indent + (ordered ? "1. " : "- ") + text;
      }
    }
    // A line break inside a paragraph stays one: two trailing blanks make it hard in Markdown.
    std::string out;
    for (char c : text) {
      if (c == '\n') out += "  \n";
      else out += c;
    }
    return out;
  }

  // Runs of a paragraph (or a hyperlink), with adjacent runs of equal emphasis merged.
  std::string inline_content(const pugi::xml_node& parent) {
    std::string out;
    std::string pending;
    int pending_fmt = -1;
    auto flush = [&] {
      if (pending.empty()) return;
      std::string t = pending;
      if (pending_fmt & 1) t = wrap_inline(t, "**");
      if (pending_fmt & 2) t = wrap_inline(t, "*");
      out += t;
      pending.clear();
    };
    for (auto n : parent.children()) {
      std::string_view name = local_name(n);
      if (name == "r") {
        pugi::xml_node rpr = child_local(n, "rPr");
        int fmt = (on_off(child_local(rpr, "b")) ? 1 : 0) | (on_off(child_local(rpr, "i")) ? 2 : 0);
        std::string text = run_text(n);
        if (text.empty()) continue;
        if (fmt != pending_fmt) flush();
        pending_fmt = fmt;
        pending += text;
      } else if (name == "hyperlink") {
        flush();
        pending_fmt = -1;
        std::string label = trim(inline_content(n));
        std::string target;
        if (std::string id = rel_id(n); !id.empty()) {
          if (auto it = rels_.find(id); it != rels_.end() && it->second.external) target = it->second.target;
        }
        if (auto anchor = attr_local(n, "anchor"); anchor && target.empty()) target = std::string("#") + anchor.value();
        if (target.empty() || label.empty()) out += label;
        else out += "[" + label + "](" + link_target(target) + ")";
      } else if (name == "ins" || name == "smartTag" || name == "fldSimple" || name == "customXml" || name == "sdt" ||
                 name == "sdtContent") {
        flush();
        pending_fmt = -1;
        out += inline_content(n);
      }
    }
    flush();
    return out;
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
      else if (name == "drawing" || name == "pict") out += picture(c);
    }
    return out;
  }

  // A picture becomes its description only; its bytes are never put into the text.
  std::string picture(const pugi::xml_node& n) {
    std::string descr;
    for (auto d : n.select_nodes(".//*[local-name()='docPr' or local-name()='cNvPr']")) {
      descr = d.node().attribute("descr").value();
      if (descr.empty()) descr = d.node().attribute("title").value();
      if (!descr.empty()) break;
    }
    descr = collapse_ws(descr);
    return descr.empty() ? std::string() : "[图片: " + escape_md(trim(descr)) + "]";
  }

  std::string table(const pugi::xml_node& tbl) {
    std::vector<std::vector<std::string>> rows;
    for (auto tr : tbl.children()) {
      if (local_name(tr) != "tr") continue;
      std::vector<std::string> row;
      for (auto tc : tr.children()) {
        if (local_name(tc) != "tc") continue;
        std::vector<std::string> parts;
        for (auto p : tc.select_nodes(".//*[local-name()='p']")) {
          std::string t = trim(inline_content(p.node()));
          if (!t.empty()) parts.push_back(t);
        }
        std::string cell;
        for (const auto& s : parts) cell += (cell.empty() ? "" : "<br>") + s;
        row.push_back(cell);
        int span = std::atoi(attr_local(child_local(child_local(tc, "tcPr"), "gridSpan"), "val").value());
        for (int i = 1; i < span && i < 64; ++i) row.emplace_back();
      }
      rows.push_back(std::move(row));
    }
    return md_table(rows);
  }

  ZipPackage& pkg_;
  std::map<std::string, ZipPackage::Rel> rels_;
  std::map<std::string, Style> styles_;
  std::map<std::string, std::map<int, bool>> ordered_;
  std::string list_id_, last_list_id_;
};

}  // namespace

DocumentAnswer convert_docx(ZipPackage& pkg) {
  std::string main_part = "word/document.xml";
  for (const auto& [id, rel] : pkg.rels("")) {
    if (rel.type.size() >= 14 && rel.type.compare(rel.type.size() - 14, 14, "officeDocument") == 0) main_part = rel.target;
  }
  if (!pkg.has(main_part)) return {DocumentAnswer::Kind::not_recognised, {}, {}};
  return {DocumentAnswer::Kind::converted, Docx(pkg).run(main_part), {}};
}

}  // namespace lumaret::convert
