// The Markdown editor's file commands: reading and writing files, the recent-files list and the
// open and save dialogs.
#include <memory>

#include "convert/convert.h"
#include "files/md_file.h"
#include "files/recent.h"
#include "framework/command.h"

namespace lumaret {
namespace {

// For file commands that run without the database: turns a Result into a Reply, using whichever
// write_json overload fits T.
template <class T>
Reply answer(const Result<T>& r) {
  if (!r.ok()) return Reply::error(r.error());
  JsonWriter w;
  write_json(w, r.value());
  return Reply::json(w.take());
}

// Built on the first call and then shared; the returned reference stays valid after the command
// has returned. The first entry is the union of the extensions below it, so a format added there
// belongs in both places.
const std::vector<FileFilter>& open_filters() {
  static const std::vector<FileFilter> filters = {
      {"可编辑格式", {"md", "markdown", "txt", "docx", "pdf", "html", "htm", "xlsx", "pptx"}},
      {"Markdown", {"md", "markdown"}},
      {"纯文本", {"txt"}},
      {"Word 文档", {"docx"}},
      {"PDF", {"pdf"}},
      {"HTML", {"html", "htm"}},
      {"Excel", {"xlsx"}},
      {"PowerPoint", {"pptx"}},
  };
  return filters;
}

// The open dialog's title names every format the converter turns into Markdown.
std::string open_dialog_title() {
  // The separator depends on whether anything was added yet: with docx and pdf as the converted
  // formats this builds ".docx / .pdf".
  std::string formats;
  for (const auto& f : supported_formats()) {
    if (f.via_converter) formats += (formats.empty() ? "." : " / .") + f.extension;
  }
  return "打开文件 (" + formats + " 会自动转换为 markdown)";
}

// Answers once: with the dialog's choice, or with "dialog cancelled" when the dialog layer drops
// the request without ever answering.
struct DialogAnswer {
  explicit DialogAnswer(Responder r) : respond(std::move(r)) {}
  // Runs when the last copy of the callback is gone. Without it a dropped request would get no
  // reply from here.
  ~DialogAnswer() {
    if (!answered) respond(Reply::error(ErrorKind::failed, "dialog cancelled: channel closed"));
  }
  void operator()(const std::optional<std::string>& path) {
    // An empty path counts as an answer too. The flag is set before responding, so the destructor
    // stays silent afterwards.
    answered = true;
    JsonWriter w;
    w.value(path);
    respond(Reply::json(w.take()));
  }
  Responder respond;
  bool answered = false;
};

// std::function needs a copyable target, and each copy of a DialogAnswer would send its own
// cancellation when destroyed. The shared pointer leaves one object for all copies of the
// callback, so the destructor runs once, after the last of them.
std::function<void(std::optional<std::string>)> dialog_callback(Responder respond) {
  auto a = std::make_shared<DialogAnswer>(std::move(respond));
  return [a](std::optional<std::string> path) { (*a)(path); };
}

}  // namespace

LUMARET_COMMANDS(md_files) {
  t.add_sync("read_md_file", [](CommandCall& c) {
    LUMARET_ARG(path, c.text("path"));
    return answer(read_md_file(path));
  });
  t.add_sync("md_get_file_info", [](CommandCall& c) {
    LUMARET_ARG(path, c.text("path"));
    return answer(md_get_file_info(path));
  });
  // The path and content are required, while encoding and the expected modification time may be
  // left out and reach write_md_file as absent values.
  t.add_sync("write_md_file", [](CommandCall& c) {
    LUMARET_ARG(path, c.text("path"));
    LUMARET_ARG(content, c.text("content"));
    LUMARET_ARG(encoding, c.opt_text("encoding"));
    LUMARET_ARG(expected, c.opt_int("expected_mtime_unix_ms"));
    return answer(write_md_file(path, content, encoding, expected));
  });

  t.add_sync(
      "md_get_recent_files",
      [](CommandCall& c) {
        // The loaded list is wrapped in a Result by hand to give with_db a result type to work on.
        return c.with_db(
            [&](sql::Connection& conn) { return Result<std::vector<RecentFile>>(load_recent_files(conn)); });
      },
      Takes::db);
  t.add_sync(
      "md_add_recent_file",
      [](CommandCall& c) {
        LUMARET_ARG(path, c.text("path"));
        return c.with_db([&](sql::Connection& conn) { return add_recent_file(conn, path); });
      },
      Takes::db);
  t.add_sync(
      "md_clear_recent_files",
      [](CommandCall& c) { return c.with_db_unit([&](sql::Connection& conn) { return clear_recent_files(conn); }); },
      Takes::db);

  t.add_async("open_md_dialog", [](CommandCall& c, Responder respond) {
    // Without a platform the answer has the same text as a dropped dialog, so the front end has
    // one failure to handle.
    if (!c.state().platform) return respond(Reply::error(ErrorKind::failed, "dialog cancelled: channel closed"));
    // The reply comes from the callback, which now owns the responder; nothing may respond here
    // after the move.
    c.platform().open_file_dialog(open_dialog_title(), open_filters(), dialog_callback(std::move(respond)));
  });
  t.add_async("save_md_dialog", [](CommandCall& c, Responder respond) {
    // This handler returns no Reply, so argument errors go out through respond. They are checked
    // before the platform, so a bad argument gets its own error even when no dialog can be shown.
    auto name = c.opt_text("default_name");
    if (!name.ok()) return respond(Reply::error(name.error()));
    auto folder = c.opt_text("folder");
    if (!folder.ok()) return respond(Reply::error(folder.error()));
    if (!c.state().platform) return respond(Reply::error(ErrorKind::failed, "dialog cancelled: channel closed"));
    // A missing name or folder is passed to the dialog as an empty string.
    c.platform().save_file_dialog("保存为 .md", name->value_or(""), folder->value_or(""), {{"Markdown", {"md"}}},
                                  dialog_callback(std::move(respond)));
  });
}

}  // namespace lumaret
