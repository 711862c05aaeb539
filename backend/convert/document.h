#pragma once
// The document-to-Markdown converter: docx, xlsx and pptx through libzip + pugixml, PDF through
// poppler, HTML through libxml2's HTML parser. One call per document; nothing is kept between calls.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumaret::convert {

struct DocumentAnswer {
  // refused: the document cannot be converted, and its source is no answer either (an HTML page
  // nested too deeply is not given back as its raw text).
  enum class Kind { converted, not_recognised, failed, refused };
  Kind kind = Kind::not_recognised;
  std::string markdown;  // converted
  std::string error;     // failed
};

// `hint` is the dotted, lower-cased extension (".docx", ".htm", ...).
DocumentAnswer convert_document(std::string_view bytes, std::string_view hint);

// Most bytes any one document may inflate to (all its zip parts together): a zip bomb stops here.
inline constexpr size_t kMaxInflatedBytes = size_t(256) << 20;

// Deepest nesting of elements a document may have. The converters walk a document by recursion;
// libxml2 stops reading HTML at this depth and keeps only what came before, and a Word part of
// 200,000 runs inside each other would otherwise come out empty. Past it a document is refused
// whole with a clear text rather than converted in part.
inline constexpr int kMaxNestingDepth = 256;
std::string too_deep_text(std::string_view what);

}  // namespace lumaret::convert
