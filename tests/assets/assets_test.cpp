/*
 * Checks the two lookups of the embedded files: find matches a stored path exactly, while resolve
 * takes a request path, ignores its leading slash and query, and answers index.html for a path it
 * does not know.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "assets/assets.h"

namespace lumaret::assets {
namespace {

TEST(Assets, IndexIsEmbeddedAndAnswersUnknownPaths) {
  const Asset* index = find("index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_STREQ(index->mime, "text/html");
  // The length comes from size, so the data need not end in a null byte.
  std::string head(reinterpret_cast<const char*>(index->data), std::min<size_t>(index->size, 512));
  EXPECT_NE(head.find("<html"), std::string::npos);
  for (const char* p : {"", "/", "/index.html", "/contacts/42", "/notes?id=1#top", "/assets/missing.js", "//"})
    EXPECT_EQ(resolve(p), index) << p;
}

TEST(Assets, EveryFileIsFoundByItsPathWithItsType) {
  auto files = all();
  ASSERT_FALSE(files.empty());
  for (size_t i = 0; i < files.size(); ++i) {
    const Asset& a = files[i];
    if (i > 0) {
      // Strictly ascending order also rules out two files with the same path.
      EXPECT_LT(std::string_view(files[i - 1].path), std::string_view(a.path));
    }
    EXPECT_EQ(find(a.path), &a);
    EXPECT_EQ(resolve(std::string("/") + a.path + "?v=1"), &a);
    std::string_view p(a.path);
    struct Ext {
      const char* ext;
      const char* mime;
    };
    const Ext types[] = {{".html", "text/html"},       {".js", "text/javascript"}, {".css", "text/css"},
                         {".svg", "image/svg+xml"},    {".png", "image/png"},      {".woff2", "font/woff2"},
                         {".json", "application/json"}};
    for (const auto& t : types) {
      std::string_view ext(t.ext);
      // Only the end of the path is compared, so app.json does not match .js. A file with an
      // ending outside the table is not checked for its type.
      if (p.size() >= ext.size() && p.substr(p.size() - ext.size()) == ext) {
        EXPECT_STREQ(a.mime, t.mime) << p;
      }
    }
  }
  EXPECT_EQ(find("no/such/file.js"), nullptr);
  EXPECT_EQ(find("/index.html"), nullptr);  // find takes the stored form, without the slash
}

}  // namespace
}  // namespace lumaret::assets
