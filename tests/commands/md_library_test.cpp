// Import of Markdown files into the note library and export of a note, through the dispatcher as
// the editor calls them, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "business/people_fixture.h"
#include "core/clock.h"
#include "files/encoding.h"
#include "files/md_file.h"
#include "host/dispatcher.h"
#include "support/command_fixture.h"
#include "support/documents.h"
#include "support/scratch_dir.h"

using namespace lumaret;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kUser = "local-default";
const std::string kChinese = "今天的会议讨论了第三季度的销售目标，以及新产品的发布计划。客户反馈总体积极。\n";

void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int64_t ms(const std::string& at) { return clock::parse(at)->time_since_epoch().count(); }

void set_mtime(const fs::path& p, const std::string& at) {
  ASSERT_TRUE(set_file_modified_time(p.string(), *clock::parse(at)).ok());
}

class MdLibrary : public fixture::CommandTest {
 protected:
  Reply import(Json input) {
    if (!input.contains("user_id")) input["user_id"] = kUser;
    return call("md_import_to_library", {{"input", input}});
  }
  Json status(const std::string& path) { return ok("md_check_import_status", {{"user_id", kUser}, {"path", path}}); }
  int64_t notes() { return conn().query_int("SELECT count(*) FROM Note").value(); }
  std::string p(const std::string& rel) const { return (dir_ / rel).string(); }

  testing_support::ScratchDir dir_{"md-library"};
};

TEST_F(MdLibrary, FirstImportsMakeNotesWithTitlesFromFileNames) {
  fixture::FixedClock at("2024-05-01T08:00:00.250Z");
  write_bytes(p("周报.md"), "# 周报\n\n- 完成 A\r\n");
  write_bytes(p("会议纪要.txt"), encode_gbk(kChinese + kChinese));
  write_bytes(p("archive.tar.md"), "x");
  write_bytes(p("empty-title.md"), "y");
  struct Case {
    Json input;
    std::string title;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{{"path", p("周报.md")}}, "周报", "# 周报\n\n- 完成 A\r\n"},
      {{{"path", p("会议纪要.txt")}}, "会议纪要", kChinese + kChinese},
      {{{"path", p("archive.tar.md")}}, "archive.tar", "x"},
      {{{"path", p("empty-title.md")}, {"title", ""}}, "", "y"},
      // A given body is taken as is: the file need not exist.
      {{{"path", p("gone.md")}, {"title", "手写"}, {"body", "正文"}}, "手写", "正文"},
      {{{"path", "/"}, {"body", "b"}}, "未命名笔记", "b"},
      {{{"path", "/notes/.."}, {"body", "b"}}, "未命名笔记", "b"},
      {{{"path", "/notes/草稿.md/./"}, {"body", "b"}}, "草稿", "b"},
      {{{"path", "/home/.bashrc"}, {"body", "b"}}, ".bashrc", "b"},
      // The mode only matters once the path has been imported.
      {{{"path", p("skip.md")}, {"body", "s"}, {"mode", "skip"}}, "skip", "s"},
      {{{"path", p("odd.md")}, {"body", "o"}, {"mode", "no-such-mode"}}, "odd", "o"},
  };
  for (const auto& k : cases) {
    Reply r = import(k.input);
    ASSERT_TRUE(r.ok) << k.input.dump() << ": " << r.body;
    Json j = Json::parse(r.body);
    EXPECT_EQ(j["action"], "created");
    const std::string id = j["note_id"];
    const std::string path = k.input["path"];
    EXPECT_EQ(r.body, R"({"action":"created","note_id":")" + id + R"(","note":{"archived_at":null,"body":)" +
                          Json(k.body).dump() + R"(,"created_at":"2024-05-01T08:00:00.250Z","id":")" + id +
                          R"(","imported_at":"2024-05-01T08:00:00.250Z","imported_from":)" + Json(path).dump() +
                          R"(,"title":)" + Json(k.title).dump() +
                          R"(,"updated_at":"2024-05-01T08:00:00.250Z","user_id":"local-default"}})");
  }
  EXPECT_EQ(notes(), static_cast<int64_t>(cases.size()));
  // The imported notes are ordinary notes of the library.
  Json page = ok("list_notes", {{"input", {{"user_id", kUser}}}});
  EXPECT_EQ(page[0].size(), cases.size());
}

TEST_F(MdLibrary, ReimportFollowsModeAndFileTime) {
  struct Case {
    std::string name;
    std::optional<std::string> mode;
    std::string file_time;  // empty: the file is removed and the body given with the second import
    std::string action;
    std::string body;  // the note's body afterwards
    int64_t notes;
  };
  const std::vector<Case> cases = {
      {"unchanged", std::nullopt, "2024-05-01T07:00:00Z", "fast-skip", "v1", 1},
      {"same-ms", std::nullopt, "2024-05-01T08:00:00Z", "fast-skip", "v1", 1},
      {"newer", std::nullopt, "2024-05-01T09:00:00Z", "updated", "v2", 1},
      {"missing", std::nullopt, "", "fast-skip", "v1", 1},
      {"skip", "skip", "2024-05-01T09:00:00Z", "fast-skip", "v1", 1},
      {"create-updates", "create", "2024-05-01T07:00:00Z", "updated", "v2", 1},
      {"update", "update", "2024-05-01T07:00:00Z", "updated", "v2", 1},
      {"as-new", "as-new", "2024-05-01T07:00:00Z", "imported-as-new", "v2", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = p(k.name + ".md");
    write_bytes(path, "v1");
    std::string first_id;
    {
      fixture::FixedClock at("2024-05-01T08:00:00Z");
      Json first = Json::parse(import({{"path", path}}).body);
      first_id = first["note_id"];
    }
    if (k.file_time.empty()) {
      fs::remove(path);
    } else {
      write_bytes(path, "v2");
      set_mtime(path, k.file_time);
    }
    const int64_t before = notes();
    fixture::FixedClock later("2024-06-01T00:00:00Z");
    Json in = {{"path", path}, {"title", "不用的标题"}};
    if (k.mode) in["mode"] = *k.mode;
    if (k.file_time.empty()) in["body"] = "v2";
    Reply r = import(in);
    ASSERT_TRUE(r.ok) << r.body;
    Json j = Json::parse(r.body);
    EXPECT_EQ(j["action"], k.action);
    EXPECT_EQ(j["note"]["body"], k.body);
    EXPECT_EQ(j["note"]["imported_from"], path);
    EXPECT_EQ(notes() - before + 1, k.notes);
    if (k.action == "imported-as-new") {
      EXPECT_NE(j["note_id"], first_id);
      EXPECT_EQ(j["note"]["title"], "不用的标题");
      continue;
    }
    EXPECT_EQ(j["note_id"], first_id);
    // A re-import never renames the note.
    EXPECT_EQ(j["note"]["title"], k.name);
    const std::string stamp = k.action == "updated" ? "2024-06-01T00:00:00.000Z" : "2024-05-01T08:00:00.000Z";
    EXPECT_EQ(j["note"]["updated_at"], stamp);
    EXPECT_EQ(j["note"]["imported_at"], stamp);
    EXPECT_EQ(j["note"]["created_at"], "2024-05-01T08:00:00.000Z");
  }
}

TEST_F(MdLibrary, RefusalsWriteNothing) {
  fixture::FixedClock at("2024-05-01T08:00:00Z");
  write_bytes(p("a.md"), "a");
  ASSERT_TRUE(import({{"path", p("a.md")}}).ok);
  write_bytes(p("a.md"), "changed");
  const std::string limit(1024 * 1024, 'x');
  struct Case {
    Json input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"path", p("a.md")}, {"mode", "Update"}}, "unknown import mode: Update"},
      {{{"path", p("b.md")}, {"body", limit + "y"}}, "文件超过 1 MB，无法导入库（1048577 bytes）"},
      // The limit counts bytes, not characters: 1,048,575 characters here.
      {{{"path", p("b.md")}, {"body", std::string(1024 * 1024 - 2, 'x') + "中"}},
       "文件超过 1 MB，无法导入库（1048577 bytes）"},
      {{{"path", p("missing.md")}}, "文件不存在: " + p("missing.md")},
  };
  for (const auto& k : cases) {
    const int64_t before = notes();
    Reply r = import(k.input);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, k.error);
    EXPECT_EQ(notes(), before);
  }
  EXPECT_EQ(conn().query_int("SELECT count(*) FROM Note WHERE body = 'a'").value(), 1);
  // Exactly the limit is still imported.
  Reply at_limit = import({{"path", p("c.md")}, {"body", limit}});
  ASSERT_TRUE(at_limit.ok) << at_limit.body.substr(0, 200);
  EXPECT_EQ(Json::parse(at_limit.body)["action"], "created");
}

TEST_F(MdLibrary, StatusComparesFileTimeWithImportTime) {
  write_bytes(p("never.md"), "n");
  set_mtime(p("never.md"), "2024-01-02T03:04:05.678Z");
  fs::create_directories(p("folder.md"));
  write_bytes(p("Case.md"), "c");
  {
    fixture::FixedClock at("2024-05-01T08:00:00Z");
    for (const char* name : {"kept.md", "deleted.md", "touched.md", "Case.md"}) {
      write_bytes(p(name), "x");
      set_mtime(p(name), "2024-05-01T07:00:00Z");
      ASSERT_TRUE(import({{"path", p(name)}}).ok);
    }
    ASSERT_TRUE(import({{"path", p("no-time.md")}, {"body", "b"}}).ok);
  }
  fs::remove(p("deleted.md"));
  set_mtime(p("touched.md"), "2024-05-01T08:00:00.001Z");
  write_bytes(p("no-time.md"), "b");
  set_mtime(p("no-time.md"), "1971-01-01T00:00:00Z");
  ASSERT_TRUE(conn().execute("UPDATE Note SET imported_at = NULL WHERE imported_from = ?1", p("no-time.md")).ok());
  // Soft deleting an imported note keeps it the import of its path.
  ASSERT_TRUE(conn().execute("UPDATE Note SET deleted_at = 'x' WHERE imported_from = ?1", p("kept.md")).ok());

  struct Case {
    std::string path;
    bool imported, exists, reimport;
    int64_t mtime;  // -1: any non-zero
  };
  const std::vector<Case> cases = {
      {p("never.md"), false, true, false, ms("2024-01-02T03:04:05.678Z")},
      {p("nowhere.md"), false, false, false, 0},
      {p("folder.md"), false, false, false, -1},
      {p("kept.md"), true, true, false, ms("2024-05-01T07:00:00Z")},
      {p("deleted.md"), true, false, false, 0},
      {p("touched.md"), true, true, true, ms("2024-05-01T08:00:00.001Z")},
      {p("no-time.md"), true, true, true, ms("1971-01-01T00:00:00Z")},
      // Paths are compared as written: another spelling is another file as far as imports go.
      {p("case.md"), false, false, false, 0},
      {(dir_.path() / "." / "Case.md").string(), false, true, false, ms("2024-05-01T07:00:00Z")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    Json s = status(k.path);
    EXPECT_EQ(s["already_imported"], k.imported);
    EXPECT_EQ(s["file_exists"], k.exists);
    EXPECT_EQ(s["reimport_needed"], k.reimport);
    if (k.mtime >= 0) EXPECT_EQ(s["file_mtime_unix_ms"], k.mtime);
    else EXPECT_GT(s["file_mtime_unix_ms"].get<int64_t>(), 0);
    if (!k.imported) {
      EXPECT_TRUE(s["note_id"].is_null() && s["note_title"].is_null() && s["imported_at"].is_null());
    }
  }
  Json touched = status(p("touched.md"));
  Json row = Json::parse(
      call("md_import_to_library", {{"input", {{"user_id", kUser}, {"path", p("touched.md")}, {"mode", "skip"}}}})
          .body);
  EXPECT_EQ(touched.dump(), Json({{"already_imported", true},
                                  {"note_id", row["note_id"]},
                                  {"note_title", "touched"},
                                  {"imported_at", "2024-05-01T08:00:00.000Z"},
                                  {"file_mtime_unix_ms", ms("2024-05-01T08:00:00.001Z")},
                                  {"file_exists", true},
                                  {"reimport_needed", true}})
                                .dump());
  // Another user's import of the same path is not this user's.
  EXPECT_EQ(ok("md_check_import_status", {{"user_id", "other"}, {"path", p("touched.md")}})["already_imported"], false);
}

TEST_F(MdLibrary, ExportWritesTheBodyExactlyAndMatchesTheImport) {
  const std::string body = "# 标题\r\n\n" + kChinese + "末行无换行";
  std::string id;
  {
    fixture::FixedClock at("2024-05-01T08:00:00.750Z");
    write_bytes(p("src.md"), "old");
    id = Json::parse(import({{"path", p("src.md")}}).body)["note_id"];
  }
  ASSERT_TRUE(conn().execute("UPDATE Note SET body = ?1 WHERE id = ?2", body, id).ok());

  Json w = ok("md_export_note_as_md", {{"user_id", kUser}, {"note_id", id}, {"path", p("src.md")}});
  EXPECT_EQ(read_bytes(p("src.md")), body);
  EXPECT_EQ(w["size_bytes"], body.size());
  EXPECT_EQ(w["mtime_unix_ms"], ms("2024-05-01T08:00:00Z"));
  EXPECT_EQ(file_mtime_ms(p("src.md")), ms("2024-05-01T08:00:00Z"));
  // The written file counts as unchanged against its import.
  EXPECT_EQ(status(p("src.md"))["reimport_needed"], false);
  EXPECT_EQ(Json::parse(import({{"path", p("src.md")}}).body)["action"], "fast-skip");

  // Into folders that do not exist yet; a note never imported keeps the time of the write.
  std::string plain = ok("create_note", {{"input", {{"user_id", kUser}, {"title", "t"}, {"body", "纯文本"}}}})["id"];
  const std::string nested = p("新/深/层/笔记.md");
  Json n = ok("md_export_note_as_md", {{"user_id", kUser}, {"note_id", plain}, {"path", nested}});
  EXPECT_EQ(read_bytes(nested), "纯文本");
  EXPECT_EQ(n["size_bytes"], std::string("纯文本").size());
  EXPECT_EQ(n["mtime_unix_ms"], file_mtime_ms(nested));
  EXPECT_GT(n["mtime_unix_ms"].get<int64_t>(), ms("2025-01-01T00:00:00Z"));
}

TEST_F(MdLibrary, ExportFailuresLeaveOldFilesWhole) {
  std::string id = ok("create_note", {{"input", {{"user_id", kUser}, {"title", "t"}, {"body", "new"}}}})["id"];
  write_bytes(p("blocker"), "a file, not a folder");
  fs::create_directories(p("a-folder.md"));
  struct Case {
    std::string user, note, path, error_prefix;
  };
  const std::vector<Case> cases = {
      {kUser, "no-such-note", p("x.md"), "note not found: Query returned no rows"},
      {"other", id, p("x.md"), "note not found: Query returned no rows"},
      {kUser, id, p("blocker/x.md"), "创建目录失败: "},
      {kUser, id, p("a-folder.md"), "写入失败: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    Reply r = call("md_export_note_as_md", {{"user_id", k.user}, {"note_id", k.note}, {"path", k.path}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body.rfind(k.error_prefix, 0), 0u) << r.body;
    if (k.error_prefix.back() != ' ') {
      EXPECT_EQ(r.body, k.error_prefix);
    }
  }
  EXPECT_FALSE(fs::exists(p("x.md")));
  EXPECT_EQ(read_bytes(p("blocker")), "a file, not a folder");
  EXPECT_TRUE(fs::is_directory(p("a-folder.md")));
  // No temporary file is left beside the target.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

// The import reads a file on the window's thread: a FIFO or a device is refused before reading
// (nothing waits for a writer), and a file is read no further than any importable text can reach.
TEST_F(MdLibrary, ImportReadsOnlyRegularFilesAndNoMoreThanItCanTake) {
  // A read that waited for a writer would hang the suite: end it as a failure instead.
  ::alarm(120);
  ASSERT_EQ(::mkfifo(p("pipe.md").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", p("zero.md"));
  write_bytes(p("big.md"), "");
  fs::resize_file(p("big.md"), 2 * 1024 * 1024 + 4);
  // UTF-16 takes two bytes a character: twice the limit in the file is still exactly the limit.
  std::string utf16 = "\xFF\xFE";
  for (int i = 0; i < 1024 * 1024; ++i) utf16 += std::string("a\0", 2);
  write_bytes(p("wide.md"), utf16);
  struct Case {
    std::string path, error;
  };
  const std::vector<Case> cases = {
      {p("pipe.md"), "不是普通文件，无法打开: " + p("pipe.md")},
      {p("zero.md"), "不是普通文件，无法打开: " + p("zero.md")},
      {p("big.md"), "文件超过 1 MB，无法导入库（2097156 bytes）"},
  };
  for (const auto& k : cases) {
    Reply r = import({{"path", k.path}});
    EXPECT_FALSE(r.ok) << k.path;
    EXPECT_EQ(r.body, k.error);
  }
  EXPECT_EQ(notes(), 0);
  ::alarm(0);
  Reply wide = import({{"path", p("wide.md")}});
  ASSERT_TRUE(wide.ok) << wide.body.substr(0, 200);
  EXPECT_EQ(Json::parse(wide.body)["note"]["body"], std::string(1024 * 1024, 'a'));
}

// The library keeps text. A file whose text holds a NUL, or that no encoding the importer reads
// decodes cleanly (a .docx is a zip), is refused and no note is made; text in any of those
// encodings is imported as its characters.
TEST_F(MdLibrary, ImportTakesOnlyText) {
  const std::string refused = "不是文本文件（含空字节，或不是任何可读的编码）: ";
  struct Case {
    std::string name, bytes;
    std::optional<std::string> body;  // none: refused
  } cases[] = {
      {"report.docx", testing_support::make_docx(testing_support::w_p("正文")), std::nullopt},
      {"nul.md", std::string("line one\0line two", 17), std::nullopt},
      {"nul16.md", std::string("\xFF\xFEh\0\0\0i\0", 8), std::nullopt},
      {"binary.md", "\x80\x80\xFF\xC0 data", std::nullopt},
      {"latin1.txt", "caf\xE9 au lait", std::nullopt},
      {"utf8-bad.md", "# 标题\n\xFF\n", std::nullopt},
      {"utf16-odd.md", std::string("\xFF\xFEh\0i", 5), std::nullopt},
      {"empty.md", "", ""},
      {"plain.md", "# 标题\n正文\n", "# 标题\n正文\n"},
      {"bom.md", "\xEF\xBB\xBF# 标题", "# 标题"},
      {"utf16.md", "\xFF\xFE" + encode_utf16("# 周报 😀", false), "# 周报 😀"},
      {"utf16be.md", "\xFE\xFF" + encode_utf16("# 周报", true), "# 周报"},
      // Too short for the detector to be sure of GBK; it is still GBK text.
      {"short-gbk.txt", encode_gbk("中文"), "中文"},
      {"gbk.txt", encode_gbk(kChinese), kChinese},
      // Shift_JIS, which the detector names: 日本語の文章です。
      {"sjis.txt", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42", "日本語の文章です。"},
  };
  int64_t made = 0;
  for (const auto& k : cases) {
    write_bytes(p(k.name), k.bytes);
    Reply r = import({{"path", p(k.name)}});
    if (!k.body) {
      EXPECT_FALSE(r.ok) << k.name;
      EXPECT_EQ(r.body, refused + p(k.name)) << k.name;
    } else {
      ASSERT_TRUE(r.ok) << k.name << ": " << r.body;
      EXPECT_EQ(Json::parse(r.body)["note"]["body"], *k.body) << k.name;
      ++made;
    }
  }
  EXPECT_EQ(notes(), made);
  // The editor still opens what the library refuses, replacement characters and all.
  EXPECT_TRUE(ok("read_md_file", {{"path", p("utf8-bad.md")}})["had_replacement_chars"].get<bool>());
}

// The system would stop a path at a NUL byte and name another file ("a\0b" is "a"): every
// command that takes a path refuses it, and nothing is written or remembered.
TEST_F(MdLibrary, EveryPathCommandRefusesANulByte) {
  std::string id = ok("create_note", {{"input", {{"user_id", kUser}, {"title", "t"}, {"body", "b"}}}})["id"];
  write_bytes(p("there.md"), "a file the cut path would name");
  const std::string cut = p("a");
  const std::string nul = cut + std::string("\0b.md", 5);
  const std::string there = p("there.md") + std::string("\0.txt", 5);
  const std::string refused = "路径中含有空字符，无法使用: ";
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"write_md_file", {{"path", nul}, {"content", "x"}}, refused + cut + "\\u{0}b.md"},
      {"md_export_note_as_md", {{"user_id", kUser}, {"note_id", id}, {"path", nul}}, refused + cut + "\\u{0}b.md"},
      {"md_import_to_library",
       {{"input", {{"user_id", kUser}, {"path", nul}, {"body", "x"}}}},
       refused + cut + "\\u{0}b.md"},
      {"md_import_to_library",
       {{"input", {{"user_id", kUser}, {"path", there}}}},
       refused + p("there.md") + "\\u{0}.txt"},
      {"read_md_file", {{"path", there}}, refused + p("there.md") + "\\u{0}.txt"},
      {"md_get_file_info", {{"path", there}}, refused + p("there.md") + "\\u{0}.txt"},
      {"md_check_import_status", {{"user_id", kUser}, {"path", there}}, refused + p("there.md") + "\\u{0}.txt"},
      {"md_add_recent_file", {{"path", there}}, refused + p("there.md") + "\\u{0}.txt"},
  };
  for (const auto& k : cases) {
    Reply r = call(k.command, k.args);
    EXPECT_FALSE(r.ok) << k.command;
    EXPECT_EQ(r.body, k.error) << k.command;
  }
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_EQ(notes(), 1);
  EXPECT_EQ(ok("md_get_recent_files", Json::object()), Json::array());
  // A path longer than the system takes is refused the same way, with its length only.
  Reply long_path = call("read_md_file", {{"path", std::string(10 * 1024 * 1024, 'x')}});
  EXPECT_EQ(long_path.body, "路径过长（10485760 字节），无法使用");
}

// A relative path would name a file under whatever folder the process was started in: every
// command that takes a path refuses it before touching anything, even where a file of that name
// lies in the current folder.
TEST_F(MdLibrary, EveryPathCommandTakesOnlyAnAbsolutePath) {
  std::string id = ok("create_note", {{"input", {{"user_id", kUser}, {"title", "t"}, {"body", "b"}}}})["id"];
  write_bytes(p("there.md"), "a file the relative path would name");
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  struct Case {
    const char* command;
    Json args;
    std::string path;
  };
  std::vector<Case> cases;
  for (std::string rel : {"there.md", "./there.md", "../md-library/there.md", "~/there.md", "", "new/out.md"}) {
    // convert_external_file answers from another thread: the conversion's own test has its case.
    for (const char* command : {"read_md_file", "md_get_file_info", "md_add_recent_file"})
      cases.push_back({command, {{"path", rel}}, rel});
    cases.push_back({"write_md_file", {{"path", rel}, {"content", "x"}}, rel});
    cases.push_back({"md_export_note_as_md", {{"user_id", kUser}, {"note_id", id}, {"path", rel}}, rel});
    cases.push_back({"md_check_import_status", {{"user_id", kUser}, {"path", rel}}, rel});
    cases.push_back({"md_import_to_library", {{"input", {{"user_id", kUser}, {"path", rel}}}}, rel});
    cases.push_back({"md_import_to_library", {{"input", {{"user_id", kUser}, {"path", rel}, {"body", "x"}}}}, rel});
  }
  for (const auto& k : cases) {
    Reply r = call(k.command, k.args);
    EXPECT_FALSE(r.ok) << k.command << " " << k.path;
    EXPECT_EQ(r.body, "不是绝对路径，无法使用: " + k.path) << k.command;
  }
  fs::current_path(before);
  EXPECT_EQ(read_bytes(p("there.md")), "a file the relative path would name");
  EXPECT_FALSE(fs::exists(p("new")));
  EXPECT_EQ(notes(), 1);
  EXPECT_EQ(ok("md_get_recent_files", Json::object()), Json::array());
}

}  // namespace
