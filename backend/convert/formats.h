#pragma once
// One entry per document format; convert_document picks among them by the hint.
#include <string_view>

#include "convert/document.h"

namespace lumaret::convert {

class ZipPackage;

DocumentAnswer convert_docx(ZipPackage& pkg);
DocumentAnswer convert_xlsx(ZipPackage& pkg);
DocumentAnswer convert_pptx(ZipPackage& pkg);
DocumentAnswer convert_pdf(std::string_view bytes);
DocumentAnswer convert_html(std::string_view bytes);

}  // namespace lumaret::convert
