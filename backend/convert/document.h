#pragma once
// The document-to-Markdown converter: docx, xlsx and pptx through libzip + pugixml, PDF through
// poppler, HTML through libxml2's HTML parser. One call per document; nothing is kept between calls.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumaret::convert {

struct DocumentAnswer {
  enum class Kind { converted, not_recognised, failed };
  Kind kind = Kind::not_recognised;
  std::string markdown;  // converted
  std::string error;     // failed
};

// `hint` is the dotted, lower-cased extension (".docx", ".htm", ...).
DocumentAnswer convert_document(std::string_view bytes, std::string_view hint);

// Most bytes any one document may inflate to (all its zip parts together): a zip bomb stops here.
inline constexpr size_t kMaxInflatedBytes = size_t(256) << 20;

}  // namespace lumaret::convert
