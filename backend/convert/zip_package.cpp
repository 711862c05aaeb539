/*
 * Opens a zip archive held in memory and serves its parts as bytes, as parsed XML or as a table of
 * relationships. The calls stack up: rels() works out the name of a part's .rels file and asks
 * xml(), which asks read(), so content from all three is charged to the one running count in
 * inflated_. An absent part gives an empty result, while a damaged one throws ConvertFailure. The
 * free functions resolve part names and match XML names by their local part.
 */
#include "convert/zip_package.h"

#include <zip.h>

#include <vector>

#include "convert/document.h"
#include "convert/markdown.h"

namespace lumaret::convert {

std::unique_ptr<ZipPackage> ZipPackage::open(std::string_view bytes, std::string_view hint) {
  // The constructor is private, so make_unique cannot reach it. The early returns below destroy a
  // package whose z_ is still null, which the destructor allows for.
  std::unique_ptr<ZipPackage> p(new ZipPackage());
  // libzip reads the buffer lazily: keep our own copy alive for the package's life.
  p->data_.assign(bytes);
  p->hint_.assign(hint);
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to free the buffer, because data_ owns it.
  zip_source_t* src = zip_source_buffer_create(p->data_.data(), p->data_.size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    return nullptr;
  }
  p->z_ = zip_open_from_source(src, ZIP_RDONLY, &err);
  zip_error_fini(&err);
  if (!p->z_) {
    // A successful open takes over the source; after a failed one it is still ours to free.
    zip_source_free(src);
    return nullptr;
  }
  return p;
}

ZipPackage::~ZipPackage() {
  // Discarding closes the archive without writing anything back. Members go only after this body
  // has run, so data_ outlives the archive that reads from it.
  if (z_) zip_discard(z_);
}

bool ZipPackage::has(const std::string& name) const { return zip_name_locate(z_, name.c_str(), 0) >= 0; }

std::optional<std::string> ZipPackage::read(const std::string& name) {
  zip_int64_t idx = zip_name_locate(z_, name.c_str(), 0);
  if (idx < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  // The size stated in the archive lets an oversized part be refused before any of it is inflated.
  // An entry without a stated size passes here and is left to the count in the loop.
  if (zip_stat_index(z_, static_cast<zip_uint64_t>(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > kMaxInflatedBytes - inflated_) {
    throw ConvertFailure{"文档解压后超过 256 MB（" + name + "），已停止"};
  }
  zip_file_t* f = zip_fopen_index(z_, static_cast<zip_uint64_t>(idx), 0);
  if (!f) throw ConvertFailure{"无法读取文档部件 " + name + ": " + zip_strerror(z_)};
  std::string out;
  std::vector<char> buf(1 << 16);
  for (;;) {
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) {
      std::string why = zip_file_strerror(f);
      zip_fclose(f);
      throw ConvertFailure{"文档部件 " + name + " 已损坏: " + why};
    }
    if (n == 0) break;
    // Counts what really came out, whatever size the entry stated. The count is never reset, so
    // reading the same part twice is charged twice.
    inflated_ += static_cast<size_t>(n);
    if (inflated_ > kMaxInflatedBytes) {
      zip_fclose(f);
      throw ConvertFailure{"文档解压后超过 256 MB（" + name + "），已停止"};
    }
    out.append(buf.data(), static_cast<size_t>(n));
  }
  zip_fclose(f);
  return out;
}

std::optional<pugi::xml_document> ZipPackage::xml(const std::string& name) {
  auto bytes = read(name);
  if (!bytes) return std::nullopt;
  std::optional<pugi::xml_document> doc(std::in_place);
  // Default pugixml options: no DOCTYPE processing, so declared entities are never expanded and
  // nothing outside the package is ever fetched.
  auto r = doc->load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!r) throw ConvertFailure{"文档部件 " + name + " 不是有效的 XML: " + r.description()};
  // pugixml reads and walks without recursion; the converters' walks recurse.
  struct Depth : pugi::xml_tree_walker {
    // The top element has depth 0, so a limit of 3 would admit three levels and stop at the
    // fourth. Returning false ends the walk and makes traverse() fail.
    bool for_each(pugi::xml_node&) override { return depth() < kMaxNestingDepth; }
  } depth;
  if (!doc->traverse(depth)) throw ConvertFailure{too_deep_text("文档部件 " + name)};
  return doc;
}

std::map<std::string, ZipPackage::Rel> ZipPackage::rels(const std::string& part) {
  std::string dir = part_dir(part);
  std::string file = part.substr(dir.empty() ? 0 : dir.size() + 1);
  std::string rels_name = (dir.empty() ? "" : dir + "/") + "_rels/" + file + ".rels";
  std::map<std::string, Rel> out;
  auto doc = xml(rels_name);
  // A part without a .rels file simply has no relationships, which is not an error.
  if (!doc) return out;
  for (auto r : child_local(*doc, "Relationships").children()) {
    if (local_name(r) != "Relationship") continue;
    Rel rel;
    rel.type = r.attribute("Type").value();
    rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
    std::string target = r.attribute("Target").value();
    rel.target = rel.external ? target : resolve_part(dir, target);
    // When an Id occurs twice, the later entry replaces the earlier one.
    out[r.attribute("Id").value()] = std::move(rel);
  }
  return out;
}

std::string part_dir(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

// Works on a stack of segments: from "ppt/slides", the target "../media/a.png" pushes ppt and
// slides, pops slides, then pushes media and a.png, giving "ppt/media/a.png". The result never
// starts with a slash.
std::string resolve_part(const std::string& dir, const std::string& target) {
  std::vector<std::string> parts;
  auto push_path = [&](std::string_view p) {
    size_t start = 0;
    while (start <= p.size()) {
      size_t slash = p.find('/', start);
      std::string_view seg = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (seg == "..") {
        // A ".." at the root is dropped, so a target cannot climb out of the package.
        if (!parts.empty()) parts.pop_back();
      } else if (!seg.empty() && seg != ".") {
        parts.emplace_back(seg);
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  if (target.empty() || target[0] != '/') push_path(dir);
  push_path(target);
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string_view local_name(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_local(const pugi::xml_node& n, std::string_view name) {
  for (auto c : n.children())
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  return {};
}

std::string rel_id(const pugi::xml_node& n) {
  for (auto a : n.attributes()) {
    std::string_view an = a.name();
    size_t colon = an.find(':');
    // The prefix is required because an element can carry both kinds: in <p:sldId id="256"
    // r:id="rId2"/> only the second names a relationship.
    if (colon != std::string_view::npos && an.substr(colon + 1) == "id") return a.value();
  }
  return {};
}

pugi::xml_attribute attr_local(const pugi::xml_node& n, std::string_view name) {
  for (auto a : n.attributes()) {
    std::string_view an = a.name();
    size_t colon = an.find(':');
    if ((colon == std::string_view::npos ? an : an.substr(colon + 1)) == name) return a;
  }
  return {};
}

bool on_off(const pugi::xml_node& n) {
  if (!n) return false;
  // An element without the attribute yields an empty string here, which matches none of the off
  // values and so counts as on.
  std::string_view v = attr_local(n, "val").value();
  return !(v == "0" || v == "false" || v == "off" || v == "none");
}

}  // namespace lumaret::convert
