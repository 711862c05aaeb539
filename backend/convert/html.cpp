// HTML: headings, paragraphs, lists, links, emphasis, tables and code; scripts, styles and other
// non-content elements are dropped, and images keep only their alternative text.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/formats.h"
#include "convert/markdown.h"
#include "core/utf8.h"

namespace lumaret::convert {

namespace {

void quiet(void*, const char*, ...) {}
// Errors are not shown; the one that stopped the parser at its depth limit is remembered.
void quiet_structured(void* too_deep, xmlErrorPtr e) {
  if (too_deep && e && e->code == XML_ERR_INTERNAL_ERROR && e->message && std::strstr(e->message, "depth"))
    *static_cast<bool*>(too_deep) = true;
}

std::string name_of(xmlNode* n) { return n->name ? reinterpret_cast<const char*>(n->name) : ""; }

std::string attr(xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

bool is_dropped(const std::string& n) {
  static const char* const kDrop[] = {"script", "style",  "noscript", "template", "head",
                                      "iframe", "object", "embed",    "svg",      "canvas",
                                      "select", "button", "input",    "textarea", "math"};
  for (const char* d : kDrop)
    if (n == d) return true;
  return false;
}

bool is_block(const std::string& n) {
  static const char* const kBlocks[] = {"p",       "div",     "h1",         "h2",       "h3",     "h4",   "h5",
                                        "h6",      "ul",      "ol",         "li",       "table",  "pre",  "blockquote",
                                        "hr",      "section", "article",    "header",   "footer", "main", "nav",
                                        "aside",   "figure",  "figcaption", "dl",       "dt",     "dd",   "address",
                                        "details", "summary", "form",       "fieldset", "center", "body", "html"};
  for (const char* b : kBlocks)
    if (n == b) return true;
  return false;
}

class HtmlToMd {
 public:
  std::vector<std::string> blocks;

  // Block-level walk: inline children gather into one paragraph until the next block child.
  void block_children(xmlNode* parent, int list_depth) {
    std::vector<InlineSpan> para;
    auto flush = [&] {
      std::string t = trim(emphasis_markdown(para));
      if (!t.empty()) blocks.push_back(escape_line_starts(t));
      para.clear();
    };
    for (xmlNode* c = parent->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        para.push_back({escape_md(collapse_ws(text_of(c))), 0, false});
        continue;
      }
      if (c->type != XML_ELEMENT_NODE) continue;
      std::string n = name_of(c);
      if (is_dropped(n)) continue;
      if (!is_block(n)) {
        inline_element(c, 0, para);
        continue;
      }
      flush();
      block(c, n, list_depth);
    }
    flush();
  }

 private:
  void block(xmlNode* e, const std::string& n, int list_depth) {
    if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
      std::string t = trim(inline_children(e));
      if (!t.empty()) blocks.push_back(std::string(static_cast<size_t>(n[1] - '0'), '#') + " " + t);
    } else if (n == "ul" || n == "ol") {
      blocks.push_back(list(e, n == "ol", list_depth));
    } else if (n == "table") {
      table(e);
    } else if (n == "pre") {
      std::string code = text_content(e);
      while (!code.empty() && code.back() == '\n') code.pop_back();
      if (!code.empty() && code.front() == '\n') code.erase(0, 1);
      std::string fence = code.find("```") == std::string::npos ? "```" : "~~~~";
      blocks.push_back(fence + "\n" + code + "\n" + fence);
    } else if (n == "blockquote") {
      HtmlToMd inner;
      inner.block_children(e, 0);
      std::string body = join_blocks(inner.blocks), out = "> ";
      for (char c : body) {
        out += c;
        if (c == '\n') out += "> ";
      }
      if (!body.empty()) blocks.push_back(out);
    } else if (n == "hr") {
      blocks.push_back("---");
    } else {
      block_children(e, list_depth);
    }
  }

  // A list's numbers are the page's own: its start, and an item's value. Where a value breaks the
  // count, the items go on as a list of their own (its delimiter switched), which a reader numbers
  // from that value.
  std::string list(xmlNode* e, bool ordered, int depth) {
    std::string out;
    std::string indent(static_cast<size_t>(depth) * 4, ' ');
    // A number a Markdown list can start at: 0 to 999,999,999; anything else is no number.
    auto number_of = [](const std::string& text, long& n) {
      std::string t = trim(text);
      if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
      n = std::atol(t.c_str());
      return true;
    };
    long number = 1;
    if (ordered) number_of(attr(e, "start"), number);
    char delimiter = '.';
    for (xmlNode* li = e->children; li; li = li->next) {
      if (li->type != XML_ELEMENT_NODE || name_of(li) != "li") continue;
      if (long v = 0; ordered && number_of(attr(li, "value"), v)) {
        if (!out.empty() && v != number) delimiter = delimiter == '.' ? ')' : '.';
        number = v;
      }
      std::vector<InlineSpan> text;
      std::string nested;
      for (xmlNode* c = li->children; c; c = c->next) {
        std::string n = c->type == XML_ELEMENT_NODE ? name_of(c) : "";
        if (n == "ul" || n == "ol") {
          nested += "\n" + list(c, n == "ol", depth + 1);
        } else if (c->type == XML_TEXT_NODE) {
          text.push_back({escape_md(collapse_ws(text_of(c))), 0, false});
        } else if (c->type == XML_ELEMENT_NODE && !is_dropped(n)) {
          if (is_block(n)) text.push_back({" " + trim(inline_children(c)) + " ", 0, false});
          else inline_element(c, 0, text);
        }
      }
      if (!out.empty()) out += '\n';
      std::string marker = ordered ? std::to_string(number++) + delimiter + " " : "- ";
      out += indent + marker + escape_line_starts(trim(collapse_ws(emphasis_markdown(text)))) + nested;
    }
    return out;
  }

  void table(xmlNode* e) {
    // The caption is a line of its own above the table.
    for (xmlNode* c = e->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || name_of(c) != "caption") continue;
      std::string caption = trim(collapse_ws(inline_children(c)));
      if (!caption.empty()) blocks.push_back(caption);
    }
    std::vector<std::vector<std::string>> rows;
    collect_rows(e, rows);
    if (!rows.empty()) blocks.push_back(md_table(rows));
  }

  void collect_rows(xmlNode* e, std::vector<std::vector<std::string>>& rows) {
    for (xmlNode* c = e->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      std::string n = name_of(c);
      if (n == "thead" || n == "tbody" || n == "tfoot") {
        collect_rows(c, rows);
      } else if (n == "tr") {
        std::vector<std::string> row;
        for (xmlNode* td = c->children; td; td = td->next) {
          if (td->type != XML_ELEMENT_NODE) continue;
          std::string tn = name_of(td);
          if (tn != "td" && tn != "th") continue;
          // A cell's line breaks and paragraphs stay its lines.
          cell_ = true;
          std::string cell = inline_children(td), lines;
          cell_ = false;
          for (size_t start = 0; start < cell.size();) {
            size_t end = std::min(cell.find('\n', start), cell.size());
            lines += (lines.empty() ? "" : "\n") + trim(collapse_ws(cell.substr(start, end - start)));
            start = end + 1;
          }
          row.push_back(trim(lines));
        }
        if (!row.empty()) rows.push_back(std::move(row));
      }
    }
  }

  std::string inline_children(xmlNode* e) {
    std::vector<InlineSpan> spans;
    inline_spans(e, 0, spans);
    return emphasis_markdown(spans);
  }

  static const char* text_of(xmlNode* c) {
    return reinterpret_cast<const char*>(c->content ? c->content : BAD_CAST "");
  }

  // The inline content of an element, each stretch with the emphasis of the elements around it.
  void inline_spans(xmlNode* e, unsigned format, std::vector<InlineSpan>& out) {
    for (xmlNode* c = e->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        out.push_back({escape_md(collapse_ws(text_of(c))), format, false});
      } else if (c->type == XML_ELEMENT_NODE) {
        std::string n = name_of(c);
        if (is_dropped(n)) continue;
        if (is_block(n)) {
          out.push_back({cell_ ? "\n" : " ", 0, false});
          inline_spans(c, format, out);
          out.push_back({cell_ ? "\n" : " ", 0, false});
        } else {
          inline_element(c, format, out);
        }
      }
    }
  }

  void inline_element(xmlNode* e, unsigned format, std::vector<InlineSpan>& out) {
    std::string n = name_of(e);
    if (n == "br") {
      out.push_back({"  \n", 0, false});
      return;
    }
    if (n == "img") {
      std::string alt = trim(collapse_ws(attr(e, "alt")));
      if (!alt.empty()) out.push_back({"[图片: " + escape_md(alt) + "]", format, true});
      return;
    }
    if (n == "code" || n == "kbd" || n == "samp" || n == "tt") {
      std::string t = collapse_ws(text_content(e));
      if (trim(t).empty()) {
        out.push_back({t, 0, false});
        return;
      }
      std::string tick = t.find('`') == std::string::npos ? "`" : "``";
      std::string pad = tick.size() > 1 ? " " : "";
      out.push_back({tick + pad + trim(t) + pad + tick, format, true});
      return;
    }
    if (n == "strong" || n == "b") return inline_spans(e, format | kBold, out);
    if (n == "em" || n == "i" || n == "cite") return inline_spans(e, format | kItalic, out);
    if (n == "del" || n == "s" || n == "strike") return inline_spans(e, format | kStruck, out);
    if (n == "a") {
      std::string href = trim(attr(e, "href"));
      std::string scheme;
      for (char c : href) {
        if (c == ':') break;
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      }
      std::vector<InlineSpan> inner;
      inline_spans(e, format, inner);
      std::string label = trim(emphasis_markdown(inner));
      // Script and data addresses are no link a reader could follow; keep the words only.
      if (href.empty() || scheme == "javascript" || scheme == "data" || scheme == "vbscript" || label.empty()) {
        out.insert(out.end(), inner.begin(), inner.end());
        return;
      }
      std::string target;
      for (char c : href) {
        if (c == ' ') target += "%20";
        else if (c == '(') target += "%28";
        else if (c == ')') target += "%29";
        else if (c != '\n' && c != '\r' && c != '\t') target += c;
      }
      out.push_back({"[" + label + "](" + target + ")", 0, true});
      return;
    }
    inline_spans(e, format, out);
  }

  bool cell_ = false;  // reading a table cell, whose paragraphs are its lines

  static std::string text_content(xmlNode* e) {
    std::string out;
    for (xmlNode* c = e->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        if (c->content) out += reinterpret_cast<const char*>(c->content);
      } else if (c->type == XML_ELEMENT_NODE) {
        std::string n = name_of(c);
        if (n == "br") out += '\n';
        else if (!is_dropped(n)) out += text_content(c);
      }
    }
    return out;
  }
};

// The encoding the parser should assume: UTF-8 when the bytes are UTF-8, otherwise the detector's
// guess (a page that declares its charset still wins inside the parser when the guess is absent).
std::string guess_encoding(std::string_view bytes) {
  if (lumaret::utf8::valid(bytes)) return "UTF-8";
  uchardet_t d = uchardet_new();
  uchardet_handle_data(d, bytes.data(), bytes.size());
  uchardet_data_end(d);
  std::string name = uchardet_get_charset(d);
  uchardet_delete(d);
  return name;
}

}  // namespace

DocumentAnswer convert_html(std::string_view bytes) {
  xmlSetGenericErrorFunc(nullptr, &quiet);
  bool too_deep = false;
  xmlSetStructuredErrorFunc(&too_deep, &quiet_structured);
  if (bytes.size() > size_t(INT32_MAX)) throw ConvertFailure{"HTML 文件过大"};
  std::string enc = guess_encoding(bytes);
  // No network, no entity substitution: a page can never make the parser fetch or expand anything.
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT;
  htmlDocPtr doc = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                  enc.empty() ? nullptr : enc.c_str(), options);
  xmlSetStructuredErrorFunc(nullptr, &quiet_structured);
  // libxml2 stopped at its depth limit: what it kept is only the start of the page.
  if (too_deep) {
    if (doc) xmlFreeDoc(doc);
    return {DocumentAnswer::Kind::refused, {}, too_deep_text("HTML")};
  }
  if (!doc) return {DocumentAnswer::Kind::not_recognised, {}, {}};
  HtmlToMd md;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root) {
    // Parse the whole document, even when the root is not <html>.
    xmlNode holder{};
    holder.type = XML_ELEMENT_NODE;
    holder.name = BAD_CAST "div";
    holder.children = root;
    md.block_children(&holder, 0);
    // Siblings of the root element (comments, text after </html>) are reached through root->next.
  }
  xmlFreeDoc(doc);
  std::string out = join_blocks(md.blocks);
  if (out.empty()) return {DocumentAnswer::Kind::not_recognised, {}, {}};
  return {DocumentAnswer::Kind::converted, out + "\n", {}};
}

}  // namespace lumaret::convert
