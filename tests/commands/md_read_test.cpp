// The editor's read of a file through its command: text only, and an answer of the text's size.
#include <gtest/gtest.h>

#include <fstream>

#include "files/encoding.h"
#include "support/command_fixture.h"
#include "support/scratch_dir.h"

using namespace lumaret;

namespace {

class MdRead : public fixture::CommandTest {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  testing_support::ScratchDir dir_{"md-read"};
};

// A file holding NUL bytes is no text: refused as the import refuses it, with a short answer (a
// file of NULs used to come back six times its size). UTF-16's zero bytes are no NUL characters.
TEST_F(MdRead, AFileHoldingNulBytesIsRefusedAsNoText) {
  const struct {
    const char* name;
    std::string bytes;
    const char* content;  // null: refused
  } cases[] = {
      {"nul.md", std::string("line one\0line two", 17), nullptr},
      {"zeros.md", std::string(1 << 20, '\0'), nullptr},
      {"nul16.md", std::string("\xFF\xFEh\0\0\0", 6), nullptr},
      {"utf16.md", "\xFF\xFE" + encode_utf16("# 周报", false), "# 周报"},
      {"plain.md", "# 标题\n正文\n", "# 标题\n正文\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = put(k.name, k.bytes);
    Reply r = call("read_md_file", {{"path", path}});
    if (!k.content) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.body, "不是文本文件（含空字节）: " + path);
    } else {
      ASSERT_TRUE(r.ok) << r.body;
      EXPECT_EQ(Json::parse(r.body)["content"], k.content);
    }
  }
}

}  // namespace
