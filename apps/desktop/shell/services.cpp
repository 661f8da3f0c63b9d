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
using commands::Json;
using commands::Reply;
using commands::Respond;

namespace {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// Reads the service's arguments by key; the first bad one is remembered as the refusal.
class Args {
 public:
  Args(std::string_view service, const json::Value& args) : service_(service), args_(args) {}

  std::optional<std::string> text(std::string_view key) {
    const json::Value* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    auto s = json::as_string(*v);
    if (!s) return fail(key, s.error()), std::nullopt;
    return *s;
  }
  std::string required_text(std::string_view key) {
    const json::Value* v = find(key);
    if (!v) {
      if (!error_) error_ = frame(key, fmt::format("missing required key {}", key));
      return {};
    }
    if (v->is_null()) return fail(key, json::invalid_type(*v, "a string")), std::string();
    return text(key).value_or("");
  }
  bool flag(std::string_view key) {
    const json::Value* v = find(key);
    if (!v || v->is_null()) return false;
    auto b = json::as_bool(*v);
    if (!b) return fail(key, b.error()), false;
    return *b;
  }
  std::vector<Filter> filters() {
    std::vector<Filter> out;
    const json::Value* v = find("filters");
    if (!v || v->is_null()) return out;
    if (!v->is_array()) return fail("filters", json::invalid_type(*v, "a sequence")), out;
    for (const json::Value& f : *v) {
      auto fields = json::Fields::of(f, "a filter");
      if (!fields) return fail("filters", fields.error()), out;
      Filter filter;
      if (const json::Value* n = fields->get("name")) {
        auto s = json::as_string(*n);
        if (!s) return fail("filters", s.error()), out;
        filter.name = *s;
      }
      const json::Value* e = fields->get("extensions");
      if (!e) return fail("filters", json::missing_field("extensions")), out;
      auto list = json::as_string_list(*e);
      if (!list) return fail("filters", list.error()), out;
      filter.extensions = std::move(*list);
      out.push_back(std::move(filter));
    }
    return out;
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  const json::Value* find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(key));
    return it == args_.end() ? nullptr : &*it;
  }
  std::string frame(std::string_view key, std::string_view detail) const {
    return fmt::format("invalid args `{}` for service `{}`: {}", key, service_, detail);
  }
  void fail(std::string_view key, const json::Error& e) {
    if (!error_) error_ = frame(key, e.message);
  }
  std::string_view service_;
  const json::Value& args_;
  std::optional<std::string> error_;
};

Json string_answer(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return {out};
}

// "pdf" matches "*.[pP][dD][fF]": GTK 3 patterns are case-sensitive.
std::string pattern_for(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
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
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return;
  if (std::filesystem::is_directory(resolved, ec)) {
    scope.admit_folder(resolved);
  } else {
    scope.admit_file(resolved);
  }
}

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

struct Pending {
  Bridge* bridge;
  Respond respond;
  bool multiple = false;
  bool save = false;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  Reply reply = commands::null_answer();
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths = chosen(GTK_FILE_CHOOSER(dialog));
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
  p->respond(std::move(reply));
  delete p;
  g_object_unref(dialog);
}

void open_dialog(Bridge& bridge, const json::Value& args, Respond respond, bool save) {
  Args a(save ? "save_dialog" : "open_dialog", args);
  auto title = a.text("title");
  bool directory = save ? false : a.flag("directory");
  bool multiple = save ? false : a.flag("multiple");
  auto filters = a.filters();
  auto default_path = a.text("defaultPath");
  if (a.error()) return respond(std::unexpected(*a.error()));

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
  if (default_path && !default_path->empty()) {
    std::filesystem::path p(*default_path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (save) {
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      } else if (std::filesystem::exists(p, ec)) {
        gtk_file_chooser_set_filename(chooser, p.c_str());
      }
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* pending = new Pending{&bridge, std::move(respond), multiple, save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// A modal message box; `done` gets whether it was confirmed.
GtkWidget* message_box(GtkWindow* parent, GtkMessageType type, bool ask, const char* title,
                       const char* message) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      ask ? GTK_MESSAGE_QUESTION : type, ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      message);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  return dialog;
}

void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* respond = static_cast<Respond*>(data);
  bool confirm = g_object_get_data(G_OBJECT(dialog), "parimonde-confirm") != nullptr;
  (*respond)(confirm ? Json{response == GTK_RESPONSE_OK ? "true" : "false"}
                     : commands::null_answer());
  delete respond;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void message_dialog(Bridge& bridge, const json::Value& args, Respond respond, bool confirm) {
  Args a(confirm ? "confirm_dialog" : "message_dialog", args);
  std::string message = a.required_text("message");
  auto title = a.text("title");
  auto kind = a.text("kind");
  if (a.error()) return respond(std::unexpected(*a.error()));
  GtkWidget* dialog = message_box(bridge.window(), message_type(kind), confirm,
                                  title ? title->c_str() : "Parimonde", message.c_str());
  if (confirm) g_object_set_data(G_OBJECT(dialog), "parimonde-confirm", GINT_TO_POINTER(1));
  g_signal_connect(dialog, "response", G_CALLBACK(on_box_response),
                   new Respond(std::move(respond)));
  gtk_widget_show(dialog);
}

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
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* box =
      message_box(GTK_WINDOW(window), GTK_MESSAGE_INFO, type == WEBKIT_SCRIPT_DIALOG_CONFIRM,
                  "Parimonde", webkit_script_dialog_get_message(dialog));
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(on_script_box_response), dialog);
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

void serve_service(Bridge& bridge, std::string_view name, const json::Value& args,
                   Respond respond) {
  if (name == "open_dialog") return open_dialog(bridge, args, std::move(respond), false);
  if (name == "save_dialog") return open_dialog(bridge, args, std::move(respond), true);
  if (name == "message_dialog") return message_dialog(bridge, args, std::move(respond), false);
  if (name == "confirm_dialog") return message_dialog(bridge, args, std::move(respond), true);
  if (name == "set_title") {
    Args a(name, args);
    std::string title = a.required_text("title");
    if (a.error()) return respond(std::unexpected(*a.error()));
    gtk_window_set_title(bridge.window(), title.c_str());
    return respond(commands::null_answer());
  }
  if (name == "start_dragging") {
    start_dragging(bridge);
    return respond(commands::null_answer());
  }
  respond(std::unexpected(fmt::format("Service {} not found", name)));
}

void use_native_script_dialogs(WebKitWebView* view, GtkWindow* window) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
}

}  // namespace parimonde::desktop::shell
