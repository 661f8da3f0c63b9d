/*
 * Turns an HTML report into an A4 PDF by loading it from a temporary file in a hidden web view and
 * printing that view through the toolkit's file printer. to_pdf runs on a worker thread: it posts
 * its steps to the main thread and blocks on a future or a Channel for the answer. The main-thread
 * side is a chain of callbacks: compile the request filter, load the page, find the printer, poll
 * until the pictures are decoded, print. start enters that chain at the printer search, for a view
 * that already shows its page.
 */
#include "apps/desktop/shell/print.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include "apps/desktop/shell/main_thread.hpp"
#include "support/os_error.hpp"
#include "support/random.hpp"

namespace parimonde::desktop::shell::print {
namespace {

namespace fs = std::filesystem;
using Outcome = support::Result<void, std::string>;

constexpr auto kLoadWait = std::chrono::seconds(30);
// What the web engine is asked to load at most: 24 MiB.
constexpr std::size_t kLargestPage = 24 * 1048576;
// The A4 sheet in points, which the window shows as logical pixels.
constexpr double kSheetWidth = 595.28;
constexpr double kSheetHeight = 841.89;
constexpr auto kPrintWait = std::chrono::seconds(120);
// 600 polls with a pause of 50 ms between them give the pictures about 30 s, plus the time the
// probes themselves take. That has to fit inside kPrintWait, which also covers the printer search
// and the printing.
constexpr unsigned kDecodePolls = 600;
constexpr guint kPollPause = 50;  // milliseconds

// Leaves its outcome in a global of the page, as decoding ends long after the script returns: 0
// while pending, 1 when every picture is decoded, 2 as soon as one is rejected. A page without
// pictures reaches 1 at once, since Promise.all of an empty list resolves. The closing 'kicked'
// makes the script's value a plain string instead of a promise.
constexpr const char* kDecodeScript =
    "window.__parimondeDecoded = 0; Promise.all(Array.from(document.images).map((image) => "
    "image.decode())) .then(() => { window.__parimondeDecoded = 1; }) .catch(() => { "
    "window.__parimondeDecoded = 2; }); 'kicked'";
// The "|| 0" turns a global that is not set yet into "0", which on_probe takes as "ask again".
constexpr const char* kDecodedProbe = "String(window.__parimondeDecoded || 0)";

// The report's view loads its own page (a document, admitted by the navigation policy) and
// nothing else but data: addresses: every picture travels inside the page.
constexpr std::string_view kPageOnly =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^file:","resource-type":["document"]},)"
    R"("action":{"type":"ignore-previous-rules"}},)"
    R"({"trigger":{"url-filter":"^data:"},"action":{"type":"ignore-previous-rules"}}])";

// One answer, the first sent; the waiting worker may stop listening (close), after which
// what is sent is dropped.
class Channel final : public Done {
 public:
  void send(Outcome result) override {
    std::lock_guard lock(mutex_);
    if (result_ || closed_) return;
    result_ = std::move(result);
    ready_.notify_all();
  }
  // Returns at once if the answer came before the call, and nullopt only when the limit passes
  // without one. The answer is copied out and stays stored, so open() remains false afterwards.
  std::optional<Outcome> wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, limit, [&] { return result_.has_value(); });
    return result_;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // False once an answer is stored or the listener has left; Printing::abandoned relies on this to
  // end the polling.
  bool open() const {
    std::lock_guard lock(mutex_);
    return !closed_ && !result_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Outcome> result_;
  bool closed_ = false;
};

// The 36 characters of a UUID without its four dashes: 32 hex digits. Empty when no UUID could be
// made, which the caller must treat as a failure.
std::string hex_id() {
  auto id = support::uuid_v4();
  std::string out;
  if (id)
    for (char c : *id)
      if (c != '-') out += c;
  return out;
}

// Written exclusively: an existing file of that name is never followed or reused.
Outcome write_page(const fs::path& path, std::string_view html) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(support::os_error_sentence(errno));
  std::size_t done = 0;
  while (done < html.size()) {
    const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before the clean-up, because close and unlink may overwrite errno.
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(support::os_error_sentence(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so an error here also discards the page
  // instead of letting an incomplete one be loaded.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return std::unexpected(support::os_error_sentence(error));
  }
  return {};
}

// Whether `path` is a file that begins as a PDF does.
bool written_pdf(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[5];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // End of file or a read error before five bytes leaves got short, so an empty or truncated file
  // does not count as a PDF.
  return got == sizeof head && std::string_view(head, sizeof head) == "%PDF-";
}

std::optional<std::string> file_uri(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return std::nullopt;
  std::string out(uri);
  g_free(uri);
  return out;
}

// ---------------------------------------------------------------- the report window

// The compiled rule that keeps the report's view to its own page, made once per process.
struct Filter {
  // Once compiling ends, either filter or failure is set and neither is cleared again, so a failed
  // attempt is not repeated and later reports get the same sentence.
  WebKitUserContentFilter* filter = nullptr;
  std::optional<std::string> failure;
  bool compiling = false;
  std::vector<std::function<void()>> waiting;
};

// Has no lock: the filter's state is read and changed on the main thread only.
Filter& page_only() {
  static Filter f;
  return f;
}

// Ends the save begun in with_filter and takes over what that call left alive: the reference to
// the store and the folder's name.
void filter_compiled(GObject* store, GAsyncResult* result, gpointer folder) {
  Filter& f = page_only();
  GError* error = nullptr;
  f.filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                                          result, &error);
  if (!f.filter) {
    f.failure = error ? error->message : "the report's request filter could not be made";
    if (error) g_error_free(error);
  }
  g_object_unref(store);
  // The compiled rule is held in memory; its file is of no further use.
  std::error_code ec;
  fs::remove_all(static_cast<const char*>(folder), ec);
  g_free(folder);
  f.compiling = false;
  // The list is moved out before it is run, so a callback that calls with_filter again cannot
  // change it during the loop. Such a call runs straight away, as filter or failure is set by now.
  auto waiting = std::move(f.waiting);
  for (auto& then : waiting) then();
}

// Runs `then` on the main thread once the filter is made (or has failed).
void with_filter(std::function<void()> then) {
  Filter& f = page_only();
  if (f.filter || f.failure) return then();
  f.waiting.push_back(std::move(then));
  // A caller arriving during a compilation only joins the queue; filter_compiled runs it with the
  // others.
  if (f.compiling) return;
  f.compiling = true;
  gchar* folder = g_dir_make_tmp("parimonde-filter-XXXXXX", nullptr);
  if (!folder) {
    f.compiling = false;
    f.failure = "the report's request filter could not be made";
    // No save was started, so filter_compiled will not be called and the queue has to be emptied
    // here, or its callers would wait forever.
    auto waiting = std::move(f.waiting);
    for (auto& w : waiting) w();
    return;
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
  // The rules are not copied; the bytes point at kPageOnly, which lasts as long as the program.
  GBytes* rules = g_bytes_new_static(kPageOnly.data(), kPageOnly.size());
  webkit_user_content_filter_store_save(store, "page-only", rules, nullptr, filter_compiled,
                                        folder);
  g_bytes_unref(rules);
}

// Admits a navigation only when its address equals, character for character, the one stored on the
// view as "parimonde-page"; links to anything else and new windows are ignored. TRUE means the
// decision has been made here, while FALSE leaves the remaining kind, responses, to the engine's
// default.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(nav));
    const char* wanted =
        static_cast<const char*>(g_object_get_data(G_OBJECT(view), "parimonde-page"));
    const char* uri = webkit_uri_request_get_uri(request);
    if (wanted && uri && std::string_view(uri) == wanted)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

struct Report {
  GtkWidget* window = nullptr;
  // Not a reference of its own: the view belongs to the window and is gone once that is destroyed.
  WebKitWebView* view = nullptr;
  std::shared_ptr<Channel> loaded;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) (*static_cast<std::shared_ptr<Channel>*>(data))->send({});
}

// Runs when the signal handler is removed, at the latest with the view, and gives up the handler's
// share of the channel.
void drop_channel(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Channel>*>(data); }

// On the main thread: the hidden window with its own view, showing `uri`; none and the
// sentence when the view cannot keep to the machine.
Outcome build_window(Report& report, const std::string& label, const std::string& uri) {
  Filter& f = page_only();
  if (!f.filter) return std::unexpected(f.failure.value_or("the report window could not be built"));
  // A context of its own: no page scheme, no file channel, no bridge, nothing kept.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Order matters in these rules: the first blocks everything, and the two after it lift that
  // block for the file: document and for data: addresses. ignore-previous-rules acts only on rules
  // that stand before it.
  webkit_user_content_manager_add_filter(content, f.filter);
  // Turning off JavaScript markup strips scripts from the page itself, yet scripts evaluated by
  // the program still run, and the decoding probes need that.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript-markup", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "auto-load-images", TRUE, nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  // Ties the context to the view's lifetime: the reference made above is dropped when the view is
  // finalized.
  g_object_set_data_full(G_OBJECT(view), "parimonde-context", context, g_object_unref);
  g_object_set_data_full(G_OBJECT(view), "parimonde-page", g_strdup(uri.c_str()), g_free);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed),
                        new std::shared_ptr<Channel>(report.loaded), drop_channel, GConnectFlags{});

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, label.c_str());
  gtk_window_set_role(GTK_WINDOW(window), label.c_str());
  // The toolkit sizes windows in whole logical pixels: the sheet's nearest.
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(kSheetWidth)),
                              static_cast<int>(std::lround(kSheetHeight)));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));  // the window itself stays hidden
  report.window = window;
  report.view = view;
  // Comes last, because loading may begin to emit signals: the policy handler needs
  // "parimonde-page" set, and the load handler must be connected to see the end.
  webkit_web_view_load_uri(view, uri.c_str());
  return {};
}

// Runs `work` on the main thread and waits for it.
template <class Work>
auto on_main_and_wait(Work work) {
  using Value = decltype(work());
  std::promise<Value> promise;
  auto future = promise.get_future();
  // The closure refers to this frame, which stays in place because get() does not return before
  // the value is set.
  on_main_thread([&] { promise.set_value(work()); });
  return future.get();
}

// ---------------------------------------------------------------- printing

struct Printing {
  WebKitWebView* view = nullptr;  // referenced
  WebKitPrintOperation* operation = nullptr;
  std::shared_ptr<Done> done;
  std::shared_ptr<Channel> channel;  // the same as done when the worker may stop listening
  // Probes left before the pictures are given up.
  unsigned tries = 0;
  ~Printing() {
    if (operation) g_object_unref(operation);
    if (view) g_object_unref(view);
  }
  // Without a Channel nobody can stop listening, so the work then runs to its end.
  bool abandoned() const { return channel && !channel->open(); }
};

void once_images_decoded(std::unique_ptr<Printing> p);

void on_probe(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the ownership that once_images_decoded released to this call, so each early return
  // below frees the state.
  std::unique_ptr<Printing> p(static_cast<Printing*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string text;
  if (value) {
    gchar* s = jsc_value_to_string(value);
    if (s) text = s;
    g_free(s);
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  if (p->abandoned()) return;
  if (text == "1" || text == "2") {
    // A page where a picture failed to decode is printed all the same.
    webkit_print_operation_print(p->operation);
    return;
  }
  // Cannot wrap below zero, as once_images_decoded sends no probe when tries is 0. A probe that
  // failed leaves text empty and costs a try like any other.
  --p->tries;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPollPause,
      [](gpointer data) -> gboolean {
        once_images_decoded(std::unique_ptr<Printing>(static_cast<Printing*>(data)));
        return G_SOURCE_REMOVE;
      },
      p.release(), nullptr);
}

void once_images_decoded(std::unique_ptr<Printing> p) {
  if (p->abandoned()) return;
  if (p->tries == 0) {
    p->done->send(std::unexpected(std::string("the report's pictures took too long to decode")));
    return;
  }
  // Read before the call below, since the order in which arguments are evaluated is unspecified
  // and p is null after release().
  WebKitWebView* view = p->view;
  webkit_web_view_evaluate_javascript(view, kDecodedProbe, -1, nullptr, nullptr, nullptr, on_probe,
                                      p.release());
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  (*static_cast<std::shared_ptr<Done>*>(data))
      ->send(std::unexpected(std::string(error ? error->message : "the printer failed")));
}

void on_finished(WebKitPrintOperation*, gpointer data) {
  (*static_cast<std::shared_ptr<Done>*>(data))->send({});
}

void drop_done(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Done>*>(data); }

// The toolkit's printer that writes files, known by its back end rather than by its
// (translated) name.
struct Search {
  std::string printer;
  std::function<void(std::optional<std::string>)> then;
};

gboolean consider(GtkPrinter* printer, gpointer data) {
  auto* search = static_cast<Search*>(data);
  GtkPrintBackend* backend = gtk_printer_get_backend(printer);
  if (gtk_printer_is_virtual(printer) && backend &&
      std::string_view(G_OBJECT_TYPE_NAME(backend)) == "GtkPrintBackendFile") {
    search->printer = gtk_printer_get_name(printer);
    // TRUE ends the enumeration at the first match.
    return TRUE;
  }
  return FALSE;
}

// The toolkit calls this once when the enumeration is over, whether consider stopped it or the
// printers ran out, so then runs exactly once and the Search is freed here.
void searched(gpointer data) {
  std::unique_ptr<Search> search(static_cast<Search*>(data));
  search->then(search->printer.empty() ? std::nullopt : std::optional(search->printer));
}

void find_file_printer(std::function<void(std::optional<std::string>)> then) {
  auto* search = new Search{{}, std::move(then)};
  gtk_enumerate_printers(consider, search, searched, FALSE);
}

void start_with(WebKitWebView* view, const std::string& printer, const std::string& output_uri,
                std::shared_ptr<Done> done) {
  auto p = std::make_unique<Printing>();
  p->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  p->done = done;
  // Null when the caller brought a Done of another type; the job then cannot be abandoned.
  p->channel = std::dynamic_pointer_cast<Channel>(done);
  p->tries = kDecodePolls;
  p->operation = webkit_print_operation_new(view);

  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, printer.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, output_uri.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  GtkPageSetup* page = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(page, a4);
  gtk_paper_size_free(a4);
  // Zero margins give the page the whole sheet, so any white border has to come from the report's
  // own layout.
  gtk_page_setup_set_top_margin(page, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(page, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(page, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(page, 0, GTK_UNIT_POINTS);
  webkit_print_operation_set_print_settings(p->operation, settings);
  webkit_print_operation_set_page_setup(p->operation, page);
  g_object_unref(settings);
  g_object_unref(page);

  // Each handler holds its own share of done, so an answer can still be delivered after the
  // Printing is freed. WebKit emits "finished" after "failed" too, so done may be sent to twice
  // and must keep the first answer, as Channel does.
  g_signal_connect_data(p->operation, "failed", G_CALLBACK(on_failed),
                        new std::shared_ptr<Done>(done), drop_done, GConnectFlags{});
  g_signal_connect_data(p->operation, "finished", G_CALLBACK(on_finished),
                        new std::shared_ptr<Done>(done), drop_done, GConnectFlags{});

  // Started without a callback: the outcome is read from the page's global by the probes that
  // follow.
  webkit_web_view_evaluate_javascript(view, kDecodeScript, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  once_images_decoded(std::move(p));
}

}  // namespace

void start(WebKitWebView* view, const fs::path& output, std::shared_ptr<Done> done) {
  const auto output_uri = file_uri(output);
  if (!output_uri) {
    done->send(std::unexpected(std::string("that path cannot be written to")));
    return;
  }
  // The search may answer in a later turn of the main loop, so the view is held until the callback
  // has run.
  g_object_ref(view);
  find_file_printer([view, uri = *output_uri, done](std::optional<std::string> printer) {
    if (!printer)
      done->send(std::unexpected(std::string("no printer that writes files is available")));
    else
      start_with(view, *printer, uri, done);
    g_object_unref(view);
  });
}

Outcome to_pdf(std::string_view html, const fs::path& output) {
  // The work is done by the main loop, which a caller on the main thread would block.
  if (g_main_context_is_owner(g_main_context_default()))
    return std::unexpected(std::string("a report cannot be printed from the main thread"));
  // Exactly 24 MiB still passes; a page of 27262976 bytes is refused as 26.0MB.
  if (html.size() > kLargestPage)
    return std::unexpected(fmt::format(
        "this report is {:.1f}MB and the printer can load at most {}MB, so nothing was printed. "
        "Fewer candidates, or a decision whose figures rest on fewer scanned pages, will fit.",
        static_cast<double>(html.size()) / 1048576.0, kLargestPage / 1048576));
  const std::string id = hex_id();
  if (id.empty()) return std::unexpected(std::string("the report could not be named"));
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(support::os_error_sentence(ec));
  const fs::path page = folder / fmt::format("parimonde-report-{}-{}.html", ::getpid(), id);
  TRY(write_page(page, html));
  const auto uri = file_uri(page);
  if (!uri) {
    fs::remove(page, ec);
    return std::unexpected(std::string("the report could not be addressed"));
  }

  Report report;
  report.loaded = std::make_shared<Channel>();
  const std::string label = fmt::format("parimonde-report-{}", id);
  // on_main_and_wait would not do here, because the filter may be ready only in a later turn of
  // the main loop. The closures refer to locals of this function, so the wait has no time limit:
  // returning early would leave them dangling.
  std::promise<Outcome> built_promise;
  auto built_future = built_promise.get_future();
  on_main_thread(
      [&] { with_filter([&] { built_promise.set_value(build_window(report, label, *uri)); }); });
  const Outcome built = built_future.get();
  if (!built) {
    fs::remove(page, ec);
    return built;
  }

  // Gathers every outcome after the window exists into one value, so that the window and the
  // temporary page are removed below whichever way it went.
  const auto answer = [&]() -> Outcome {
    if (!report.loaded->wait(kLoadWait)) {
      report.loaded->close();
      return std::unexpected(std::string("the report took too long to lay out"));
    }
    auto done = std::make_shared<Channel>();
    // Captured by value, unlike above: the wait may time out while the main thread is still
    // printing, and by then this function's locals may be gone.
    on_main_thread([view = report.view, output, done] { start(view, output, done); });
    auto result = done->wait(kPrintWait);
    // After a timeout this makes the polling stop at its next check and drops a late answer.
    done->close();
    if (!result) return std::unexpected(std::string("the printer stopped without answering"));
    // A printer that answers success without having written a PDF has not printed.
    if (*result && !written_pdf(output))
      return std::unexpected(std::string("the printer wrote no PDF"));
    return *result;
  }();
  // GTK widgets may be touched only on the main thread. The wait makes sure the window is gone
  // before its page is deleted, and the true is there because set_value needs a value to pass on.
  on_main_and_wait([&] {
    gtk_widget_destroy(report.window);
    return true;
  });
  fs::remove(page, ec);
  return answer;
}

}  // namespace parimonde::desktop::shell::print
