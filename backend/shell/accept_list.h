#pragma once
// A file input's `accept` list turned into the filters of the shell's own file chooser. WebKit hands
// the shell only the list's MIME types (".vcf" and the other extensions are dropped), so the shell
// reads the whole list from the page and builds the filters here. Kept free of GTK so the tests
// check it without a display.
#include <string>
#include <string_view>
#include <vector>

namespace lumaret::shell {

// The entries of an accept list, lower-cased, without duplicates, in the list's order.
struct AcceptList {
  std::vector<std::string> extensions;  // without the dot: "vcf"
  std::vector<std::string> mime_types;  // "text/csv", "image/*"
  bool empty() const { return extensions.empty() && mime_types.empty(); }
};

// Reads an accept attribute: comma-separated extensions (".vcf") and MIME types ("text/csv",
// "image/*"); blanks around entries are ignored, and so is an entry that is neither.
AcceptList parse_accept(std::string_view accept);

// True when the MIME types WebKit reported for a chooser request are those of `list`: the page's
// recorded list belongs to this request and not to an earlier one.
bool same_mime_types(const AcceptList& list, const std::vector<std::string>& request_mime_types);

// A glob that matches the extension in any letter case: "vcf" gives "*.[vV][cC][fF]".
std::string extension_pattern(std::string_view extension);

struct ChooserFilter {
  std::string name;
  std::vector<std::string> patterns;
  std::vector<std::string> mime_types;
};

inline constexpr std::string_view kAllFilesFilter = "所有文件";

// The chooser's filters for an accept list: first "支持的文件（.csv、.vcf）" with a pattern for every
// extension, every MIME type, and the patterns of the extensions known for those MIME types (so the
// filter works where the system's MIME database is missing), then "所有文件". An empty list gives
// "所有文件" alone.
std::vector<ChooserFilter> chooser_filters(const AcceptList& list);

}  // namespace lumaret::shell
