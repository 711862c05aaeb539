// PDF: the text of every page in reading order, pages separated by a blank line.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/formats.h"
#include "convert/markdown.h"

namespace lumaret::convert {

namespace {
// poppler writes "Syntax Error ..." lines for damaged files; the child's standard error must hold
// only its own error text.
void quiet(const std::string&, void*) {}

std::string page_text(const poppler::page& page) {
  poppler::byte_array utf8 = page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  std::string raw(utf8.begin(), utf8.end());
  // Lines of one paragraph come as separate lines; keep them, but turn blank-line runs into one and
  // drop the form feed that ends a page.
  std::string out;
  int newlines = 0;
  for (char c : raw) {
    if (c == '\f' || c == '\r') continue;
    if (c == '\n') {
      ++newlines;
      continue;
    }
    if (newlines) out += newlines > 1 ? "\n\n" : "  \n";
    newlines = 0;
    out += c;
  }
  return trim(out);
}
}  // namespace

DocumentAnswer convert_pdf(std::string_view bytes) {
  poppler::set_debug_error_function(&quiet, nullptr);
  if (bytes.substr(0, 1024).find("%PDF-") == std::string_view::npos) return {DocumentAnswer::Kind::not_recognised, {}, {}};
  std::vector<char> data(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
  if (!doc) throw ConvertFailure{"PDF 文件已损坏或无法打开"};
  if (doc->is_locked()) throw ConvertFailure{"PDF 文件已加密"};
  std::vector<std::string> blocks;
  int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    blocks.push_back(escape_md(page_text(*page)));
  }
  return {DocumentAnswer::Kind::converted, join_blocks(blocks) + "\n", {}};
}

}  // namespace lumaret::convert
