// Document conversion and Markdown file figures: medians of 20 runs, wall time and peak memory.
// Children are timed from spawn to reaping, their peak RSS read from wait4(); in-process work reports
// the process's peak RSS. Prints figures only.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "convert/supervise.h"
#include "files/encoding.h"
#include "files/md_file.h"
#include "support/documents.h"
#include "support/scratch_dir.h"

namespace ts = lumaret::testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// main builds its inputs in a scratch directory and measures them in two ways. child_case starts
// an executable afresh through run_child for each run and takes medians of both time and peak
// memory, while in_process calls a function inside this process, where memory can only be read
// once for the whole process. The cases that start children come before the 5 MB texts are built,
// so the process being forked is still small. Goals are only printed beside the figures; nothing
// compares them, and a missed goal leaves the exit status at 0.
constexpr int kRuns = 20;

struct Run {
  double ms;
  double mb;
  int code;
};

Run run_child(const char* exe, const std::string& path) {
  // fork, not vfork: a vfork child would report the parent's peak memory as its own.
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Both output streams go to /dev/null, so what the child prints neither mixes with the table
    // nor adds terminal time. _exit(127) is reached only if execl fails; unlike exit it does not
    // flush the stdio buffers copied from the parent, which would print their contents twice.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(exe, exe, "--md-convert-sidecar", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int st = 0;
  struct rusage ru {};
  ::wait4(pid, &st, 0, &ru);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Linux gives ru_maxrss in kilobytes, so 30720 becomes 30.0 MB. A child ended by a signal has no
  // exit status and is reported as -1.
  return {ms, ru.ru_maxrss / 1024.0, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty. For an
// even count this is the upper of the two middle values: with 20 runs, index 10, the eleventh
// smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void child_case(const char* label, const char* exe, const std::string& path, const char* goal) {
  std::vector<double> ms, mb;
  // Overwritten by each run, so the printed exit code is that of the last one. The medians of time
  // and memory are taken separately and may come from different runs.
  int code = 0;
  for (int i = 0; i < kRuns; ++i) {
    Run r = run_child(exe, path);
    ms.push_back(r.ms);
    mb.push_back(r.mb);
    code = r.code;
  }
  std::printf("%-44s %9.1f ms %8.1f MB  exit %d   (goal %s)\n", label, median(ms), median(mb), code, goal);
}

template <class F>
void in_process(const char* label, F&& f, const char* goal) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // The peak is a high-water mark over the life of the process and never falls, so a later case
  // shows at least the figure of the cases before it.
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("%-44s %9.1f ms %8.1f MB  (process peak; goal %s)\n", label, median(ms), ru.ru_maxrss / 1024.0, goal);
}

// The ofstream is a temporary that closes at the end of its statement, so the bytes have left its
// buffer before the path is handed to a child. Binary mode writes them unchanged.
std::string write(const ts::ScratchDir& dir, const std::string& name, const std::string& bytes) {
  std::string p = (dir / name).string();
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

}  // namespace

int main() {
  ts::ScratchDir dir("convert-bench");
  // The fixed seed draws the same numbers at each start, so figures from different days measure
  // the same documents.
  std::mt19937 rng(42);
  auto words = [&](int n) {
    static const char* w[] = {"relationship", "meeting", "项目", "计划", "follow-up", "客户", "notes", "review"};
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? " " : "") + w[rng() % 8];
    return s;
  };

  std::string md1k = write(dir, "small.md", std::string(1024, 'a'));

  std::string body;
  // One page is a heading, 12 paragraphs of 40 words and a table of 4 rows by 2 cells; the whole
  // document has 1,200 such paragraphs and 400 rows.
  for (int page = 0; page < 100; ++page) {
    body += ts::w_p("Section " + std::to_string(page), R"(<w:pStyle w:val="2"/>)");
    for (int p = 0; p < 12; ++p) body += ts::w_p(words(40));
    body += "<w:tbl>";
    for (int r = 0; r < 4; ++r)
      body += "<w:tr><w:tc>" + ts::w_p(words(2)) + "</w:tc><w:tc>" + ts::w_p(words(3)) + "</w:tc></w:tr>";
    body += "</w:tbl>";
  }
  std::string docx = write(dir, "100pages.docx", ts::make_docx(body));

  std::vector<ts::SlideSpec> slides;
  // The last field is filled on slides 0, 10, ... 90, ten of the hundred, and left empty on the
  // others.
  for (int i = 0; i < 100; ++i)
    slides.push_back({ts::p_text_shape("title", {"Slide " + std::to_string(i)}) +
                          ts::p_text_shape("-", {words(8), words(8), words(8), words(8)}),
                      words(20), i % 10 == 0 ? "Chart " + std::to_string(i) : ""});
  std::string pptx = write(dir, "100slides.pptx", ts::make_pptx(slides));

  std::string html = "<html><head><style>p{}</style><script>var x=1;</script></head><body>";
  for (int i = 0; i < 3000; ++i) {
    html += "<h2>Heading " + std::to_string(i) + "</h2><p>" + words(30) + " <a href=\"https://example.org/" +
            std::to_string(i) + "\">link</a> <b>bold</b></p><ul><li>" + words(5) + "</li><li>" + words(5) +
            "</li></ul>";
    // Adds a table after headings 0, 50, ... 2950, which makes 60 tables.
    if (i % 50 == 0) html += "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>";
  }
  html += "</body></html>";
  std::string big_html = write(dir, "large.html", html);

  std::vector<std::string> pages;
  for (int i = 0; i < 500; ++i) pages.push_back("Page " + std::to_string(i) + " of the quarterly relationship review");
  std::string pdf = write(dir, "500pages.pdf", ts::make_pdf(pages));

  // The bomb is made in a child process, so that this process stays small and fork stays cheap.
  std::string bomb = (dir / "bomb.docx").string();
  if (pid_t maker = ::fork(); maker == 0) {
    // 300 << 20 is 314,572,800 zero bytes, which compress to very little. Leaving by _exit keeps
    // the destructor of dir from running in this child while the parent still uses the directory.
    std::string zeros(size_t(300) << 20, '\0');
    write(dir, "bomb.docx",
          ts::zip_parts({{"_rels/.rels", ts::rels_xml({{"rId1", "officeDocument", "word/document.xml", false}})},
                         {"word/document.xml", zeros}}));
    ::_exit(0);
  } else {
    ::waitpid(maker, nullptr, 0);
  }
  // Opening with ios::ate places the position at the end, so tellg gives the file size. The maker
  // must have been waited for by now, or the file could still be incomplete.
  size_t bomb_size = static_cast<size_t>(std::ifstream(bomb, std::ios::ate | std::ios::binary).tellg());

  std::printf(
      "sizes: docx %zu KB, pptx %zu KB, html %zu KB, pdf %zu KB, zip bomb %zu KB (300 MB inflated)\n\n",
      static_cast<size_t>(std::ifstream(docx, std::ios::ate | std::ios::binary).tellg()) / 1024,
      static_cast<size_t>(std::ifstream(pptx, std::ios::ate | std::ios::binary).tellg()) / 1024, html.size() / 1024,
      static_cast<size_t>(std::ifstream(pdf, std::ios::ate | std::ios::binary).tellg()) / 1024, bomb_size / 1024);

  std::printf("%-44s %12s %11s\n", "case (median of 20)", "time", "peak RSS");
  child_case("baseline: /bin/true (machine's spawn cost)", "/bin/true", md1k, "-");
  child_case("child start-up, 1 KB .md (lumaret-convert)", LUMARET_CONVERT_EXE, md1k, "<= 50 ms, <= 30 MB");
#ifdef LUMARET_GUI_EXE
  child_case("  same through the desktop binary", LUMARET_GUI_EXE, md1k, "for comparison");
#endif
  {
    // Uses the same 1 KB input as the start-up case, so the difference between the two rows is
    // what supervise_conversion adds. A failed conversion is reported, but its time still counts
    // in the median.
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
      auto start = Clock::now();
      auto r = lumaret::supervise_conversion(LUMARET_CONVERT_EXE, md1k, std::chrono::seconds(120));
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!r.ok()) std::printf("  error: %s\n", r.error_text().c_str());
    }
    std::printf("%-44s %9.1f ms\n", "  same through convert_external_file's wait", median(ms));
  }
  child_case("docx, 100 pages", LUMARET_CONVERT_EXE, docx, "<= 100 ms");
  child_case("pptx, 100 slides", LUMARET_CONVERT_EXE, pptx, "-");
  child_case("html, large page", LUMARET_CONVERT_EXE, big_html, "<= 150 ms");
  child_case("pdf, 500 pages", LUMARET_CONVERT_EXE, pdf, "<= 3 s, <= 200 MB");
  child_case("zip bomb refused", LUMARET_CONVERT_EXE, bomb, "<= 1 s");

  std::string text;
  // Stops at the first whole line that reaches 5 MiB, so the text is never cut inside a multi-byte
  // character.
  while (text.size() < (size_t(5) << 20))
    text += "关系管理的核心是长期维护联系，记录最近的交流内容。Notes and plans.\n";
  std::string utf8_path = write(dir, "big-utf8.md", text);
  // GBK stores these Chinese characters in two bytes where UTF-8 needs three, so this file is
  // smaller than 5 MB although it holds the same text.
  std::string gbk_path = write(dir, "big-gbk.md", lumaret::encode_gbk(text));
  std::printf("\n");
  in_process(
      "read_md_file, 5 MB UTF-8", [&] { (void)lumaret::read_md_file(utf8_path); }, "<= 50 ms");
  in_process(
      "write_md_file, 5 MB UTF-8", [&] { (void)lumaret::write_md_file(utf8_path, text, "utf-8"); }, "<= 50 ms");
  in_process(
      "read_md_file, 5 MB GBK", [&] { (void)lumaret::read_md_file(gbk_path); }, "<= 150 ms");
  in_process(
      "write_md_file, 5 MB GBK", [&] { (void)lumaret::write_md_file(gbk_path, text, "gbk"); }, "<= 150 ms");
  return 0;
}
