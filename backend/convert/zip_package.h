#pragma once
// A read-only view of an OOXML package (a zip archive held in memory). Every part read counts
// against one inflation budget, so a zip bomb ends in a ConvertFailure instead of exhausting memory.
#include <pugixml.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace lumaret::convert {

class ZipPackage {
 public:
  // nullopt when the bytes are no zip archive.
  static std::unique_ptr<ZipPackage> open(std::string_view bytes, std::string_view hint);
  ~ZipPackage();

  bool has(const std::string& name) const;
  // The part's bytes; nullopt when there is no such part. Throws ConvertFailure past the budget or
  // on a damaged entry.
  std::optional<std::string> read(const std::string& name);
  // The part parsed as XML (no DTD, no entities beyond the predefined ones); nullopt when missing.
  // Throws ConvertFailure on XML that does not parse.
  std::optional<pugi::xml_document> xml(const std::string& name);
  // Relationship id -> target of a part ("word/document.xml" -> "word/_rels/document.xml.rels"),
  // targets resolved to part names unless external.
  struct Rel {
    std::string target;
    std::string type;
    bool external = false;
  };
  std::map<std::string, Rel> rels(const std::string& part);

 private:
  ZipPackage() = default;
  zip* z_ = nullptr;
  std::string data_;
  std::string hint_;
  size_t inflated_ = 0;
};

// The folder of a part name ("ppt/slides/slide1.xml" -> "ppt/slides").
std::string part_dir(const std::string& part);
// Resolves a relationship target against a folder; "/x" is from the package root.
std::string resolve_part(const std::string& dir, const std::string& target);
// The local name of an XML element ("w:p" -> "p").
std::string_view local_name(const pugi::xml_node& n);
// A child element by local name, whatever its prefix.
pugi::xml_node child_local(const pugi::xml_node& n, std::string_view name);
// The relationship id of an element: its prefixed "id" attribute (r:id), never a plain id="...".
std::string rel_id(const pugi::xml_node& n);
// An attribute by local name, whatever its prefix.
pugi::xml_attribute attr_local(const pugi::xml_node& n, std::string_view name);
// A switch element (<w:b/>, <w:b w:val="0"/>, <m:degHide m:val="1"/>): on when present, unless its
// value says off.
bool on_off(const pugi::xml_node& n);

}  // namespace lumaret::convert
