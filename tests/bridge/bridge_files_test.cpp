// Documents, dialogs and avatars through the lumaret-bridge process, as the browser tests use them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_spawn.h"
#include "support/documents.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
namespace ts = lumaret::testing_support;

namespace {

// A single bridge process, started once on a scratch data folder, answers the whole suite over
// HTTP. put writes an input file and returns its path; invoke, built on post, sends that path to a
// command, while get reads what the bridge serves or has recorded. The tests therefore share one
// database, one scratch folder and one list of shown dialogs, so each picks file names of its own,
// and the dialog test counts on being the first to show any. Expected texts are compared word for
// word, so a changed message in the application must be changed here too.
class BridgeFiles : public ::testing::Test {
 protected:
  // The data folder is a subfolder of the scratch directory, so the files that put writes lie
  // beside the database and not among the bridge's own files.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<ts::ScratchDir>("bridge-files");
    dir_ = *scratch_ / "data";
    auto bridge = lumaret::testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, dir_);
    pid_ = bridge.pid;
    port_ = bridge.port;
    ASSERT_GE(pid_, 0);
    ASSERT_NE(port_, 0) << "bridge printed no port";
  }
  // The process ends before the directory its database lies in is given up. pid_ starts at -1,
  // which kill would take as every process the user may signal, so only a positive pid is stopped.
  static void TearDownTestSuite() {
    if (pid_ > 0) lumaret::testing_support::stop_bridge(pid_);
    scratch_.reset();
  }

  // Status 0 stands for no HTTP response at all, so a dead bridge fails a status check instead of
  // an access to an empty result.
  struct Answer {
    int status;
    std::string body;
    std::string kind;  // a failure's kind, from its header
  };
  // Each call opens a client of its own, so threads may call this at the same time without sharing
  // a connection. The read timeout is raised because a conversion can outlast the library's
  // default of a few seconds.
  Answer post(const std::string& path, const std::string& body) {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(150, 0);
    auto res = cli.Post(path.c_str(), body, "application/json");
    if (!res) return {0, "no response", ""};
    return {res->status, res->body, res->get_header_value("X-Lumaret-Error-Kind")};
  }
  Answer invoke(const std::string& command, const nlohmann::json& args) {
    return post("/invoke/" + command, args.dump());
  }
  // Writes the type only when a response came, and leaves kind empty even for a failure status.
  Answer get(const std::string& path, std::string* type = nullptr) {
    httplib::Client cli("127.0.0.1", port_);
    auto res = cli.Get(path.c_str());
    if (!res) return {0, "no response", ""};
    if (type) *type = res->get_header_value("Content-Type");
    return {res->status, res->body, ""};
  }
  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
  // file, so the bridge finds all the bytes once the path is returned.
  std::string put(const std::string& name, const std::string& bytes) {
    fs::path p = *scratch_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  static inline std::unique_ptr<ts::ScratchDir> scratch_;
  static inline fs::path dir_;
  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
};

TEST_F(BridgeFiles, ConvertsEveryDocumentKind) {
  struct Case {
    std::string name, bytes, format, contains;
  } cases[] = {
      {"plan.docx", ts::make_docx(ts::w_p("计划", R"(<w:pStyle w:val="1"/>)")), "docx", "# 计划"},
      {"scan.pdf", ts::make_pdf({"Quarterly report"}), "pdf", "Quarterly report"},
      {"page.html", "<h1>Hi</h1><script>evil()</script><p><a href=\"https://x.test\">x</a></p>", "html",
       "# Hi\n\n[x](https://x.test)\n"},
      {"book.xlsx", ts::make_xlsx({{"Sheet1", R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"}}, {"名字"}), "xlsx",
       "## Sheet1\n\n| 名字 |"},
      {"deck.pptx", ts::make_pptx({{ts::p_text_shape("title", {"Kickoff"}), "", ""}}), "pptx", "## Kickoff"},
  };
  for (const auto& c : cases) {
    Answer a = invoke("convert_external_file", {{"path", put(c.name, c.bytes)}});
    ASSERT_EQ(a.status, 200) << c.name << ": " << a.body;
    auto j = nlohmann::json::parse(a.body);
    EXPECT_EQ(j["source_format"], c.format) << c.name;
    EXPECT_NE(j["markdown"].get<std::string>().find(c.contains), std::string::npos) << c.name << ": " << j["markdown"];
    // Only page.html carries this word, inside its script element: script text must not reach the
    // markdown.
    EXPECT_EQ(j["markdown"].get<std::string>().find("evil"), std::string::npos);
    // The key says sha1, but 64 characters is the length of a SHA-256 digest in hex; a SHA-1 would
    // have 40.
    EXPECT_EQ(j["source_sha1"].get<std::string>().size(), 64u);
  }
  Answer bad = invoke("convert_external_file", {{"path", put("old.doc", "x")}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "转换器无法解析该文件: 不支持的格式: .doc (支持: md, txt, docx, pdf, html, xlsx, pptx)");
  // The first 60 characters are exactly the opening bracket and the first entry. Comparing raw
  // text also fixes the order of the keys, which parsing would lose.
  EXPECT_EQ(invoke("convert_supported_formats", nlohmann::json::object()).body.substr(0, 60),
            R"([{"extension":"md","label":"Markdown","via_converter":false})");
}

// A FIFO would hold a conversion child for its whole time limit and /dev/zero behind a link would
// feed one until it ran out of memory; twelve such calls at once (more than the eight blocking
// threads conversions wait on) are all refused, and a document converted right after them is not
// held up. The times are printed, never asserted.
TEST_F(BridgeFiles, WhatIsNotARegularFileIsRefusedAndDoesNotHoldUpConversions) {
  // The same document is converted before and after the refusals, so the two printed times can be
  // compared.
  const std::string docx = put("normal.docx", ts::make_docx(ts::w_p("正常的文档")));
  auto timed = [&](const std::string& path, double* seconds) {
    auto start = std::chrono::steady_clock::now();
    Answer a = invoke("convert_external_file", {{"path", path}});
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return a;
  };
  double before = 0;
  Answer first = timed(docx, &before);
  ASSERT_EQ(first.status, 200) << first.body;

  // Both names end in a supported extension, so the refusal has to come from the kind of file and
  // not from its format.
  const std::string fifo = (*scratch_ / "pipe.docx").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = (*scratch_ / "zero.md").string();
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  std::vector<std::string> paths;
  // Even places get the FIFO and odd ones the link, six of each.
  for (int i = 0; i < 12; ++i) paths.push_back(i % 2 ? zero : fifo);
  // Both vectors get their full size before a thread starts: each thread writes only its own
  // element, which needs no lock as long as nothing is resized.
  std::vector<Answer> answers(paths.size());
  std::vector<double> seconds(paths.size());
  {
    std::vector<std::thread> calls;
    // i is captured by value, as the loop changes it while earlier threads still run.
    for (size_t i = 0; i < paths.size(); ++i) calls.emplace_back([&, i] { answers[i] = timed(paths[i], &seconds[i]); });
    for (auto& t : calls) t.join();
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(answers[i].status, 400) << paths[i];
    EXPECT_EQ(answers[i].body, "不是普通文件，无法转换: " + paths[i]);
  }
  double after = 0;
  Answer next = timed(docx, &after);
  ASSERT_EQ(next.status, 200) << next.body;
  EXPECT_NE(nlohmann::json::parse(next.body)["markdown"].get<std::string>().find("正常的文档"), std::string::npos);
  std::printf(
      "[measure] refusals of a FIFO and a link to /dev/zero: slowest %.3f s of %zu; a .docx before them "
      "%.3f s, after them %.3f s\n",
      *std::max_element(seconds.begin(), seconds.end()), seconds.size(), before, after);
}

TEST_F(BridgeFiles, UploadedAvatarIsServedThroughFiles) {
  auto contact = invoke("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}}}});
  ASSERT_EQ(contact.status, 200) << contact.body;
  std::string contact_id = nlohmann::json::parse(contact.body)["id"];
  std::string png_b64 = "iVBORw0KGgo=";  // the PNG signature
  Answer up = invoke(
      "upload_avatar",
      {{"user_id", "local-default"}, {"contact_id", contact_id}, {"data_url", "data:image/png;base64," + png_b64}});
  ASSERT_EQ(up.status, 200) << up.body;
  auto j = nlohmann::json::parse(up.body);
  std::string key = j["media"]["storage_key"];
  // rfind with position 0 can match only at the start, so 0 means the key begins with this prefix.
  EXPECT_EQ(key.rfind("local-default/avatar/contact/" + contact_id + "/", 0), 0u);
  EXPECT_EQ(j["data_url"], "data:image/png;base64," + png_b64);
  std::string type;
  // The query must not take part in finding the stored file.
  Answer file = get("/files/" + key + "?v=1", &type);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(type, "image/png");
  EXPECT_EQ(file.body, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(get("/files/dev.db").status, 403);
  // %2e%2e is an encoded "..": local-default/avatar/../../dev.db comes down to dev.db, the file
  // refused above. The route hands on the target still encoded, so this covers the handler's own
  // decoding.
  EXPECT_EQ(get("/files/local-default/avatar/%2e%2e/%2e%2e/dev.db").status, 403);

  std::string media_id = j["media"]["id"];
  // The body is a JSON string, so its quotes belong to the expected text. The argument is accepted
  // under both spellings, mediaId and media_id.
  EXPECT_EQ(invoke("get_media_data_url", {{"mediaId", media_id}}).body, "\"data:image/png;base64," + png_b64 + "\"");
  EXPECT_EQ(invoke("get_media_data_url", {{"media_id", media_id}}).body, "\"data:image/png;base64," + png_b64 + "\"");
  // What is refused here is the mime type, not the size: the payload decodes to two bytes.
  Answer too_big =
      invoke("upload_avatar",
             {{"user_id", "local-default"}, {"contact_id", contact_id}, {"data_url", "data:text/plain;base64,aGk="}});
  EXPECT_EQ(too_big.body, "unsupported mime: text/plain");
  EXPECT_EQ(invoke("delete_avatar", {{"user_id", "local-default"}, {"contact_id", contact_id}}).body, "null");
  EXPECT_EQ(get("/files/" + key).status, 404);
}

TEST_F(BridgeFiles, DialogsAnswerWhatTheTestScripted) {
  ASSERT_EQ(post("/bridge/dialog-answer", R"({"path":"/tmp/chosen.docx"})").status, 200);
  EXPECT_EQ(invoke("open_md_dialog", nlohmann::json::object()).body, "\"/tmp/chosen.docx\"");
  // A null path plays a cancelled dialog, and the command then answers JSON null. The scripted
  // answer holds until another is posted.
  ASSERT_EQ(post("/bridge/dialog-answer", R"({"path":null})").status, 200);
  EXPECT_EQ(invoke("save_md_dialog", {{"default_name", "笔记.md"}}).body, "null");
  EXPECT_EQ(invoke("save_md_dialog", {{"default_name", 3}}).status, 400);
  // Entries stand in the order shown since the bridge started, so 0 is the open dialog and 1 the
  // save dialog only while no earlier test shows one.
  auto shown = nlohmann::json::parse(get("/bridge/dialogs").body);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0]["kind"], "open");
  // Every format the converter takes, spreadsheets and slides included.
  EXPECT_EQ(shown[0]["title"], "打开文件 (.docx / .pdf / .html / .xlsx / .pptx 会自动转换为 markdown)");
  ASSERT_EQ(shown[0]["filters"].size(), 8u);
  EXPECT_EQ(shown[0]["filters"][0]["name"], "可编辑格式");
  EXPECT_EQ(shown[0]["filters"][7]["extensions"], nlohmann::json::array({"pptx"}));
  EXPECT_EQ(shown[1]["kind"], "save");
  EXPECT_EQ(shown[1]["title"], "保存为 .md");
  EXPECT_EQ(shown[1]["default_name"], "笔记.md");
  EXPECT_EQ(shown[1]["filters"], nlohmann::json::parse(R"([{"name":"Markdown","extensions":["md"]}])"));
}

TEST_F(BridgeFiles, EditorFileRoundTrip) {
  std::string path = (*scratch_ / "notes" / "a.md").string();
  // Nothing has created the notes folder, so the write has to make it.
  Answer w = invoke("write_md_file", {{"path", path}, {"content", "# 你好"}, {"encoding", "gbk"}});
  ASSERT_EQ(w.status, 200) << w.body;
  Answer r = invoke("read_md_file", {{"path", path}});
  auto j = nlohmann::json::parse(r.body);
  // Two bytes for "# " and two for each of the two characters in GBK make 6; UTF-8 would take
  // three for each and give 8.
  EXPECT_EQ(j["size_bytes"], 6);
  // One millisecond after the epoch cannot be the time of a file just written, so the write must
  // be refused as out of date.
  Answer stale = invoke("write_md_file", {{"path", path}, {"content", "x"}, {"expected_mtime_unix_ms", 1}});
  EXPECT_EQ(stale.status, 400);
  EXPECT_EQ(stale.body.rfind("文件已被外部修改", 0), 0u);
  EXPECT_EQ(stale.kind, "conflict");  // what the editor asks about before writing over the file
  EXPECT_EQ(invoke("md_add_recent_file", {{"path", path}}).status, 200);
  auto recent = nlohmann::json::parse(invoke("md_get_recent_files", nlohmann::json::object()).body);
  EXPECT_EQ(recent[0]["path"], path);
}

}  // namespace
