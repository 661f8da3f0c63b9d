/*
 * Serves the page's requests for native dialogs, the window title, the documents folder and window
 * dragging. serve_service hands a named request to the bridge's table, whose handler, built in
 * window_services, either answers at once or shows a dialog without waiting. In that case the
 * answer function moves to the heap, and the dialog's response handler calls it once and frees it.
 * An answer set by answer_dialogs_with can stand in for the save and confirm dialogs. The page's
 * own alert and confirm take a separate road, through WebKit's signal.
 */
#include "apps/desktop/shell/services.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "apps/desktop/shell/bridge.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::shell {
namespace json = support::json;
using commands::Call;
using commands::Json;
using commands::Reply;
using commands::Respond;

namespace {

// Extensions are given without a dot, since pattern_for puts "*." in front; the entry "*" alone
// means every file.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// A filter's own reader: {name?, extensions: [text]}.
json::Result<std::vector<Filter>> read_filters(const json::Value& v) {
  // One bad filter rejects the whole list, because TRY returns its error at once. A missing name
  // is allowed and stays empty; missing extensions are an error.
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Filter> out;
  for (const json::Value& f : v) {
    auto fields = TRY(json::Fields::of(f, "a filter"));
    Filter filter;
    if (const json::Value* n = fields.get("name")) filter.name = TRY(json::as_string(*n));
    const json::Value* e = fields.get("extensions");
    if (!e) return std::unexpected(json::missing_field("extensions"));
    filter.extensions = TRY(json::as_string_list(*e));
    out.push_back(std::move(filter));
  }
  return out;
}

// A Json answer carries text that is already JSON, so a plain string has to be written as a JSON
// string first.
Json string_answer(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return {out};
}

// "pdf" matches "*.[pP][dD][fF]": GTK 3 patterns are case-sensitive.
std::string pattern_for(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    // Only ASCII letters have two cases here, so "7z" becomes "*.7[zZ]", while the bytes of a
    // letter such as "é" are copied and match in that case only.
    char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a wildcard stands for itself: "a?" gives "*.[aA][?]", which matches a real
      // question mark.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const Filter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& e : f.extensions) {
      // Through pattern_for a lone "*" would become "*.[*]" and match only names that end in a dot
      // and a star.
      if (e == "*") {
        gtk_file_filter_add_pattern(filter, "*");
      } else {
        gtk_file_filter_add_pattern(filter, pattern_for(e).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// A chosen path may be loaded through the file channel from now on.
void admit(AssetScope& scope, const std::string& path) {
  std::error_code ec;
  // Links are followed, so the scope receives the real location. A path that does not exist fails
  // here and admits nothing, though the page still gets it as the answer.
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return;
  if (std::filesystem::is_directory(resolved, ec)) {
    scope.admit_folder(resolved);
  } else {
    scope.admit_file(resolved);
  }
}

// GTK hands over both the list and its strings, so each name is copied and freed, then the list
// itself.
std::vector<std::string> chosen(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) {
    out.emplace_back(static_cast<char*>(n->data));
    g_free(n->data);
  }
  g_slist_free(names);
  return out;
}

// What one open file chooser needs when its response comes. open_dialog creates it and
// on_chooser_response deletes it; the bridge is borrowed and must outlive the dialog.
struct Pending {
  Bridge* bridge;
  Respond respond;
  bool multiple = false;
  bool save = false;
};

// Any response but accept, such as cancel or closing, answers null. With `multiple` even one path
// comes back as an array, ["/a/b.pdf"]; without it the answer is the plain string "/a/b.pdf".
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  Reply reply = commands::null_answer();
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths = chosen(GTK_FILE_CHOOSER(dialog));
    // Admitted before the answer goes out, so the page can load the file as soon as it knows the
    // path. A save target is only named, not admitted.
    if (!p->save)
      for (const std::string& path : paths) admit(p->bridge->scope(), path);
    if (p->multiple) {
      json::Writer w;
      w.begin_array();
      for (const std::string& path : paths) w.string(path);
      w.end_array();
      reply = Json{w.take()};
    } else if (!paths.empty()) {
      reply = string_answer(paths.front());
    }
  }
  // The answer function lives inside `p`, so it is called before the delete. A native dialog is
  // not a widget that GTK owns; this drops the reference its creation gave.
  p->respond(std::move(reply));
  delete p;
  g_object_unref(dialog);
}

// Shared by both choosers. save_dialog does not declare `directory` or `multiple`, so they stay
// false there.
struct ChooserArgs {
  std::optional<std::string> title;
  bool directory = false;
  bool multiple = false;
  std::vector<Filter> filters;
  std::optional<std::string> default_path;
};

void open_dialog(Bridge& bridge, const ChooserArgs& a, Respond respond, bool save) {
  const auto& title = a.title;
  const bool directory = a.directory;
  const bool multiple = a.multiple;
  const auto& filters = a.filters;
  const auto& default_path = a.default_path;

  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* fallback = save ? "Save" : directory ? "Choose a folder" : "Open";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title ? title->c_str() : fallback, bridge.window(), action,
                                  save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, filters);
  // A default path that is a folder is simply opened. Otherwise its parent is opened, if it
  // exists, and the last part is treated as a file name.
  if (default_path && !default_path->empty()) {
    std::filesystem::path p(*default_path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      // Saving to "/home/u/new.pdf" opens /home/u and fills in "new.pdf", whether or not the file
      // exists. Opening preselects the file only when it is there.
      if (save) {
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      } else if (std::filesystem::exists(p, ec)) {
        gtk_file_chooser_set_filename(chooser, p.c_str());
      }
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Showing the dialog returns at once, so everything the later response needs must outlive this
  // call.
  auto* pending = new Pending{&bridge, std::move(respond), multiple, save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// A missing or unknown kind compares unequal to both words and falls through to information.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// A modal message box; `done` gets whether it was confirmed.
GtkWidget* message_box(GtkWindow* parent, GtkMessageType type, bool ask, const char* title,
                       const char* message) {
  // The message is passed as an argument to "%s", so a percent sign in it is shown as written. A
  // question keeps its own icon, whatever `type` says.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      ask ? GTK_MESSAGE_QUESTION : type, ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      message);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  return dialog;
}

// The mark on the dialog tells a confirm from a plain message: a confirm answers true for OK and
// false for every other response, including closing the box, while a message answers null.
void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* respond = static_cast<Respond*>(data);
  bool confirm = g_object_get_data(G_OBJECT(dialog), "parimonde-confirm") != nullptr;
  (*respond)(confirm ? Json{response == GTK_RESPONSE_OK ? "true" : "false"}
                     : commands::null_answer());
  delete respond;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

struct BoxArgs {
  std::string message;
  std::optional<std::string> title;
  std::optional<std::string> kind;
};

void message_dialog(Bridge& bridge, const BoxArgs& a, Respond respond, bool confirm) {
  const std::string& message = a.message;
  const auto& title = a.title;
  const auto& kind = a.kind;
  GtkWidget* dialog = message_box(bridge.window(), message_type(kind), confirm,
                                  title ? title->c_str() : "Parimonde", message.c_str());
  // Any non-null value would do as the mark; on_box_response only checks that it is there.
  if (confirm) g_object_set_data(G_OBJECT(dialog), "parimonde-confirm", GINT_TO_POINTER(1));
  g_signal_connect(dialog, "response", G_CALLBACK(on_box_response),
                   new Respond(std::move(respond)));
  gtk_widget_show(dialog);
}

// Hands the move to the window manager from the pointer's current place on the screen, with 1 as
// the primary mouse button. Without a display, seat or pointer nothing moves, and the page is
// still answered.
void start_dragging(Bridge& bridge) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(bridge.window()));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(bridge.window(), 1, x, y, GDK_CURRENT_TIME);
}

// The page's alert and confirm: answered when the native box is dismissed.
void on_script_box_response(GtkDialog* box, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  // The result has to be set before closing, since closing lets the page's script go on with it.
  // The unref matches the reference taken in on_script_dialog.
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves other kinds, such as prompts, to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* box =
      message_box(GTK_WINDOW(window), GTK_MESSAGE_INFO, type == WEBKIT_SCRIPT_DIALOG_CONFIRM,
                  "Parimonde", webkit_script_dialog_get_message(dialog));
  // This reference keeps the script dialog open after the handler returns, so the page waits until
  // the native box is answered.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(on_script_box_response), dialog);
  gtk_widget_show(box);
  return TRUE;
}

// What read_filters reads: [{name, extensions: [text]}].
commands::shape::Shape filters_shape() {
  using namespace commands::shape;
  return list(record({{"name", text()}, {"extensions", list(text())}}));
}

// One answer for the whole process, created empty on first use; while it is empty the real dialogs
// are shown.
DialogAnswer& dialog_answer() {
  static DialogAnswer answer;
  return answer;
}

// The installed answer of a dialog, when there is one.
bool answered(std::string_view service, const Respond& respond) {
  // False means nothing was sent and the caller must show its dialog. The installed text goes out
  // unchanged, so it must already be JSON: a path needs its quotes.
  if (!dialog_answer()) return false;
  auto text = dialog_answer()(service);
  if (!text) return false;
  respond(commands::Json{std::move(*text)});
  return true;
}

}  // namespace

void answer_dialogs_with(DialogAnswer answer) { dialog_answer() = std::move(answer); }

// The handlers keep the bare `bridge` pointer, so the bridge must outlive the table. Each argument
// row ties the page's name, such as "defaultPath", to a struct member.
commands::Table window_services(Bridge* bridge) {
  using commands::Optional;
  using commands::Required;
  using commands::service;
  struct NoArgs {};
  struct TitleArgs {
    std::string title;
  };
  commands::Table table(commands::Channel::Service);
  table.add(service<ChooserArgs>(
      "open_dialog",
      {{"title", Optional, &ChooserArgs::title},
       {"directory", Optional, &ChooserArgs::directory},
       {"multiple", Optional, &ChooserArgs::multiple},
       {"filters", Optional, &ChooserArgs::filters, read_filters, filters_shape()},
       {"defaultPath", Optional, &ChooserArgs::default_path}},
      [bridge](Call&, const ChooserArgs& a, const Respond& respond) {
        open_dialog(*bridge, a, respond, false);
      }));
  table.add(service<ChooserArgs>(
      "save_dialog",
      {{"title", Optional, &ChooserArgs::title},
       {"filters", Optional, &ChooserArgs::filters, read_filters, filters_shape()},
       {"defaultPath", Optional, &ChooserArgs::default_path}},
      [bridge](Call&, const ChooserArgs& a, const Respond& respond) {
        // Returning here keeps the request from being answered a second time by a chooser.
        if (answered("save_dialog", respond)) return;
        open_dialog(*bridge, a, respond, true);
      }));
  // Both boxes take the same arguments, but `kind` changes nothing in a confirm, which is always
  // shown as a question.
  const std::initializer_list<commands::Arg<BoxArgs>> box = {
      {"message", Required, &BoxArgs::message},
      {"title", Optional, &BoxArgs::title},
      {"kind", Optional, &BoxArgs::kind}};
  table.add(service<BoxArgs>("message_dialog", box,
                             [bridge](Call&, const BoxArgs& a, const Respond& respond) {
                               message_dialog(*bridge, a, respond, false);
                             }));
  table.add(service<BoxArgs>("confirm_dialog", box,
                             [bridge](Call&, const BoxArgs& a, const Respond& respond) {
                               if (answered("confirm_dialog", respond)) return;
                               message_dialog(*bridge, a, respond, true);
                             }));
  table.add(service<TitleArgs>("set_title", {{"title", Required, &TitleArgs::title}},
                               [bridge](Call&, const TitleArgs& a, const Respond& respond) {
                                 gtk_window_set_title(bridge->window(), a.title.c_str());
                                 respond(commands::null_answer());
                               }));
  table.add(service<NoArgs>("documents_dir", {}, [](Call&, const NoArgs&, const Respond& respond) {
    // GLib owns this string, so it is not freed; it is null when no documents folder is known.
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    respond(folder ? string_answer(folder) : commands::null_answer());
  }));
  table.add(
      service<NoArgs>("start_dragging", {}, [bridge](Call&, const NoArgs&, const Respond& respond) {
        start_dragging(*bridge);
        // Answered as soon as the drag is begun, not when it ends.
        respond(commands::null_answer());
      }));
  return table;
}

void serve_service(Bridge& bridge, std::string_view name, const json::Value& args,
                   Respond respond) {
  bridge.services().dispatch(name, args, std::move(respond));
}

// The window travels as the signal's data and becomes the parent of each box, so it must stay
// alive while the view can raise script dialogs.
void use_native_script_dialogs(WebKitWebView* view, GtkWindow* window) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
}

}  // namespace parimonde::desktop::shell
