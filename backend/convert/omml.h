#pragma once
// Office Math (OMML, the m:oMath elements of a Word document) written as TeX, the notation Markdown
// editors render between $ signs.
#include <pugixml.hpp>

#include <string>

namespace lumaret::convert {

// The TeX of one equation (an m:oMath element), without the surrounding dollar signs.
std::string omml_to_tex(const pugi::xml_node& math);

// An inline equation as "$…$", or a display one (m:oMathPara) as "$$…$$"; empty when it holds nothing.
std::string omml_markdown(const pugi::xml_node& math_or_para);

}  // namespace lumaret::convert
