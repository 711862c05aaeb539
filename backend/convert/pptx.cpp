// PowerPoint (pptx): each slide under its title, with its text, tables, grouped shapes, picture
// descriptions, charts (their title and data) and speaker notes.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "convert/chart.h"
#include "convert/formats.h"
#include "convert/markdown.h"
#include "convert/zip_package.h"

namespace lumaret::convert {

namespace {

// Walks a slide's shape tree once and turns it into Markdown blocks, which the conversion function
// below gathers under one heading per slide. The walk hands each known shape to its handler, which
// appends to the block list in tree order; the first title placeholder with text goes to the title
// instead, so the heading can be written only after the walk ends. Text passes from runs to
// paragraphs and from there to shapes, table cells or notes. Speaker notes are read through a
// second instance, used just for its paragraph reader.
class Slide {
 public:
  Slide(ZipPackage& pkg, std::map<std::string, ZipPackage::Rel> rels) : pkg_(pkg), rels_(std::move(rels)) {}

  std::string title;
  std::vector<std::string> blocks;

  // Recurses into groups, so grouped shapes land in the same flat block list at the place where
  // the group stands. Elements it doesn't name, such as connectors, add nothing.
  void shapes(const pugi::xml_node& tree) {
    for (auto n : tree.children()) {
      std::string_view name = local_name(n);
      if (name == "sp") shape(n);
      else if (name == "grpSp") shapes(n);
      else if (name == "graphicFrame") frame(n);
      else if (name == "pic") picture(n);
      else if (name == "AlternateContent") {
        // Choice and Fallback are two renderings of the same content, so one alone is walked;
        // taking both would write it twice.
        pugi::xml_node choice = child_local(n, "Choice");
        shapes(choice ? choice : child_local(n, "Fallback"));
      }
    }
  }

  // Text of a txBody: one entry per non-empty paragraph, with its indentation level.
  std::vector<std::pair<int, std::string>> paragraphs(const pugi::xml_node& body) {
    std::vector<std::pair<int, std::string>> out;
    for (auto p : body.children()) {
      if (local_name(p) != "p") continue;
      int lvl = std::atoi(attr_local(child_local(p, "pPr"), "lvl").value());
      // A missing level reads as 0. The bound matters to the caller, which turns the level into an
      // indent of four blanks each: level 8 gives 32, while a negative one would become a huge
      // size once cast.
      if (lvl < 0 || lvl > 8) lvl = 0;
      std::string text = trim(runs(p));
      // Line starts are escaped here, on the joined paragraph, because a single run can't tell
      // whether it opens the line.
      if (!text.empty()) out.emplace_back(lvl, escape_line_starts(text));
    }
    return out;
  }

 private:
  std::string runs(const pugi::xml_node& p) {
    std::vector<InlineSpan> spans;
    for (auto r : p.children()) {
      std::string_view name = local_name(r);
      if (name == "br") {
        // A blank keeps the words on both sides of the break apart and the paragraph on one line.
        spans.push_back({" ", 0, false});
        continue;
      }
      if (name != "r" && name != "fld") continue;
      // Escaping comes before the emphasis and link marks are added, so those marks stay live
      // Markdown.
      std::string text = escape_md(child_local(r, "t").text().get());
      pugi::xml_node rpr = child_local(r, "rPr");
      std::string_view b = rpr.attribute("b").value(), i = rpr.attribute("i").value();
      std::string_view strike = rpr.attribute("strike").value();
      // Absent properties read as empty strings and leave the format 0. Strike has several styles,
      // so whatever is neither empty nor "noStrike" counts: b="1" with strike="sngStrike" gives
      // kBold | kStruck.
      unsigned fmt = (b == "1" || b == "true" ? kBold : 0u) | (i == "1" || i == "true" ? kItalic : 0u) |
                     (!strike.empty() && strike != "noStrike" ? kStruck : 0u);
      if (auto link = child_local(rpr, "hlinkClick")) {
        auto it = rels_.find(rel_id(link));
        // Jumps inside the presentation aren't external and keep just their text. A link on blank
        // text also falls through, as it would have an empty label.
        if (it != rels_.end() && it->second.external && !trim(text).empty()) {
          std::string label = trim(emphasis_markdown({{text, fmt, false}}));
          spans.push_back({"[" + label + "](" + it->second.target + ")", 0, true});
          continue;
        }
      }
      spans.push_back({std::move(text), fmt, false});
    }
    return emphasis_markdown(spans);
  }

  void shape(const pugi::xml_node& sp) {
    pugi::xml_node ph = child_local(child_local(child_local(sp, "nvSpPr"), "nvPr"), "ph");
    std::string type = ph.attribute("type").value();
    auto paras = paragraphs(child_local(sp, "txBody"));
    if (paras.empty()) return;
    // Once the title is filled, a further title placeholder falls through and is written as
    // ordinary paragraphs.
    if (ph && (type == "title" || type == "ctrTitle") && title.empty()) {
      for (auto& [lvl, t] : paras) title += (title.empty() ? "" : " ") + t;
      return;
    }
    // Body placeholders hold bullet points; free text boxes hold paragraphs.
    bool bullets = ph && (type.empty() || type == "body" || type == "obj");
    std::string block;
    for (auto& [lvl, t] : paras) {
      if (!block.empty()) block += bullets ? "\n" : "\n\n";
      // Level 2 is indented by 8 blanks, which nests the item under the levels before it.
      if (bullets) block += std::string(static_cast<size_t>(lvl) * 4, ' ') + "- " + t;
      else block += t;
    }
    blocks.push_back(block);
  }

  void frame(const pugi::xml_node& gf) {
    pugi::xml_node data = child_local(child_local(gf, "graphic"), "graphicData");
    if (pugi::xml_node tbl = child_local(data, "tbl")) {
      std::vector<std::vector<std::string>> rows;
      for (auto tr : tbl.children()) {
        if (local_name(tr) != "tr") continue;
        std::vector<std::string> row;
        for (auto tc : tr.children()) {
          if (local_name(tc) != "tc") continue;
          std::string cell;
          for (auto& [lvl, t] : paragraphs(child_local(tc, "txBody"))) cell += (cell.empty() ? "" : "\n") + t;
          // An empty cell is pushed too; without it the cells after it would move one column to
          // the left.
          row.push_back(cell);
        }
        rows.push_back(std::move(row));
      }
      blocks.push_back(md_table(rows));
      return;
    }
    if (pugi::xml_node chart = child_local(data, "chart")) {
      auto it = rels_.find(rel_id(chart));
      // The frame's own name is the fallback label, for a chart whose part can't be read or whose
      // title holds no text.
      std::string name =
          trim(collapse_ws(child_local(child_local(gf, "nvGraphicFramePr"), "cNvPr").attribute("name").value()));
      std::string chart_title, data;
      if (it != rels_.end() && !it->second.external) {
        if (auto doc = pkg_.xml(it->second.target)) {
          pugi::xml_node space = child_local(*doc, "chartSpace");
          pugi::xml_node t = child_local(child_local(space, "chart"), "title");
          // Title text is split over runs at varying depth, so every "t" below the title is joined
          // as it stands: "Sales " and "2024" give "Sales 2024".
          for (auto x : t.select_nodes(".//*[local-name()='t']")) chart_title += x.node().text().get();
          data = chart_data_table(space);
        }
      }
      chart_title = trim(collapse_ws(chart_title));
      blocks.push_back("[图表: " + escape_md(chart_title.empty() ? name : chart_title) + "]");
      if (!data.empty()) blocks.push_back(std::move(data));
    }
  }

  void picture(const pugi::xml_node& pic) {
    pugi::xml_node pr = child_local(child_local(pic, "nvPicPr"), "cNvPr");
    std::string descr = pr.attribute("descr").value();
    if (descr.empty()) descr = pr.attribute("title").value();
    descr = trim(collapse_ws(descr));
    if (!descr.empty()) blocks.push_back("[图片: " + escape_md(descr) + "]");
  }

  ZipPackage& pkg_;
  std::map<std::string, ZipPackage::Rel> rels_;
};

}  // namespace

DocumentAnswer convert_pptx(ZipPackage& pkg) {
  if (!pkg.has("ppt/presentation.xml")) return {DocumentAnswer::Kind::not_recognised, {}, {}};
  auto pres = pkg.xml("ppt/presentation.xml");
  auto rels = pkg.rels("ppt/presentation.xml");
  std::vector<std::string> blocks;
  int number = 0;
  for (auto id : child_local(child_local(*pres, "presentation"), "sldIdLst").children()) {
    if (local_name(id) != "sldId") continue;
    auto rel = rels.find(rel_id(id));
    if (rel == rels.end() || rel->second.external) continue;
    auto doc = pkg.xml(rel->second.target);
    if (!doc) continue;
    // Counted after the slide has opened, so a skipped entry leaves no gap: if the second of three
    // can't be read, the third is numbered 2.
    ++number;
    auto slide_rels = pkg.rels(rel->second.target);
    Slide slide(pkg, slide_rels);
    slide.shapes(child_local(child_local(child_local(*doc, "sld"), "cSld"), "spTree"));
    blocks.push_back("## " + (slide.title.empty() ? "幻灯片 " + std::to_string(number) : slide.title));
    for (auto& b : slide.blocks) blocks.push_back(std::move(b));
    for (const auto& [rid, r] : slide_rels) {
      // The type is matched by its ending because the URI before it differs between the strict and
      // transitional forms of the format.
      if (r.external || !std::string_view(r.type).ends_with("/notesSlide")) continue;
      auto notes = pkg.xml(r.target);
      if (!notes) continue;
      std::string text;
      // With no relationships given, links in the notes keep their text and lose their target.
      Slide reader(pkg, {});
      for (auto sp : child_local(child_local(child_local(*notes, "notes"), "cSld"), "spTree").children()) {
        if (local_name(sp) != "sp") continue;
        pugi::xml_node ph = child_local(child_local(child_local(sp, "nvSpPr"), "nvPr"), "ph");
        // The notes page also carries placeholders such as the slide image and page number; the
        // body one holds what the speaker wrote.
        if (std::string_view(ph.attribute("type").value()) != "body") continue;
        for (auto& [lvl, t] : reader.paragraphs(child_local(sp, "txBody"))) text += (text.empty() ? "" : "\n\n") + t;
      }
      if (!text.empty()) blocks.push_back("### 备注\n\n" + text);
    }
  }
  return {DocumentAnswer::Kind::converted, join_blocks(blocks) + "\n", {}};
}

}  // namespace lumaret::convert
