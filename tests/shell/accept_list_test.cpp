/*
 * Checks how the accept text of a file input becomes the filters of a file chooser. parse_accept
 * splits the text into extensions and MIME types, extension_pattern turns one extension into a
 * glob, and chooser_filters joins the two lists into named filters. same_mime_types compares a
 * parsed list with MIME types reported separately. The tests share no state and may run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/accept_list.h"

namespace lumaret::shell {
namespace {

using Strings = std::vector<std::string>;

// Entries come out in lower case, in order of first appearance and without the leading dot. The
// vectors are compared element by element, so a change of order fails here too.
TEST(AcceptList, ReadsExtensionsAndMimeTypes) {
  struct Case {
    const char* accept;
    Strings extensions;
    Strings mime_types;
  } cases[] = {
      {".csv,.vcf,.vcard,text/csv", {"csv", "vcf", "vcard"}, {"text/csv"}},
      {"image/png,image/jpeg,image/webp,image/gif", {}, {"image/png", "image/jpeg", "image/webp", "image/gif"}},
      // Blanks around entries, letter case, repeats and empty entries.
      {" .VCF ,\t.vcf, Text/CSV,,text/csv ", {"vcf"}, {"text/csv"}},
      {"image/*", {}, {"image/*"}},
      {".tar.gz", {"tar.gz"}, {}},
      // Neither an extension nor a MIME type: dropped, and so are glob characters and path separators.
      {"csv, ., .*, .v[cf], .a/b, */*, text/, /csv, text csv, audio", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    AcceptList got = parse_accept(c.accept);
    EXPECT_EQ(got.extensions, c.extensions) << c.accept;
    EXPECT_EQ(got.mime_types, c.mime_types) << c.accept;
  }
}

// A letter becomes a bracket of both cases, lower case first, whatever case came in; digits and
// inner dots stand as they are, so mp3 gives *.[mM][pP]3.
TEST(AcceptList, PatternsMatchAnyLetterCase) {
  EXPECT_EQ(extension_pattern("vcf"), "*.[vV][cC][fF]");
  EXPECT_EQ(extension_pattern("VCF"), "*.[vV][cC][fF]");
  EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
}

TEST(AcceptList, TheRecordedListMustBeTheRequestsOwn) {
  // WebKit reports the list's MIME types alone; a record of another input would differ there.
  AcceptList import_list = parse_accept(".csv,.vcf,.vcard,text/csv");
  EXPECT_TRUE(same_mime_types(import_list, {"text/csv"}));
  EXPECT_TRUE(same_mime_types(import_list, {"TEXT/CSV"}));
  EXPECT_FALSE(same_mime_types(import_list, {"image/png"}));
  EXPECT_FALSE(same_mime_types(import_list, {}));
  AcceptList images = parse_accept("image/png,image/jpeg");
  // Order does not count, but the sets must be equal: one of two types is no match.
  EXPECT_TRUE(same_mime_types(images, {"image/jpeg", "image/png"}));
  EXPECT_FALSE(same_mime_types(images, {"image/png"}));
  // Extensions take no part in the comparison, so a list of extensions alone matches an empty
  // report.
  EXPECT_TRUE(same_mime_types(parse_accept(".vcf"), {}));
}

// The name is built from the extensions found, each once: text/csv adds no second csv, while
// image/jpeg brings in both jpg and jpeg.
TEST(AcceptList, FiltersOfTheAppsInputs) {
  struct Case {
    const char* accept;
    const char* name;
    Strings patterns;
    Strings mime_types;
  } cases[] = {
      {".csv,.vcf,.vcard,text/csv",
       "支持的文件（.csv、.vcf、.vcard）",
       {"*.[cC][sS][vV]", "*.[vV][cC][fF]", "*.[vV][cC][aA][rR][dD]"},
       {"text/csv"}},
      {"image/png,image/jpeg,image/webp,image/gif",
       "支持的文件（.png、.jpg、.jpeg、.webp、.gif）",
       {"*.[pP][nN][gG]", "*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]", "*.[wW][eE][bB][pP]", "*.[gG][iI][fF]"},
       {"image/png", "image/jpeg", "image/webp", "image/gif"}},
      // A family takes the extensions of every known type in it; a type without a known extension
      // filters by its MIME type and is named as it is.
      {"image/*",
       "支持的文件（.png、.jpg、.jpeg、.webp、.gif、.bmp、.svg、.avif）",
       {"*.[pP][nN][gG]", "*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]", "*.[wW][eE][bB][pP]", "*.[gG][iI][fF]",
        "*.[bB][mM][pP]", "*.[sS][vV][gG]", "*.[aA][vV][iI][fF]"},
       {"image/*"}},
      {".txt,application/x-lumaret,audio/*",
       "支持的文件（.txt、application/x-lumaret、audio/*）",
       {"*.[tT][xX][tT]"},
       {"application/x-lumaret", "audio/*"}},
  };
  for (const auto& c : cases) {
    auto filters = chooser_filters(parse_accept(c.accept));
    // An assertion that stops the test, since both filters are indexed below.
    ASSERT_EQ(filters.size(), 2u) << c.accept;
    EXPECT_EQ(filters[0].name, c.name);
    EXPECT_EQ(filters[0].patterns, c.patterns) << c.accept;
    EXPECT_EQ(filters[0].mime_types, c.mime_types) << c.accept;
    EXPECT_EQ(filters[1].name, "所有文件");
    EXPECT_EQ(filters[1].patterns, Strings{"*"});
    EXPECT_TRUE(filters[1].mime_types.empty());
  }
}

TEST(AcceptList, NoListOffersAllFilesAlone) {
  // Each text parses to two empty lists, which leaves only the catch-all filter.
  for (const char* accept : {"", " , ", "nonsense"}) {
    auto filters = chooser_filters(parse_accept(accept));
    ASSERT_EQ(filters.size(), 1u) << accept;
    EXPECT_EQ(filters[0].name, "所有文件");
  }
}

}  // namespace
}  // namespace lumaret::shell
