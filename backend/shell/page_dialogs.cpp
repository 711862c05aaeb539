/*
 * Shows the dialogs a page asks for, and the shell's own questions and notices, as GTK dialogs.
 * connect_page_dialogs() attaches a state object to the view and connects two signals: script
 * dialogs become message boxes through show_box(), and file inputs become a native chooser once
 * the page's accept list has been fetched. Answers come asynchronously, so a heap-allocated job
 * travels with the dialog's signals and is deleted by the handler that ends it. Given a report
 * function, the code also reads the shown widgets back and describes them as JSON. It all belongs
 * on the GTK thread.
 */
#include "shell/page_dialogs.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/json_writer.h"
#include "shell/accept_list.h"
#include "shell/page_script.h"

namespace lumaret::shell {

namespace {

constexpr const char* kChooserTitle = "选择文件";
constexpr const char* kLeavePageText = "离开此页面？未保存的更改将会丢失。";

// ---- Message boxes: alert, confirm, prompt, leave-page and the shell's own questions ----

struct BoxJob {
  std::string kind;
  DialogReport report;
  // Null for a box without a text field. The dialog owns the widget, so it must not be read after
  // the dialog is destroyed.
  GtkWidget* entry = nullptr;
  // Stays false when the box goes away unanswered, for example with its parent, so that counts as
  // a no.
  bool ok = false;
  std::string text;
  std::function<void(bool ok, const std::string& text)> done;
};

// Only stores the answer; the destroy at the end triggers box_destroyed(), which passes it on. The
// text has to be copied first, since the entry goes with the dialog. A response other than OK,
// such as closing the box, leaves ok false.
void box_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<BoxJob*>(data);
  job->ok = response == GTK_RESPONSE_OK;
  if (job->entry) job->text = gtk_entry_get_text(GTK_ENTRY(job->entry));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs once, whether the box was answered or went away with its window: the caller always hears back.
void box_destroyed(GtkWidget*, gpointer data) {
  auto* job = static_cast<BoxJob*>(data);
  // Everything needed is taken out and the job deleted before done runs, so done may open another
  // box.
  auto done = std::move(job->done);
  bool ok = job->ok;
  std::string text = std::move(job->text);
  delete job;
  if (done) done(ok, text);
}

// Test hooks: what the shown box holds, read back from its widgets.
void box_mapped(GtkWidget* w, gpointer data) {
  auto* job = static_cast<BoxJob*>(data);
  if (!job->report) return;
  JsonWriter j;
  j.begin_object().field("kind", job->kind);
  const char* title = gtk_window_get_title(GTK_WINDOW(w));
  j.field("title", title ? title : "");
  gchar* text = nullptr;
  // GtkMessageDialog offers its message as a property; g_object_get returns a copy, which is freed
  // below.
  g_object_get(w, "text", &text, nullptr);
  j.field("text", text ? text : "");
  g_free(text);
  j.key("buttons").begin_array();
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(w))));
  for (GList* b = buttons; b; b = b->next) {
    if (!GTK_IS_BUTTON(b->data) || !gtk_widget_get_visible(GTK_WIDGET(b->data))) continue;
    const char* label = gtk_button_get_label(GTK_BUTTON(b->data));
    j.value(label ? label : "");
  }
  g_list_free(buttons);
  j.end_array();
  if (job->entry) j.field("entry", gtk_entry_get_text(GTK_ENTRY(job->entry)));
  j.end_object();
  job->report("dialog", j.str());
}

struct Box {
  std::string kind;
  std::string title;
  std::string text;
  bool cancel = true;                // 取消 beside 确定
  std::optional<std::string> entry;  // a text field holding this text
};

// Returns while the box is still on screen; done runs later from box_destroyed(). Because the box
// is destroyed with its parent, closing the parent answers it too, with ok false.
void show_box(GtkWindow* parent, const Box& box, const DialogReport& report,
              std::function<void(bool ok, const std::string& text)> done) {
  // The message goes in through "%s", so a percent sign in a page's text, as in "100%d", is shown
  // and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      box.cancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", box.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  if (box.cancel) gtk_dialog_add_button(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* job = new BoxJob{box.kind, report, nullptr, false, {}, std::move(done)};
  if (box.entry) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), box.entry->c_str());
    // Enter in the field then gives the default response, which is OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry, FALSE, FALSE, 0);
    // Showing the dialog does not show a child added by hand, so the entry needs its own call.
    gtk_widget_show(entry);
    job->entry = entry;
  }
  g_signal_connect(dialog, "response", G_CALLBACK(&box_response), job);
  g_signal_connect(dialog, "destroy", G_CALLBACK(&box_destroyed), job);
  // Has to be connected before the dialog is shown, because showing maps it and the report would
  // be missed.
  if (report) g_signal_connect(dialog, "map", G_CALLBACK(&box_mapped), job);
  gtk_widget_show(dialog);
}

// ---- The page's state: its window and the options ----

struct PageDialogs {
  GtkWindow* parent = nullptr;  // cleared when the window goes
  PageDialogOptions options;
  // Without this, GObject would write null into freed memory if the window went after this object.
  // A parent that is already null has had its weak pointer cleared, so nothing is left to remove.
  ~PageDialogs() {
    if (parent) g_object_remove_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
  }
};

// Turns a script dialog of the page into a Box. TRUE tells WebKit that it is handled here; FALSE,
// for a type not listed, leaves it to WebKit's default.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* pd = static_cast<PageDialogs*>(data);
  const char* message = webkit_script_dialog_get_message(dialog);
  Box box;
  box.title = pd->options.app_name;
  box.text = message ? message : "";
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      box.kind = "alert";
      box.cancel = false;
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: box.kind = "confirm"; break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      box.kind = "prompt";
      const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
      // Setting entry is what gives the box its text field, so a prompt without a default text
      // gets an empty string and not an empty optional.
      box.entry = def ? def : "";
      break;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // The page cannot word this question itself.
      box.kind = "leave";
      box.text = kLeavePageText;
      break;
    default: return FALSE;
  }
  // The page waits for the answer; the shell answers when the box closes.
  webkit_script_dialog_ref(dialog);
  // The lambda runs after this handler has returned, so it takes its own copy of the kind and
  // relies on the reference taken above.
  std::string kind = box.kind;
  show_box(pd->parent, box, pd->options.report, [dialog, kind](bool ok, const std::string& text) {
    // Each setter is valid for its own dialog types only, hence the checks on kind. An alert has
    // nothing to set and is just closed.
    if (kind == "confirm" || kind == "leave") webkit_script_dialog_confirm_set_confirmed(dialog, ok);
    // A prompt left without 确定 answers null.
    if (kind == "prompt" && ok) webkit_script_dialog_prompt_set_text(dialog, text.c_str());
    // Closing lets the page's script continue, so the answer must be set before it.
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
  return TRUE;
}

// ---- The file chooser ----

struct ChooserJob {
  WebKitFileChooserRequest* request;
  DialogReport report;
  GtkFileChooserNative* native = nullptr;
  // The id of the listing timer, 0 while there is none.
  guint poll = 0;
  std::string listed;
  // Takes a reference of its own, because the signal handler returns to WebKit long before the
  // user answers.
  ChooserJob(WebKitFileChooserRequest* r, DialogReport rep)
      : request(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(r))), report(std::move(rep)) {}
  // Removing the timer keeps poll_listing() from running with a deleted job.
  ~ChooserJob() {
    if (poll) g_source_remove(poll);
    if (native) g_object_unref(native);
    g_object_unref(request);
  }
  // A copy would remove the timer and drop the references a second time.
  ChooserJob(const ChooserJob&) = delete;
  ChooserJob& operator=(const ChooserJob&) = delete;
};

std::string base_name(const char* path) {
  gchar* b = g_path_get_basename(path);
  std::string s = b ? b : "";
  g_free(b);
  return s;
}

// Answers WebKit's request and ends the job. An accept that yields no local file name is treated
// like a cancel, so the request does not stay open.
void chooser_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* job = static_cast<ChooserJob*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
    g_slist_free_full(files, g_free);
  }
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(job->request);
  } else {
    // The array points into the strings of paths, which must stay unchanged until the call below;
    // the closing nullptr marks its end.
    std::vector<const gchar*> argv;
    for (const auto& p : paths) argv.push_back(p.c_str());
    argv.push_back(nullptr);
    webkit_file_chooser_request_select_files(job->request, argv.data());
  }
  // The report names files without their folder: choosing /tmp/a.txt lists "a.txt", and a cancel
  // gives null in place of the list.
  if (job->report) {
    JsonWriter j;
    j.begin_object().key("files");
    if (paths.empty()) {
      j.null();
    } else {
      j.begin_array();
      for (const auto& p : paths) j.value(base_name(p.c_str()));
      j.end_array();
    }
    j.end_object();
    job->report("chooser-answer", j.str());
  }
  // The destructor stops the timer and releases the native dialog. GObject holds the emitting
  // dialog for the length of the signal, so this works from its own handler.
  delete job;
}

// Test hooks: the files the open chooser lists, read from its file list (the rows its filter let
// through), reported whenever they change. The list is the tree view whose model has a file column.
struct FileList {
  GtkTreeModel* model = nullptr;
  int column = -1;
};

// Searches depth first and keeps the first match. A walk by gtk_container_forall cannot be broken
// off, so a model already found makes the remaining visits return at once.
void find_file_list(GtkWidget* w, gpointer out) {
  auto* found = static_cast<FileList*>(out);
  if (found->model) return;
  if (GTK_IS_TREE_VIEW(w)) {
    if (GtkTreeModel* m = gtk_tree_view_get_model(GTK_TREE_VIEW(w))) {
      for (int c = 0; c < gtk_tree_model_get_n_columns(m); ++c) {
        if (gtk_tree_model_get_column_type(m, c) == G_TYPE_FILE) {
          *found = FileList{m, c};
          return;
        }
      }
    }
  }
  // forall also visits a container's internal children, which foreach would leave out.
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), &find_file_list, out);
}

// Timer callback that looks through the top-level windows, since GtkFileChooserNative does not
// give out the dialog it builds. It keeps asking to be called again; the job's destructor ends it.
gboolean poll_listing(gpointer data) {
  auto* job = static_cast<ChooserJob*>(data);
  FileList list;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t && !list.model; t = t->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) {
      find_file_list(GTK_WIDGET(t->data), &list);
    }
  }
  g_list_free(tops);
  // The list may not be on screen yet, so look again at the next tick.
  if (!list.model) return G_SOURCE_CONTINUE;
  std::vector<std::string> names;
  GtkTreeIter it;
  for (gboolean more = gtk_tree_model_get_iter_first(list.model, &it); more;
       more = gtk_tree_model_iter_next(list.model, &it)) {
    GFile* file = nullptr;
    // gtk_tree_model_get hands out a new reference to the file, released below. A row without a
    // file is skipped.
    gtk_tree_model_get(list.model, &it, list.column, &file, -1);
    if (!file) continue;
    char* name = g_file_get_basename(file);
    names.emplace_back(name ? name : "");
    g_free(name);
    g_object_unref(file);
  }
  // Sorted, so that rows merely changing their order do not count as a change.
  std::sort(names.begin(), names.end());
  JsonWriter j;
  j.begin_object().key("files").begin_array();
  for (const auto& n : names) j.value(n);
  j.end_array().end_object();
  // listed starts empty, which no JSON object equals, so the first listing is reported even if it
  // holds no files. A tick that finds the same names again stays silent.
  if (j.str() != job->listed) {
    job->listed = j.str();
    job->report("chooser-lists", job->listed);
  }
  return G_SOURCE_CONTINUE;
}

// Needs a job with a report function and a native dialog: it uses both unchecked, as does the
// timer it starts.
void report_chooser(ChooserJob* job) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(job->native);
  JsonWriter j;
  const char* title = gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(job->native));
  j.begin_object().field("title", title ? title : "");
  j.field("multiple", static_cast<bool>(gtk_file_chooser_get_select_multiple(chooser)));
  j.key("filters").begin_array();
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = filters; f; f = f->next) {
    const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(f->data));
    j.value(name ? name : "");
  }
  // Frees the list cells alone; the filters belong to the chooser.
  g_slist_free(filters);
  j.end_array();
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  const char* current_name = current ? gtk_file_filter_get_name(current) : nullptr;
  j.field("current", current_name ? current_name : "");
  j.end_object();
  job->report("chooser", j.str());
  job->poll = g_timeout_add(100, &poll_listing, job);
}

// Takes over the job, which chooser_response() deletes once the user has answered. The job's
// reference keeps the native dialog alive until then.
void open_chooser(PageDialogs* pd, ChooserJob* job, const AcceptList& accept) {
  job->native = gtk_file_chooser_native_new(kChooserTitle, pd->parent, GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(job->native);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, webkit_file_chooser_request_get_select_multiple(job->request));
  bool first = true;
  for (const auto& f : chooser_filters(accept)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    for (const auto& m : f.mime_types) gtk_file_filter_add_mime_type(filter, m.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    // The first filter is the one in force when the chooser opens; the others can be picked from
    // its list.
    if (first) gtk_file_chooser_set_filter(chooser, filter);
    first = false;
  }
  if (!pd->options.start_folder.empty()) {
    gtk_file_chooser_set_current_folder(chooser, pd->options.start_folder.c_str());
  }
  g_signal_connect(job->native, "response", G_CALLBACK(&chooser_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(job->native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(job->native));
  if (job->report) report_chooser(job);
}

// Links on_run_file_chooser() with accept_read(), which deletes it. The state pd is borrowed from
// the view, while the job passes on to open_chooser().
struct AcceptQuery {
  PageDialogs* pd;
  ChooserJob* job;
};

// Second half of a file request: picks the accept list and opens the chooser. A failed evaluation
// or a result that is not a string leaves page_accept empty, so an error here still leads to a
// chooser.
void accept_read(GObject* view, GAsyncResult* res, gpointer data) {
  auto* q = static_cast<AcceptQuery*>(data);
  PageDialogs* pd = q->pd;
  ChooserJob* job = q->job;
  delete q;
  std::optional<std::string> page_accept;
  GError* err = nullptr;
  if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err)) {
    if (jsc_value_is_string(v)) {
      char* s = jsc_value_to_string(v);
      page_accept = s ? s : "";
      g_free(s);
    }
    g_object_unref(v);
  }
  if (err) g_error_free(err);
  std::vector<std::string> request_types;
  // WebKit gives null when the input does not restrict types; request_types then stays empty.
  if (const gchar* const* m = webkit_file_chooser_request_get_mime_types(job->request)) {
    for (; *m; ++m) request_types.emplace_back(*m);
  }
  AcceptList accept;
  if (page_accept) accept = parse_accept(*page_accept);
  // An input outside the document, or one the page activated without a click, leaves no record
  // (or an older one): the MIME types WebKit gave are all there is to go by.
  if (!page_accept || !same_mime_types(accept, request_types)) {
    // Puts the types into the comma-separated form that parse_accept() is given for the page's own
    // list: image/png and text/plain become "image/png,text/plain,".
    std::string joined;
    for (const auto& t : request_types) joined += t + ",";
    accept = parse_accept(joined);
  }
  open_chooser(pd, job, accept);
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  auto* pd = static_cast<PageDialogs*>(data);
  auto* q = new AcceptQuery{pd, new ChooserJob(request, pd->options.report)};
  // Runs in the bridge script's world, out of reach of the page's scripts. The -1 says that the
  // script text ends at its null byte.
  webkit_web_view_evaluate_javascript(view, kTakeFileAcceptScript, -1, kBridgeWorld, nullptr, nullptr, &accept_read, q);
  // TRUE promises WebKit an answer later; the job's reference keeps the request alive until then.
  return TRUE;
}

void free_page_dialogs(gpointer p) { delete static_cast<PageDialogs*>(p); }

// ---- The shell's own file choosers (test hooks) ----

struct FileDialogReport {
  // A counted reference, since the dialog may be answered and released by its owner before the
  // timer fires.
  GtkFileChooserNative* native;
  DialogReport report;
  int waited = 0;
};

// Finds the button by its response, not by its place. The text belongs to the button, so callers
// should use it at once.
const char* button_label(GtkDialog* d, gint response) {
  GtkWidget* b = gtk_dialog_get_widget_for_response(d, response);
  const char* label = b && GTK_IS_BUTTON(b) ? gtk_button_get_label(GTK_BUTTON(b)) : nullptr;
  return label ? label : "";
}

// What the chooser window on screen shows, read from its widgets: the native dialog builds it when shown.
gboolean report_shown_file_dialog(gpointer data) {
  auto* r = static_cast<FileDialogReport*>(data);
  GtkWidget* shown = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) shown = GTK_WIDGET(t->data);
  }
  g_list_free(tops);
  // Gives up after about five seconds at 100 ms a tick: 49 misses ask for another call, and the
  // 50th goes on to report an empty title and no buttons, so a waiting test still hears back.
  if (!shown && ++r->waited < 50) return G_SOURCE_CONTINUE;
  JsonWriter j;
  j.begin_object();
  if (shown) {
    const char* title = gtk_window_get_title(GTK_WINDOW(shown));
    j.field("title", title ? title : "");
    j.field("save", gtk_file_chooser_get_action(GTK_FILE_CHOOSER(shown)) == GTK_FILE_CHOOSER_ACTION_SAVE);
    j.key("buttons").begin_array();
    j.value(button_label(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL));
    j.value(button_label(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT));
    j.end_array();
    j.key("filters").begin_array();
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(shown));
    for (GSList* f = filters; f; f = f->next) {
      const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(f->data));
      j.value(name ? name : "");
    }
    g_slist_free(filters);
    j.end_array();
  } else {
    j.field("title", "").key("buttons").begin_array().end_array();
  }
  j.end_object();
  r->report("file-dialog", j.str());
  g_object_unref(r->native);
  delete r;
  return G_SOURCE_REMOVE;
}

}  // namespace

// The parent may be null, in which case the dialogs have no parent window.
void connect_page_dialogs(WebKitWebView* view, GtkWindow* parent, PageDialogOptions options) {
  auto* pd = new PageDialogs;
  pd->parent = parent;
  // GObject keeps the address of this very field, so the object must stay where it is on the heap
  // until its destructor unregisters it.
  if (parent) g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&pd->parent));
  pd->options = std::move(options);
  // The view owns the state: it outlives every signal it sends.
  g_object_set_data_full(G_OBJECT(view), "lumaret-page-dialogs", pd, &free_page_dialogs);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(&on_run_file_chooser), pd);
  g_signal_connect(view, "script-dialog", G_CALLBACK(&on_script_dialog), pd);
}

// Box offers both buttons by default, so only the texts are set. The lambda drops the text
// argument, which a box without an entry leaves empty; done gets false if the box closes without
// OK.
void ask_question(GtkWindow* parent, const std::string& title, const std::string& message, const DialogReport& report,
                  std::function<void(bool)> done) {
  Box box;
  box.kind = "question";
  box.title = title;
  box.text = message;
  show_box(parent, box, report, [done = std::move(done)](bool ok, const std::string&) {
    if (done) done(ok);
  });
}

void report_file_dialog(GtkFileChooserNative* native, const DialogReport& report) {
  if (!report) return;
  // The timer's last run releases both this object and the reference taken here.
  auto* r = new FileDialogReport{GTK_FILE_CHOOSER_NATIVE(g_object_ref(native)), report};
  g_timeout_add(100, &report_shown_file_dialog, r);
}

void show_notice(GtkWindow* parent, const std::string& title, const std::string& message, const DialogReport& report) {
  Box box;
  box.kind = "notice";
  box.title = title;
  box.text = message;
  box.cancel = false;
  // Nothing waits for a notice: box_destroyed() skips the empty callback and just frees the job.
  show_box(parent, box, report, nullptr);
}

}  // namespace lumaret::shell
