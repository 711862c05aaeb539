// liblumaret_pdf: PDF text through poppler, in a module of its own. poppler brings some thirty
// shared libraries; loading them only when a PDF is converted keeps every other conversion child's
// start-up short.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "convert/markdown.h"
#include "convert/pdf_layout.h"
#include "core/utf8.h"

namespace {

// poppler writes "Syntax Error ..." lines for damaged files; the child's standard error must hold
// only its own error text.
void quiet(const std::string&, void*) {}

// Fonts whose codes map to no character hand on control characters: one below U+0020 stands
// where the font's space is (words would run together without it), DEL and the C1 range stand for
// glyphs nobody can read back and go.
bool space_control(uint32_t cp) { return (cp < 0x20 && cp != '\n' && cp != '\f' && cp != '\r') || cp == 0x85; }
bool dropped_control(uint32_t cp) { return cp >= 0x7F && cp <= 0x9F && cp != 0x85; }

// A word's text as UTF-8, without control characters.
std::string utf8_of(const poppler::ustring& s) {
  // poppler's own conversion opens an iconv descriptor for every call: too slow for every word.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (space_control(cp) || cp == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (!dropped_control(cp)) {
      lumaret::utf8::append(out, cp);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The page's text in poppler's reading order: lines of one paragraph stay lines (a word hyphenated
// at a line's end joined again), runs of blank lines become one, the page's form feed goes. A page
// of forms or tables is laid out again from its words' boxes, row by row.
std::string page_text(const poppler::page& page) {
  poppler::byte_array utf8 = page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  std::string raw;
  raw.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c < 0x80 ? c : 0xFFFD;  // only the controls matter here: the rest is copied byte by byte
    // A C1 character, U+0080..U+009F, is written C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xE0) == 0x80)
      cp = static_cast<unsigned char>(utf8[++i]);
    if (space_control(cp)) {
      if (!raw.empty() && raw.back() != ' ') raw += ' ';
    } else if (!dropped_control(cp)) {
      raw += static_cast<char>(c);
    }
  }
  if (lumaret::convert::pdf_text_has_rows(raw)) {
    std::vector<lumaret::convert::PdfWord> words;
    for (const auto& box : page.text_list()) {
      std::string text = utf8_of(box.text());
      if (text.empty()) continue;
      poppler::rectf r = box.bbox();
      words.push_back(
          {std::move(text), r.left(), r.top(), r.right(), r.bottom(), box.has_space_after(), box.rotation()});
    }
    return lumaret::convert::pdf_page_text(words);
  }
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
  // Lines that start like Markdown stay text, but for lines numbered one after another.
  return lumaret::convert::escape_line_starts(lumaret::convert::escape_md(lumaret::convert::trim(out)), true);
}

char* copy_out(const std::string& s, size_t* len) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  if (len) *len = s.size();
  return p;
}

}  // namespace

// 0: converted (*out holds the Markdown), 1: not a PDF, 2: failed (*out holds the reason).
// *out is allocated with malloc; the caller frees it.
extern "C" __attribute__((visibility("default"))) int lumaret_pdf_to_markdown(const char* data, size_t size, char** out,
                                                                              size_t* out_len) {
  *out = nullptr;
  try {
    poppler::set_debug_error_function(&quiet, nullptr);
    std::string_view bytes(data, size);
    if (bytes.substr(0, 1024).find("%PDF-") == std::string_view::npos) return 1;
    std::vector<char> copy(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&copy));
    if (!doc) return *out = copy_out("PDF 文件已损坏或无法打开", out_len), 2;
    if (doc->is_locked()) return *out = copy_out("PDF 文件已加密", out_len), 2;
    std::vector<std::string> blocks;
    int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (page) blocks.push_back(page_text(*page));
    }
    *out = copy_out(lumaret::convert::join_blocks(blocks) + "\n", out_len);
    return 0;
  } catch (const std::bad_alloc&) {
    *out = copy_out("内存不足，文档过大", out_len);
    return 2;
  }
}
