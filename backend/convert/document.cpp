/*
 * Picks a converter by extension and turns a thrown ConvertFailure or a failed allocation into a
 * `failed` answer, so a converter can give up from deep inside its recursion.
 */
#include "convert/document.h"

#include <new>

#include "convert/formats.h"
#include "convert/markdown.h"
#include "convert/zip_package.h"

namespace lumaret::convert {

std::string too_deep_text(std::string_view what) {
  return std::string(what) + " 嵌套过深（超过 " + std::to_string(kMaxNestingDepth) + " 层），无法转换";
}

DocumentAnswer convert_document(std::string_view bytes, std::string_view hint) {
  try {
    if (hint == ".pdf") return convert_pdf(bytes);
    if (hint == ".html" || hint == ".htm") return convert_html(bytes);
    if (hint == ".docx" || hint == ".xlsx" || hint == ".pptx") {
      auto pkg = ZipPackage::open(bytes, hint);
      // A package that does not open counts as not recognised rather than failed, so it carries no
      // error text.
      if (!pkg) return {DocumentAnswer::Kind::not_recognised, {}, {}};
      if (hint == ".docx") return convert_docx(*pkg);
      if (hint == ".xlsx") return convert_xlsx(*pkg);
      return convert_pptx(*pkg);
    }
    // The hint is compared exactly, so ".DOCX" or "docx" without its dot ends here.
    return {DocumentAnswer::Kind::not_recognised, {}, {}};
  } catch (const ConvertFailure& f) {
    return {DocumentAnswer::Kind::failed, {}, f.text};
  } catch (const std::bad_alloc&) {
    return {DocumentAnswer::Kind::failed, {}, "内存不足，文档过大"};
  }
}

}  // namespace lumaret::convert
