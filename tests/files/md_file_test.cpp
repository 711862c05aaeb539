#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <vector>

#include "files/encoding.h"
#include "files/md_file.h"
#include "support/scratch_dir.h"

namespace lumaret {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MdFile : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  testing_support::ScratchDir dir_{"mdfile"};
};

// Enough Chinese prose for the detector to be sure of its guess.
const std::string kChinese =
    "关系管理的核心是长期维护联系。我们每周回顾一次重要的朋友和同事，记录最近的交流内容，"
    "并为下一次见面准备话题。这个笔记本保存了会议纪要、项目计划以及生日提醒。\n";

TEST_F(MdFile, ReadsEachEncodingWithItsLabel) {
  std::string gbk = encode_gbk(kChinese + kChinese);
  std::string gb18030 = encode_gb18030(kChinese + "𠀀 四字节字符\n" + kChinese);
  std::string utf16le = std::string("\xFF\xFE", 2) + std::string("h\0i\0", 4) + "\x2D\x4E";  // "hi中"
  std::string utf16be =
      std::string("\xFE\xFF", 2) + std::string("\0h\0i", 4) + std::string("\x4E\x2D\xD8\x3D\xDE\x00", 6);  // "hi中😀"
  struct Case {
    const char* name;
    std::string bytes;
    std::string content, encoding;
    bool bom, replaced;
  } cases[] = {
      {"empty", "", "", "utf-8", false, false},
      {"bom_only", "\xEF\xBB\xBF", "", "utf-8-bom", true, false},
      {"bom_text", "\xEF\xBB\xBF# 标题", "# 标题", "utf-8-bom", true, false},
      {"bom_bad",
       "\xEF\xBB\xBF"
       "a\xFF",
       "a\xEF\xBF\xBD", "utf-8-bom", true, true},
      {"utf8", "# 标题\n", "# 标题\n", "utf-8", false, false},
      {"gbk", gbk, kChinese + kChinese, "gbk", false, false},
      {"gb18030", gb18030, kChinese + "𠀀 四字节字符\n" + kChinese, "gb18030", false, false},
      {"utf16le", utf16le, "hi中", "utf-16le", true, false},
      {"utf16be", utf16be, "hi中😀", "utf-16be", true, false},
      {"utf16le_bom_only", "\xFF\xFE", "", "utf-16le", true, false},
      // An odd last byte and a lone surrogate half are malformed.
      {"utf16le_odd", std::string("\xFF\xFEh\0i", 5), "h\xEF\xBF\xBD", "utf-16le", true, true},
      {"utf16be_lone_half", std::string("\xFE\xFF\xD8\x3D\0a", 6),
       "\xEF\xBF\xBD"
       "a",
       "utf-16be", true, true},
  };
  for (const auto& c : cases) {
    auto r = read_md_file(put(c.name, c.bytes));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
    EXPECT_EQ(r->content, c.content) << c.name;
    if (!c.encoding.empty()) {
      EXPECT_EQ(r->encoding, c.encoding) << c.name;
    }
    EXPECT_EQ(r->bom_detected, c.bom) << c.name;
    EXPECT_EQ(r->had_replacement_chars, c.replaced) << c.name;
    EXPECT_EQ(r->lossless, !c.replaced) << c.name;
    EXPECT_EQ(r->size_bytes, c.bytes.size()) << c.name;
    EXPECT_GT(r->mtime_unix_ms, 1600000000000) << c.name;
  }
}

TEST_F(MdFile, ChineseFilesWriteBackByteForByte) {
  for (std::string label : {"gbk", "gb18030"}) {
    std::string original =
        label == "gbk" ? encode_gbk(kChinese + kChinese) : encode_gb18030(kChinese + "𠀀𪚥 扩展字\n" + kChinese);
    std::string path = put("round-" + label + ".txt", original);
    auto r = read_md_file(path);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->encoding, label);
    auto w = write_md_file(path, r->content, r->encoding);
    ASSERT_TRUE(w.ok()) << w.error_text();
    EXPECT_EQ(slurp(path), original) << label;
    EXPECT_EQ(w->size_bytes, original.size());
  }
}

// A UTF-16 file keeps its encoding and its mark when the editor saves it again.
TEST_F(MdFile, Utf16FilesWriteBackInUtf16) {
  const std::string text = "# 周报\r\n- 完成 😀\n";
  for (bool big : {false, true}) {
    std::string original = (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + encode_utf16(text, big);
    std::string path = put(big ? "be.md" : "le.md", original);
    auto r = read_md_file(path);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(r->content, text);
    auto w = write_md_file(path, r->content + "追加", r->encoding);
    ASSERT_TRUE(w.ok()) << w.error_text();
    EXPECT_EQ(slurp(path), original + encode_utf16("追加", big)) << big;
    EXPECT_EQ(w->size_bytes, original.size() + 4);
  }
}

std::string times(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

// Files from other programs without a mark: each reads with the encoding it was written in, or says
// that it did not decode exactly; one that did is written back byte for byte by a save without an edit.
TEST_F(MdFile, UnmarkedFilesReadExactlyOrSayTheyCannot) {
  // 日本語の文章です。これはテストです。 in Shift_JIS, and a sentence of traditional Chinese in Big5.
  const std::string sjis =
      "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42"
      "\x82\xb1\x82\xea\x82\xcd\x83\x65\x83\x58\x83\x67\x82\xc5\x82\xb7\x81\x42";
  const std::string big5 =
      "\xb3\x6f\xac\x4f\xa4\x40\xad\xd3\xc1\x63\xc5\xe9\xa4\xa4\xa4\xe5\xaa\xba\xb4\xfa\xb8\xd5\xc0\xc9\xae\xd7\xa1\x43";
  struct Case {
    const char* name;
    std::string bytes;
    std::string content, encoding;
    bool replaced, lossless;
  } cases[] = {
      // Too short for the detector: GBK is the fallback.
      {"gbk_short", "\xbb\xe1\xd2\xe9\xbc\xc7\xc2\xbc", "会议记录", "gbk", false, true},
      {"gbk_list", "# \xb4\xfd\xb0\xec\n- \xc2\xf2\xb2\xcb", "# 待办\n- 买菜", "gbk", false, true},
      // The Windows Chinese code page's euro sign.
      {"gbk_euro", "\xbc\xdb\xb8\xf1 \x80 100", "价格 € 100", "gbk", false, true},
      {"gbk_crlf", "\xbb\xe1\xd2\xe9\r\n\xbc\xc7\xc2\xbc\r\n", "会议\r\n记录\r\n", "gbk", false, true},
      {"shift_jis", times(sjis, 20), times("日本語の文章です。これはテストです。", 20), "shift_jis", false, true},
      {"big5", times(big5, 10), times("這是一個繁體中文的測試檔案。", 10), "big5", false, true},
      // Latin-1 prose: no encoding read here decodes it.
      {"latin1", "caf\xe9 au lait", "caf\xEF\xBF\xBD au lait", "unknown", true, false},
      // A byte no GBK character starts with.
      {"gbk_broken", "\xbb\xe1\xd2\xe9\xff\xbc\xc7\xc2\xbc", "", "", true, false},
      // A gb18030 euro sign (A2 E3) next to the code page's own (80): saved, one of them would change.
      {"two_euros", "\xa2\xe3\x80", "€€", "gbk", false, false},
  };
  for (const auto& c : cases) {
    std::string path = put(c.name, c.bytes);
    auto r = read_md_file(path);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
    if (!c.content.empty()) {
      EXPECT_EQ(r->content, c.content) << c.name;
    }
    if (!c.encoding.empty()) {
      EXPECT_EQ(r->encoding, c.encoding) << c.name;
    }
    EXPECT_EQ(r->had_replacement_chars, c.replaced) << c.name;
    EXPECT_EQ(r->lossless, c.lossless) << c.name;
    if (!c.lossless) continue;
    auto w = write_md_file(path, r->content, r->encoding);
    ASSERT_TRUE(w.ok()) << c.name << ": " << w.error_text();
    EXPECT_EQ(slurp(path), c.bytes) << c.name;
  }
}

// A character the file's encoding lacks: GBK keeps it in its gb18030 form and reads it back; an
// encoding that cannot hold it refuses the save and leaves the file as it was.
TEST_F(MdFile, CharactersTheEncodingLacksAreKeptOrRefused) {
  std::string gbk = put("gbk.md", "\xbb\xe1\xd2\xe9");
  ASSERT_TRUE(write_md_file(gbk, "会议 😀 €", std::string("gbk")).ok());
  EXPECT_EQ(slurp(gbk), "\xbb\xe1\xd2\xe9 \x94\x39\xfc\x36 \x80");
  auto again = read_md_file(gbk);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->content, "会议 😀 €");
  EXPECT_TRUE(again->lossless);

  std::string sjis = put("sjis.md", "\x93\xfa\x96\x7b");
  auto w = write_md_file(sjis, "日本 😀", std::string("shift_jis"));
  ASSERT_FALSE(w.ok());
  EXPECT_NE(w.error_text().find("「😀」无法用 Shift_JIS 编码保存"), std::string::npos) << w.error_text();
  EXPECT_EQ(slurp(sjis), "\x93\xfa\x96\x7b");
}

TEST_F(MdFile, WritesEachLabel) {
  struct Case {
    std::optional<std::string> label;
    std::string content, bytes;
  } cases[] = {
      {std::nullopt, "中", "中"},
      {"utf-8-bom", "中", "\xEF\xBB\xBF中"},
      {"gbk", "中😀€", "\xD6\xD0\x94\x39\xFC\x36\x80"},
      {"GBK", "中", "中"},
      {"UTF-8", "中", "中"},
      {"", "中", "中"},
      {"unknown", "中", "中"},
      {"gb18030", "中😀", "\xD6\xD0\x94\x39\xFC\x36"},
      {"utf-16le", "a中😀",
       std::string("\xFF\xFE"
                   "a\0"
                   "\x2D\x4E"
                   "\x3D\xD8\x00\xDE",
                   10)},
      {"utf-16be", "a中",
       std::string("\xFE\xFF"
                   "\0a"
                   "\x4E\x2D",
                   6)},
      {"UTF-16LE", "a", "a"},
  };
  int i = 0;
  for (const auto& c : cases) {
    fs::path p = dir_ / ("w" + std::to_string(i++) + ".md");
    auto r = write_md_file(p.string(), c.content, c.label);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(slurp(p), c.bytes) << c.label.value_or("(none)");
    EXPECT_EQ(r->size_bytes, c.bytes.size());
  }
}

TEST_F(MdFile, WriteCreatesFoldersAndKeepsModeAndLinks) {
  fs::path deep = dir_ / "a" / "b" / "c.md";
  ASSERT_TRUE(write_md_file(deep.string(), "x", std::nullopt).ok());
  EXPECT_EQ(slurp(deep), "x");

  std::string mode_path = put("mode.md", "old");
  ::chmod(mode_path.c_str(), 0640);
  ASSERT_TRUE(write_md_file(mode_path, "new", std::nullopt).ok());
  struct stat st;
  ::stat(mode_path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  std::string target = put("target.md", "old");
  fs::path link = dir_ / "link.md";
  fs::create_symlink(target, link);
  ASSERT_TRUE(write_md_file(link.string(), "through link", std::nullopt).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(target), "through link");

  std::string file_as_dir = put("plain", "x");
  auto r = write_md_file(file_as_dir + "/sub/x.md", "y", std::nullopt);
  EXPECT_EQ(r.error_text().rfind("创建目录失败: ", 0), 0u) << r.error_text();
}

TEST_F(MdFile, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  std::string path = put("keep.md", "old content");
  // A file-size limit makes the write itself fail part way.
  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  auto prev = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {8, old.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto r = write_md_file(path, std::string(4096, 'z'), std::nullopt);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, prev);
  EXPECT_EQ(r.error_text().rfind("写入失败: ", 0), 0u) << (r.ok() ? "ok" : r.error_text());
  EXPECT_EQ(slurp(path), "old content");
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir_.path()))
    entries += e.path().filename().string().find(".tmp") != std::string::npos;
  EXPECT_EQ(entries, 0);
}

TEST_F(MdFile, SaveRefusesAFileChangedElsewhere) {
  std::string path = put("shared.md", "mine");
  auto first = read_md_file(path);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(
      set_file_modified_time(path, clock::TimePoint(std::chrono::milliseconds(first->mtime_unix_ms + 5000))).ok());
  auto r = write_md_file(path, "overwrite", std::nullopt, first->mtime_unix_ms);
  EXPECT_EQ(r.error_text(), kExternallyModified);
  EXPECT_EQ(slurp(path), "mine");
  auto fresh = read_md_file(path);
  EXPECT_TRUE(write_md_file(path, "overwrite", std::nullopt, fresh->mtime_unix_ms).ok());
  EXPECT_EQ(slurp(path), "overwrite");
}

// The editor's first save of a converted document expects time 0, "no file there yet": a user's own
// Markdown file of the same name is refused, a missing one is created.
TEST_F(MdFile, ExpectingTimeZeroNeverReplacesAnExistingFile) {
  std::string own = put("report.md", "my own notes");
  EXPECT_EQ(write_md_file(own, "converted", std::nullopt, 0).error_text(), kExternallyModified);
  EXPECT_EQ(slurp(own), "my own notes");
  std::string fresh = (dir_ / "new.md").string();
  ASSERT_TRUE(write_md_file(fresh, "converted", std::nullopt, 0).ok());
  EXPECT_EQ(slurp(fresh), "converted");
}

TEST_F(MdFile, FileInfoAndMissingPaths) {
  auto folder = md_get_file_info(dir_.path().string());
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->encoding, "unknown");
  EXPECT_EQ(folder->content, "");
  std::string missing = (dir_ / "nope.md").string();
  EXPECT_EQ(read_md_file(missing).error_text(), "文件不存在: " + missing);
  EXPECT_EQ(md_get_file_info(missing).error_text(), "文件不存在: " + missing);
  EXPECT_EQ(file_mtime_ms(missing), 0);
  std::string old = put("old.md", "x");
  ASSERT_TRUE(set_file_modified_time(old, clock::TimePoint(std::chrono::milliseconds(1234567890123))).ok());
  EXPECT_EQ(file_mtime_ms(old), 1234567890123);
}

// A FIFO, a device or a folder is refused before anything is read, without waiting for a writer,
// and a save never replaces a FIFO (nor a link to one) with a plain file.
TEST_F(MdFile, OnlyRegularFilesAreReadOrReplaced) {
  // A read that waited for a writer would hang the suite: end it as a failure instead.
  ::alarm(120);
  const std::string fifo = (dir_ / "pipe.md").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path fifo_link = dir_ / "pipe-link.md";
  fs::create_symlink(fifo, fifo_link);
  const fs::path zero = dir_ / "zero.md";
  fs::create_symlink("/dev/zero", zero);
  fs::create_directories(dir_ / "folder.md");
  struct Case {
    std::string path, error;
  } reads[] = {
      {fifo, "不是普通文件，无法打开: " + fifo},
      {fifo_link.string(), "不是普通文件，无法打开: " + fifo_link.string()},
      {zero.string(), "不是普通文件，无法打开: " + zero.string()},
      {(dir_ / "folder.md").string(), "读取失败: Is a directory (os error 21)"},
  };
  for (const auto& c : reads) EXPECT_EQ(read_md_file(c.path).error_text(), c.error) << c.path;

  for (const std::string& path : {fifo, fifo_link.string()}) {
    EXPECT_EQ(write_md_file(path, "x", std::nullopt).error_text(), "写入失败: 不是普通文件: " + path);
    EXPECT_FALSE(set_file_modified_time(path, clock::TimePoint(std::chrono::seconds(1))).ok()) << path;
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fifo_link)));
  ::alarm(0);
}

// The editor's read stops at its limit (a sparse file has the size without the bytes), and any
// limit holds to the byte.
TEST_F(MdFile, ReadsStopAtTheirLimit) {
  const std::string big = put("big.md", "");
  fs::resize_file(big, kMaxEditorFileBytes + 1);
  EXPECT_EQ(read_md_file(big).error_text(), "文件超过 64 MB，无法在编辑器中打开（67108865 bytes）");

  const ReadLimit four{4, [](uint64_t n) { return "too large: " + std::to_string(n); }};
  EXPECT_EQ(read_md_file(put("four.md", "abcd"), four)->content, "abcd");
  EXPECT_EQ(read_md_file(put("five.md", "abcde"), four).error_text(), "too large: 5");
}

// A save killed part way leaves its hidden temporary beside the document; the next save of that
// document removes it, and nothing else: not other documents' temporaries, not names that only
// look alike, not a link or a folder under such a name, and not one a save in progress holds.
TEST_F(MdFile, TheNextSaveRemovesTheTemporaryOfAnInterruptedOne) {
  const std::string doc = put("doc.md", "old");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit small = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)write_md_file(doc, std::string(1 << 20, 'x'), std::nullopt);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind(".doc.md.", 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> left = hidden();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(fs::file_size(dir_ / left[0]), 4096u);
  EXPECT_EQ(slurp(doc), "old");

  const std::string outside = put("outside.txt", "keep");
  std::vector<std::string> kept = {".other.md.0123abcd.tmp", ".doc.md.0123ABCD.tmp", ".doc.md.0123abc.tmp",
                                   "doc.md.0123abcd.tmp", ".doc.md.0123abcd.tmp.bak"};
  for (const auto& name : kept) put(name, "not ours");
  fs::create_symlink(outside, dir_ / ".doc.md.11111111.tmp");
  fs::create_directories(dir_ / ".doc.md.22222222.tmp");
  fs::create_directories(dir_ / "sub");
  put("sub/.doc.md.33333333.tmp", "another folder's");
  const std::string busy = put(".doc.md.44444444.tmp", "a save in progress");
  int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(write_md_file(doc, "new", std::nullopt).ok());
  ::close(held);
  EXPECT_EQ(slurp(doc), "new");
  EXPECT_EQ(hidden(),
            (std::vector<std::string>{".doc.md.0123ABCD.tmp", ".doc.md.0123abc.tmp", ".doc.md.0123abcd.tmp.bak",
                                      ".doc.md.11111111.tmp", ".doc.md.22222222.tmp", ".doc.md.44444444.tmp"}));
  for (const auto& name : kept) EXPECT_EQ(slurp(dir_ / name), "not ours") << name;
  EXPECT_EQ(slurp(outside), "keep");
  EXPECT_TRUE(fs::exists(dir_ / "sub" / ".doc.md.33333333.tmp"));
}

}  // namespace
}  // namespace lumaret
