// The editor's file commands through the dispatcher, on files other programs wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "files/md_file.h"
#include "support/command_fixture.h"
#include "support/scratch_dir.h"

using namespace lumaret;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

class MdFiles : public fixture::CommandTest {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testing_support::ScratchDir dir_{"md-files"};
};

// The answer keeps its keys in their order and adds whether a save gives the file back; the page
// asks before saving over a file for which it is false. The editor's tests use these answers
// (apps/web-spa/src/lib/mdReadAnswers.testdata.ts).
TEST_F(MdFiles, ReadAnswerSaysWhetherASaveGivesTheFileBack) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string answer;  // with the file's time as {t}
  } cases[] = {
      {"short-gbk.md", "\xbb\xe1\xd2\xe9\xbc\xc7\xc2\xbc",
       R"({"content":"会议记录","encoding":"gbk","size_bytes":8,"mtime_unix_ms":{t},"bom_detected":false,)"
       R"("had_replacement_chars":false,"lossless":true})"},
      {"crlf-gbk.md", "\xbb\xe1\xd2\xe9\r\n\xbc\xc7\xc2\xbc\r\n",
       R"({"content":"会议\r\n记录\r\n","encoding":"gbk","size_bytes":12,"mtime_unix_ms":{t},"bom_detected":false,)"
       R"("had_replacement_chars":false,"lossless":true})"},
      {"latin1.md", "caf\xe9",
       R"({"content":"caf\uFFFD","encoding":"unknown","size_bytes":4,"mtime_unix_ms":{t},"bom_detected":false,)"
       R"("had_replacement_chars":true,"lossless":false})"},
  };
  for (const auto& c : cases) {
    std::string path = put(c.name, c.bytes);
    Reply r = call("read_md_file", {{"path", path}});
    ASSERT_TRUE(r.ok) << r.body;
    std::string expected = c.answer;
    expected.replace(expected.find("{t}"), 3, std::to_string(file_mtime_ms(path)));
    // Compared in key order: callers read the keys as they always came.
    EXPECT_EQ(nlohmann::ordered_json::parse(r.body), nlohmann::ordered_json::parse(expected))
        << c.name << ": " << r.body;
  }
}

TEST_F(MdFiles, SaveKeepsCharactersOrRefusesNamingThem) {
  std::string gbk = put("gbk.md", "\xbb\xe1\xd2\xe9");
  Reply w = call("write_md_file", {{"path", gbk}, {"content", "会议😀"}, {"encoding", "gbk"}});
  ASSERT_TRUE(w.ok) << w.body;
  EXPECT_EQ(slurp(gbk), "\xbb\xe1\xd2\xe9\x94\x39\xfc\x36");

  std::string big5 = put("big5.md", "\xb0\xea");
  Reply refused = call("write_md_file", {{"path", big5}, {"content", "國😀"}, {"encoding", "big5"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.body.find("「😀」无法用 Big5 编码保存"), std::string::npos) << refused.body;
  EXPECT_EQ(slurp(big5), "\xb0\xea");
}

}  // namespace
