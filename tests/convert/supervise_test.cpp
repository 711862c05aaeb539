#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "convert/supervise.h"
#include "support/documents.h"
#include "support/scratch_dir.h"

namespace lumaret {
namespace {

using namespace std::chrono_literals;

class Supervise : public ::testing::Test {
 protected:
  // A stand-in child: a shell script that receives "--md-convert-sidecar" PATH like the real one.
  std::string script(const std::string& name, const std::string& body) {
    auto p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  testing_support::ScratchDir dir_{"supervise"};
};

// The real child: exit codes, and exactly one line on exactly one of the two streams.
struct ChildRun {
  int code = -1;
  std::string out, err;
};
ChildRun run_child(const std::vector<std::string>& args) {
  int o[2], e[2];
  EXPECT_EQ(::pipe(o), 0);
  EXPECT_EQ(::pipe(e), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(o[1], 1);
    ::dup2(e[1], 2);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(LUMARET_CONVERT_EXE, argv.data());
    ::_exit(127);
  }
  ::close(o[1]);
  ::close(e[1]);
  ChildRun r;
  char buf[4096];
  for (ssize_t n; (n = ::read(o[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
  for (ssize_t n; (n = ::read(e[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
  ::close(o[0]);
  ::close(e[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST_F(Supervise, ChildProtocolExitCodesAndStreams) {
  std::string md = file("multi.md", "line1\nline2\n");
  ChildRun good = run_child({"x", "--md-convert-sidecar", md});
  EXPECT_EQ(good.code, 0);
  EXPECT_EQ(good.err, "");
  ASSERT_FALSE(good.out.empty());
  EXPECT_EQ(good.out.back(), '\n');
  EXPECT_EQ(good.out.find('\n'), good.out.size() - 1) << "one raw line break only";
  EXPECT_EQ(good.out.rfind("{\"markdown\":\"line1\\nline2\\n\",\"source_format\":\"md\",", 0), 0u);

  ChildRun bad = run_child({"x", "--md-convert-sidecar", file("letter.doc", "x")});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "不支持的格式: .doc (支持: md, txt, docx, pdf, html, xlsx, pptx)\n");

  // A damaged PDF: poppler's own complaints never reach standard error.
  std::string pdf = testing_support::make_pdf({"x"});
  ChildRun cut = run_child({"x", "--md-convert-sidecar", file("cut.pdf", pdf.substr(0, pdf.size() / 2))});
  EXPECT_EQ(cut.out.empty(), cut.code != 0);
  if (cut.code != 0) {
    EXPECT_EQ(cut.err.rfind("无法解析 .pdf 文件", 0), 0u) << cut.err;
    EXPECT_EQ(cut.err.find('\n'), cut.err.size() - 1) << cut.err;
  }
  // The switch as the last argument, or in capitals, is no switch.
  EXPECT_EQ(run_child({"x", "--md-convert-sidecar"}).code, 2);
  EXPECT_EQ(run_child({"x", "--MD-CONVERT-SIDECAR", md}).code, 2);
}

TEST_F(Supervise, RealChildConvertsThroughTheSupervisor) {
  auto r = supervise_conversion(LUMARET_CONVERT_EXE, file("p.html", "<p>hi <b>you</b></p>"), 20s);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->markdown, "hi **you**\n");
  auto missing = supervise_conversion(LUMARET_CONVERT_EXE, (dir_ / "none.md").string(), 20s);
  EXPECT_EQ(missing.error_text(), "转换器无法解析该文件: 读取失败: No such file or directory (os error 2)");
}

TEST_F(Supervise, AnswersForEveryWayAChildEnds) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;  // error text, or "" for success
  } cases[] = {
      {"empty_ok", "exit 0",
       "转换结果解析失败: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal（子进程输出: ）"},
      {"read_fail", "printf '读取失败: gone\\n' >&2; exit 1", "转换器无法解析该文件: 读取失败: gone"},
      {"crash", "kill -SEGV $$", "转换器无法解析该文件（子进程异常退出）"},
      {"code2_blank", "printf '  \\n' >&2; exit 2", "转换器无法解析该文件（子进程异常退出）"},
      {"fallback",
       "printf '%s\\n' '{\"markdown\":\"<p>\",\"source_format\":\"html\",\"source_sha1\":\"s\",\"source_mtime_unix_ms\":0,"
       "\"fallback_used\":true,\"fallback_reason\":\"no converter matched\"}'",
       ""},
  };
  for (const auto& c : cases) {
    auto r = supervise_conversion(script(c.name, c.body), "doc.html", 20s);
    if (c.want.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
      EXPECT_TRUE(r->fallback_used);
      EXPECT_EQ(r->fallback_reason, "no converter matched");
    } else {
      EXPECT_EQ(r.ok() ? std::string("ok") : r.error_text(), c.want) << c.name;
    }
  }
}

TEST_F(Supervise, LargeOutputComesBackWhole) {
  // About 6 MB on standard output while standard error also gets text: both pipes must be drained.
  std::string body =
      "printf '{\"markdown\":\"'; head -c 6000000 /dev/zero | tr '\\0' 'a'; printf 'noise\\n' >&2;"
      "printf '\",\"source_format\":\"md\",\"source_sha1\":\"s\",\"source_mtime_unix_ms\":1,\"fallback_used\":false}\\n'";
  auto r = supervise_conversion(script("big", body), "x.md", 20s);
  ASSERT_TRUE(r.ok()) << r.error_text().substr(0, 200);
  EXPECT_EQ(r->markdown.size(), 6000000u);
}

TEST_F(Supervise, AnswersAndErrorsAreBounded) {
  // A child that writes past the largest answer is stopped there: the app never holds more.
  std::string pidfile = (dir_ / "flood.pid").string();
  auto flood = supervise_conversion(
      script("flood", "echo $$ > " + pidfile + "; head -c " + std::to_string(kMaxAnswerBytes + 4096) +
                          " /dev/zero | tr '\\0' a"),
      "x.md", 120s);  // the limit only ends a run that would fail anyway: a loaded machine writes slowly
  EXPECT_EQ(flood.error_text(), "转换结果超过 64 MB，已终止子进程");
  pid_t pid = 0;
  std::ifstream(pidfile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1) << "the flooding child must be gone";

  // The real child refuses a result past 64 MB of Markdown with its own text.
  std::string big = (dir_ / "big.txt").string();
  {
    std::ofstream f(big, std::ios::binary);
    std::string chunk(size_t(1) << 20, 'a');
    for (size_t i = 0; i < kMaxMarkdownBytes / chunk.size(); ++i) f << chunk;
    f << "!";
  }
  auto refused = supervise_conversion(LUMARET_CONVERT_EXE, big, 60s);
  EXPECT_EQ(refused.error_text(), "转换器无法解析该文件: 转换结果超过 64 MB，文档过大");

  // Error texts quote at most 200 characters of what a child wrote.
  std::string e200(200, 'e'), x200(200, 'x');
  auto loud = supervise_conversion(script("loud", "head -c 100000 /dev/zero | tr '\\0' e >&2; exit 1"), "x.md", 20s);
  EXPECT_EQ(loud.error_text(), "转换器无法解析该文件: " + e200 + "…");
  auto garbage =
      supervise_conversion(script("garbage", "printf '\"'; head -c 5000 /dev/zero | tr '\\0' x"), "x.md", 20s);
  std::string g = garbage.error_text();
  EXPECT_EQ(g.rfind("转换结果解析失败: ", 0), 0u) << g.substr(0, 300);
  EXPECT_NE(g.find("（子进程输出: \"" + x200.substr(1) + "…）"), std::string::npos) << g.substr(0, 600);
}

TEST_F(Supervise, ChildPastItsTimeLimitIsKilledAndReaped) {
  std::string pidfile = (dir_ / "pid").string();
  auto start = std::chrono::steady_clock::now();
  auto r = supervise_conversion(script("sleepy", "echo $$ > " + pidfile + "; exec sleep 30"), "x.md", 500ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.error_text(), "转换超时（>120s），已终止子进程");
  pid_t pid = 0;
  std::ifstream(pidfile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1) << "the child must be gone (killed and reaped)";
  EXPECT_EQ(errno, ESRCH);
}

// What is not a regular file is no document: the app starts no child for it (a FIFO would hold
// one of the few conversion slots for the whole time limit, /dev/zero would fill its memory), and
// a child handed one anyway (the name swapped after the app looked) refuses it without reading.
TEST_F(Supervise, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  std::string fifo = (dir_ / "stuck.md").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = (dir_ / "zero.txt").string();
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  std::string folder = (dir_ / "folder.md").string();
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::string link_to_fifo = (dir_ / "link.docx").string();
  ASSERT_EQ(::symlink(fifo.c_str(), link_to_fifo.c_str()), 0);
  for (const std::string& path : {fifo, zero, folder, link_to_fifo}) {
    auto r = convert_external_file(path);
    EXPECT_EQ(r.error_text(), "不是普通文件，无法转换: " + path);
  }
  auto fifo_child = supervise_conversion(LUMARET_CONVERT_EXE, fifo, 20s);
  EXPECT_EQ(fifo_child.error_text(), "转换器无法解析该文件: 读取失败: 不是普通文件");
  auto zero_child = supervise_conversion(LUMARET_CONVERT_EXE, zero, 20s);
  EXPECT_EQ(zero_child.error_text(), "转换器无法解析该文件: 读取失败: 不是普通文件");
  // A link to a regular file is that file (the real child of the app's bridge test converts one).
  std::string real = file("real.md", "# 真的");
  std::string link = (dir_ / "via-link.md").string();
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  auto linked = supervise_conversion(LUMARET_CONVERT_EXE, link, 20s);
  ASSERT_TRUE(linked.ok()) << linked.error_text();
  EXPECT_EQ(linked->markdown, "# 真的");
}

TEST_F(Supervise, MissingProgramCannotStart) {
  auto r = supervise_conversion((dir_ / "no-such-program").string(), "x.md", 1s);
  EXPECT_EQ(r.error_text(), "无法启动转换子进程: No such file or directory (os error 2)");
}

TEST_F(Supervise, APathWithANulByteIsRefusedBeforeAnyChildStarts) {
  // The child would be handed "a" alone: the file beside the one the user chose.
  const std::string beside = file("a", "# not this one");
  auto r = convert_external_file(beside + std::string("\0b.md", 5));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error_text().find("路径中含有空字符"), std::string::npos) << r.error_text();
  // A relative path would name a file under whatever folder the app was started in.
  EXPECT_EQ(convert_external_file("a").error_text(), "不是绝对路径，无法使用: a");
}

}  // namespace
}  // namespace lumaret
