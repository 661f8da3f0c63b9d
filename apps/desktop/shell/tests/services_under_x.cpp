// The window's dialog services against real GTK dialogs, and the bridge against a real
// page, on an Xvfb display this test starts for itself. Each dialog test answers the
// dialog the service opened, as a person would, and checks what the page is told.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/shell/bridge.hpp"
#include "apps/desktop/shell/resources.hpp"
#include "apps/desktop/shell/services.hpp"
#include "apps/desktop/shell/tests/xvfb.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::shell {
namespace {

namespace fs = std::filesystem;
using commands::Reply;

// Runs the main loop until `done` holds, giving up after a bounded number of turns; a
// ticking source wakes every turn so that work finishing on other threads is seen.
template <class Done>
bool spin_until(Done done, int turns = 4000) {
  guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  for (int turn = 0; turn < turns && !done(); ++turn) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// The visible top-level window of `type`, or nullptr.
GtkWidget* find_toplevel(GType type) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  g_list_free(all);
  return found;
}

// Presses the dialog's button for `response`, as a person would.
void press(GtkWidget* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  ASSERT_NE(button, nullptr) << response;
  gtk_button_clicked(GTK_BUTTON(button));
}

GtkWidget* message_box() { return find_toplevel(GTK_TYPE_MESSAGE_DIALOG); }
GtkFileChooser* chooser_box() {
  GtkWidget* w = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  return w ? GTK_FILE_CHOOSER(w) : nullptr;
}

// True when the chooser shows `path` as its file.
bool shows_file(GtkFileChooser* chooser, const fs::path& path) {
  gchar* f = gtk_file_chooser_get_filename(chooser);
  bool ok = f && path == f;
  g_free(f);
  return ok;
}

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(view_);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    scope_.emplace(std::nullopt);
    bridge_.emplace(view_, window_, *scope_);
    folder_.emplace();
    dir_ = folder_->path();
    fs::create_directories(dir_ / ".hidden");
  }
  void TearDown() override {
    bridge_.reset();
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(view_);
    folder_.reset();
  }

  // Calls the service and keeps its one answer.
  void call(std::string_view name, const char* args_json) {
    auto doc = support::json::parse(args_json);
    ASSERT_TRUE(doc);
    args_ = doc->take_root();
    serve_service(*bridge_, name, args_, [this](Reply r) {
      ++answers_;
      reply_ = std::move(r);
    });
  }
  bool answered() const { return answers_ > 0; }

  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  std::optional<AssetScope> scope_;
  std::optional<Bridge> bridge_;
  std::optional<support::testing::TempFolder> folder_;
  fs::path dir_;
  support::json::Value args_;
  int answers_ = 0;
  std::optional<Reply> reply_;
};

TEST_F(Services, ConfirmAndMessageAnswerWhatThePersonChose) {
  struct Case {
    const char* service;
    const char* args;
    int response;
    const char* answer;
  };
  const Case cases[] = {
      {"confirm_dialog", R"({"message":"Pack the files?","kind":"warning"})", GTK_RESPONSE_OK,
       "true"},
      {"confirm_dialog", R"({"message":"Pack the files?"})", GTK_RESPONSE_CANCEL, "false"},
      {"confirm_dialog", R"({"message":"Pack the files?"})", GTK_RESPONSE_DELETE_EVENT, "false"},
      {"message_dialog", R"({"message":"Saved.","title":"Export"})", GTK_RESPONSE_OK, "null"},
  };
  for (const Case& c : cases) {
    answers_ = 0;
    call(c.service, c.args);
    EXPECT_FALSE(answered()) << c.service << ": answered before the person chose";
    GtkWidget* box = nullptr;
    ASSERT_TRUE(spin_until([&] { return (box = message_box()) != nullptr; })) << c.args;
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), window_);
    gtk_dialog_response(GTK_DIALOG(box), c.response);
    ASSERT_TRUE(spin_until([&] { return answered(); }));
    EXPECT_EQ(answers_, 1);
    ASSERT_TRUE(reply_->has_value()) << reply_->error();
    EXPECT_EQ((*reply_)->text, c.answer) << c.args;
    EXPECT_TRUE(spin_until([] { return message_box() == nullptr; }));
  }
}

TEST_F(Services, AFilePickedInsideAHiddenFolderMayThenBeLoaded) {
  fs::path picked = dir_ / ".hidden" / "notes one.txt";
  std::ofstream(picked) << "x";
  picked = fs::canonical(picked);
  ASSERT_FALSE(scope_->allows(picked));

  call("open_dialog", R"({"title":"Choose notes"})");
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(spin_until([&] { return (chooser = chooser_box()) != nullptr; }));
  gtk_file_chooser_select_filename(chooser, picked.c_str());
  ASSERT_TRUE(spin_until([&] { return shows_file(chooser, picked); }));
  press(GTK_WIDGET(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(spin_until([&] { return answered(); }));
  ASSERT_TRUE(reply_->has_value()) << reply_->error();
  std::string want;
  support::json::append_string(want, picked.string());
  EXPECT_EQ((*reply_)->text, want);
  EXPECT_TRUE(scope_->allows(picked));
  EXPECT_FALSE(scope_->allows(dir_ / ".hidden" / "other.txt")) << "only what was picked";
}

TEST_F(Services, ACancelledPickAnswersNull) {
  call("open_dialog", R"({"multiple":true,"filters":[{"name":"Text","extensions":["txt"]}]})");
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(spin_until([&] { return (chooser = chooser_box()) != nullptr; }));
  press(GTK_WIDGET(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spin_until([&] { return answered(); }));
  ASSERT_TRUE(reply_->has_value());
  EXPECT_EQ((*reply_)->text, "null");
}

TEST_F(Services, SaveProposesTheDefaultNameInItsFolderAndAdmitsNothing) {
  const fs::path folder = fs::canonical(dir_ / ".hidden");
  call("save_dialog", (R"({"defaultPath":")" + (folder / "Chairs.md").string() + R"("})").c_str());
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(spin_until([&] { return (chooser = chooser_box()) != nullptr; }));
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "Chairs.md");
  g_free(name);
  const fs::path target = folder / "Chairs.md";
  // The folder is read in the background.
  ASSERT_TRUE(spin_until([&] { return shows_file(chooser, target); }));
  press(GTK_WIDGET(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(spin_until([&] { return answered(); }));
  ASSERT_TRUE(reply_->has_value()) << reply_->error();
  std::string want;
  support::json::append_string(want, target.string());
  EXPECT_EQ((*reply_)->text, want);
  EXPECT_FALSE(scope_->allows(target)) << "a save target is not a file the page may load";
}

TEST_F(Services, ThePagesAlertAndConfirmBecomeNativeBoxes) {
  use_native_script_dialogs(view_, window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));
  struct Case {
    const char* script;
    int response;
    const char* title;
  };
  const Case cases[] = {
      {"document.title = String(confirm('Pack the files?'))", GTK_RESPONSE_OK, "true"},
      {"document.title = String(confirm('Pack the files?'))", GTK_RESPONSE_CANCEL, "false"},
      {"alert('Saved.'); document.title = 'after alert'", GTK_RESPONSE_OK, "after alert"},
  };
  for (const Case& c : cases) {
    std::string html = std::string("<script>") + c.script + "</script>";
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
    GtkWidget* box = nullptr;
    ASSERT_TRUE(spin_until([&] { return (box = message_box()) != nullptr; })) << c.script;
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), window_);
    press(box, c.response);
    ASSERT_TRUE(spin_until([&] {
      const char* t = webkit_web_view_get_title(view_);
      return t && std::string_view(t) == c.title;
    })) << c.script;
  }
}

// About 6 MB of JSON text holding every kind of text an answer may: quotes, back
// slashes, line breaks, accents, a line separator, a character beyond 16 bits, and the
// largest integer a page's number holds exactly; written as the page's JSON.stringify
// writes it.
std::string large_text() {
  std::string out = "[";
  for (int k = 0; k < 40'000; ++k) {
    if (k > 0) out += ',';
    out += "{\"id\":\"c-" + std::to_string(k) +
           "\",\"title\":\"file \\\"one\\\" \\\\ caf\u00e9 \u2603 \u2028 \U0001F332\\nnext\","
           "\"n\":9007199254740991,\"ok\":true,\"none\":null,\"tags\":[]}";
  }
  return out + "]";
}

// A real page talking to a router through the bridge. "held" answers its "answer"
// argument from a worker once the test opens the gate; "raw" answers, or refuses with,
// text that is not valid UTF-8, as a path read from disk may be.
class BridgeRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    register_resources();  // the bridge script
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(view_);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    scope_.emplace(std::nullopt);
    bridge_.emplace(view_, window_, *scope_);
    commands::Table table;
    table.add("held", commands::Runs::Async, [this](commands::Call& call) -> Reply {
      ++started_;
      auto answer = call.text("answer");
      opened_.wait();
      if (!answer) return std::unexpected(answer.error());
      std::string out;
      support::json::append_string(out, *answer);
      return commands::Json{out};
    });
    table.add("large", commands::Runs::Async,
              [](commands::Call&) -> Reply { return commands::Json{large_text()}; });
    table.add("echo", commands::Runs::Sync, [this](commands::Call& call) -> Reply {
      auto text = call.text("text");
      if (!text) return std::unexpected(text.error());
      echoed_ = std::move(*text);
      return commands::Json{"null"};
    });
    table.add("raw", commands::Runs::Sync, [](commands::Call& call) -> Reply {
      if (call.boolean("refuse").value_or(false)) return std::unexpected("no such file: caf\xE9");
      return commands::Json{"\"caf\xE9\""};
    });
    router_.emplace(std::move(table), Managed{}, *bridge_);
    bridge_->attach(*router_);
  }
  void TearDown() override {
    if (!released_) release();
    router_.reset();                       // waits for its workers
    spin_until([] { return false; }, 20);  // their answers, queued on the loop, go out
    bridge_.reset();
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(view_);
  }

  // Loads a page whose title is `title` and waits until it has finished loading with the
  // title `settled` (the page's script may change it while the page loads).
  bool load(const std::string& title, const std::string& script = "",
            const std::string& settled = "") {
    std::string html = "<title>" + title + "</title><script>" + script + "</script>";
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
    const std::string& want = settled.empty() ? title : settled;
    return spin_until([&] { return title_is(want) && !webkit_web_view_is_loading(view_); });
  }
  void run(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  bool title_is(std::string_view want) const {
    const char* t = webkit_web_view_get_title(view_);
    return t && want == t;
  }
  std::string title() const {
    const char* t = webkit_web_view_get_title(view_);
    return t ? t : "";
  }
  void release() {
    released_ = true;
    gate_.set_value();
  }

  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  std::optional<AssetScope> scope_;
  std::optional<Bridge> bridge_;
  std::optional<commands::Router> router_;
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
  std::atomic<int> started_{0};
  bool released_ = false;
  std::optional<std::string> echoed_;
};

constexpr const char* kShowAnswer =
    "window.__PARIMONDE__.invoke(%s).then((v) => { document.title = 'ok ' + v; },"
    " (e) => { document.title = 'refused ' + e.sentence; });";

std::string show_answer(const std::string& call) {
  gchar* s = g_strdup_printf(kShowAnswer, call.c_str());
  std::string out = s;
  g_free(s);
  return out;
}

TEST_F(BridgeRoad, AnAnswerMeantForAnEarlierPageNeverReachesTheNextOne) {
  ASSERT_TRUE(load("first"));
  run(R"(window.__PARIMONDE__.service("message_dialog", {message: "Saved."});)");
  GtkWidget* box = nullptr;
  ASSERT_TRUE(spin_until([&] { return (box = message_box()) != nullptr; }));

  // The next page's first call has the same id as the earlier page's call, which is
  // answered while the next page waits for its own answer.
  ASSERT_TRUE(load("second"));
  run(show_answer(R"("held", {answer: "for the second page"})"));
  ASSERT_TRUE(spin_until([&] { return started_ == 1; }));
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  release();
  ASSERT_TRUE(spin_until([&] { return title() != "second"; }));
  EXPECT_EQ(title(), "ok for the second page");
}

TEST_F(BridgeRoad, TextThatIsNotUtf8StillReachesThePage) {
  ASSERT_TRUE(load("page"));
  struct Case {
    const char* call;
    const char* shown;
  };
  const Case cases[] = {
      {R"("raw", {})", "ok caf\uFFFD"},
      {R"("raw", {refuse: true})", "refused no such file: caf\uFFFD"},
  };
  for (const Case& c : cases) {
    run("document.title = 'page';");
    ASSERT_TRUE(spin_until([&] { return title_is("page"); }));
    run(show_answer(c.call));
    EXPECT_TRUE(spin_until([&] { return title() != "page"; })) << c.call << ": no answer";
    EXPECT_EQ(title(), c.shown) << c.call;
  }
}

// The answer is the same value in the page: its JSON text there is the text sent.
TEST_F(BridgeRoad, AnAnswerOfMegabytesReachesThePageWhole) {
  ASSERT_TRUE(load("page"));
  run(R"(window.__PARIMONDE__.invoke("large").then(
      (v) => window.__PARIMONDE__.invoke("echo", {text: JSON.stringify(v)}));)");
  ASSERT_TRUE(spin_until([&] { return echoed_.has_value(); }));
  const std::string sent = large_text();
  EXPECT_EQ(echoed_->size(), sent.size());
  EXPECT_TRUE(*echoed_ == sent) << echoed_->substr(0, 400);
}

TEST_F(BridgeRoad, EventsSentBeforeThePageLoadedArriveOnceItHas) {
  ASSERT_TRUE(bridge_->emit("news", R"({"n":1})"));
  ASSERT_TRUE(bridge_->emit("news", R"({"n":2})"));
  EXPECT_FALSE(bridge_->emit("news", "1);document.title='escaped';(1")) << "not JSON text";
  // The held events may be handed over while the page is still loading, so the load is
  // over once the title shows both.
  EXPECT_TRUE(load("waiting", R"(window.__PARIMONDE__.listen("news", (p) => {
    document.title = (document.title === "waiting" ? "got" : document.title) + " " + p.n;
  });)",
                   "got 1 2"))
      << title();
  spin_until([] { return false; }, 20);  // a second delivery would show by now
  EXPECT_EQ(title(), "got 1 2");
}

// The bridge script carries the players' address it was given, and the scheme without one.
TEST(BridgeScript, GivesThePlayersTheAddressTheProgramServesThemFrom) {
  register_resources();
  struct Case {
    const char* base;
    const char* media;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4321/asset/0a1b/", "http://127.0.0.1:4321/asset/0a1b/%2Fa%20b%2Fc.wav"},
      {"", "asset://localhost/%2Fa%20b%2Fc.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(view);
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    AssetScope scope(std::nullopt);
    {
      Bridge bridge(view, window, scope, c.base);
      webkit_web_view_load_html(
          view,
          "<script>document.title = window.__PARIMONDE__.mediaUrl('/a b/c.wav') + ' ' + "
          "window.__PARIMONDE__.assetUrl('/a b/c.wav');</script>",
          nullptr);
      const std::string want = std::string(c.media) + " asset://localhost/%2Fa%20b%2Fc.wav";
      EXPECT_TRUE(spin_until([&] {
        const char* t = webkit_web_view_get_title(view);
        return t && want == t;
      })) << (webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "");
    }
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(view);
  }
}

}  // namespace
}  // namespace parimonde::desktop::shell

int main(int argc, char** argv) {
  return parimonde::desktop::shell::run_tests_on_own_display(argc, argv, "dialog tests");
}
