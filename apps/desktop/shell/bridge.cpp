#include "apps/desktop/shell/bridge.hpp"

#include <optional>

#include <fmt/core.h>

#include "apps/desktop/shell/main_thread.hpp"
#include "apps/desktop/shell/resources.hpp"
#include "apps/desktop/shell/services.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::shell {
namespace json = support::json;

namespace {

struct Message {
  std::uint64_t id = 0;
  std::string name;
  std::string args;  // the arguments' JSON text, read by the router
};

// A text property of a message, or none.
std::optional<std::string> text_property(JSCValue* message, const char* key) {
  JSCValue* v = jsc_value_object_get_property(message, key);
  std::optional<std::string> out;
  if (jsc_value_is_string(v)) {
    gchar* text = jsc_value_to_string(v);
    out = text;
    g_free(text);
  }
  g_object_unref(v);
  return out;
}

// {id, name, args} as the bridge script posts it; none when it is not that shape, and
// then there is no id to answer.
std::optional<Message> read_message(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return std::nullopt;
  JSCValue* id = jsc_value_object_get_property(value, "id");
  const bool numbered = jsc_value_is_number(id);
  const double n = numbered ? jsc_value_to_double(id) : -1;
  g_object_unref(id);
  if (!(n >= 1 && n <= 9007199254740991.0) ||
      n != static_cast<double>(static_cast<std::uint64_t>(n)))
    return std::nullopt;
  auto name = text_property(value, "name");
  auto args = text_property(value, "args");
  if (!name || !args) return std::nullopt;
  return Message{static_cast<std::uint64_t>(n), std::move(*name), std::move(*args)};
}

std::string json_string(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

// A refusal as the bridge script reads it: {"code": "not_found", "sentence": "…"}.
std::string refusal(const commands::Error& e) {
  return fmt::format(R"({{"code":{},"sentence":{}}})", json_string(support::code_name(e.code())),
                     json_string(e.sentence()));
}

// The page's strings are UTF-8, and text read from disk (a file name, a system message)
// need not be.
std::string valid_utf8(std::string text) {
  const auto size = static_cast<gssize>(text.size());
  if (g_utf8_validate(text.data(), size, nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), size);
  std::string out = valid;
  g_free(valid);
  return out;
}

// A string value over `text` itself, freed with the value: an answer of megabytes is
// neither copied nor checked again on its way to the web view.
GVariant* string_value(std::string text) {
  auto* held = new std::string(valid_utf8(std::move(text)));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, held->c_str(), held->size() + 1, TRUE,
      [](gpointer p) { delete static_cast<std::string*>(p); }, held);
}

Bridge::Arguments arguments(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : entries) g_variant_builder_add(&b, "{sv}", key, value);
  return Bridge::Arguments(g_variant_ref_sink(g_variant_builder_end(&b)), g_variant_unref);
}

// The call of the page's __answer: the answer or the refusal travels as JSON text, which
// the page parses.
Bridge::Answer answer_call(std::uint64_t id, commands::Reply reply) {
  const bool ok = reply.has_value();
  std::string text = ok ? std::move(reply->text) : refusal(reply.error());
  return {ok ? "window.__PARIMONDE__&&window.__PARIMONDE__.__answer(id,true,text)"
             : "window.__PARIMONDE__&&window.__PARIMONDE__.__answer(id,false,text)",
          arguments({{"id", g_variant_new_double(static_cast<double>(id))},
                     {"text", string_value(std::move(text))}})};
}

}  // namespace

Bridge::Bridge(WebKitWebView* view, GtkWindow* window, AssetScope& scope,
               std::string_view media_base)
    : view_(view), window_(window), scope_(scope), services_(window_services(this), {}, *this) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, "script-message-received::command", G_CALLBACK(on_command), this);
  g_signal_connect(manager, "script-message-received::shell", G_CALLBACK(on_service), this);
  webkit_user_content_manager_register_script_message_handler(manager, "command");
  webkit_user_content_manager_register_script_message_handler(manager, "shell");
  std::string script = bridge_script();
  // The script holds one marker where the media players' address goes.
  constexpr std::string_view kMarker = "\"%MEDIA_BASE%\"";
  if (auto at = script.find(kMarker); at != std::string::npos)
    script.replace(at, kMarker.size(), json_string(media_base));
  WebKitUserScript* user =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user);
  webkit_user_script_unref(user);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), this);
}

void Bridge::on_command(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  auto m = read_message(message);
  if (!m) return;  // nothing the bridge script sends: there is no id to answer
  const std::uint64_t id = m->id, page = bridge->page_;
  if (!bridge->router_) {
    bridge->answer(page, answer_call(id, std::unexpected(commands::Error(
                                                  support::Code::NotFound,
                                                  commands::not_found(m->name)))));
    return;
  }
  // Arguments the reader refuses are answered with its sentence. The answer is made
  // ready on the thread that worked it out, so the window's thread only hands it on.
  bridge->router_->dispatch_text(m->name, m->args, [bridge, page, id](commands::Reply reply) {
    on_main_thread([bridge, page, call = answer_call(id, std::move(reply))] {
      bridge->answer(page, call);
    });
  });
}

void Bridge::on_service(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  auto m = read_message(message);
  if (!m) return;
  const std::uint64_t id = m->id, page = bridge->page_;
  bridge->services_.dispatch_text(m->name, m->args, [bridge, page, id](commands::Reply reply) {
    bridge->answer(page, answer_call(id, std::move(reply)));
  });
}

void Bridge::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  if (event == WEBKIT_LOAD_STARTED) bridge->loaded_ = false;
  if (event == WEBKIT_LOAD_COMMITTED) ++bridge->page_;
  if (event != WEBKIT_LOAD_FINISHED) return;
  bridge->loaded_ = true;
  while (!bridge->waiting_.empty()) {
    auto [name, payload] = std::move(bridge->waiting_.front());
    bridge->waiting_.pop_front();
    bridge->deliver(name, std::move(payload));
  }
}

bool Bridge::emit(std::string_view event, std::string payload) {
  // The payload is spliced into a script: only a JSON text may go there.
  if (!json::parse(payload)) return false;
  on_main_thread([this, name = std::string(event), payload = std::move(payload)]() mutable {
    if (loaded_) {
      deliver(name, std::move(payload));
    } else {
      waiting_.emplace_back(std::move(name), std::move(payload));
    }
  });
  return true;
}

void Bridge::answer(std::uint64_t page, const Answer& call) {
  // A page that has since been replaced numbers its calls afresh: the id may now be one
  // of the new page's own calls.
  if (page != page_) return;
  call_page(call.body, call.args);
}

void Bridge::deliver(std::string_view event, std::string payload) {
  call_page("window.__PARIMONDE__&&window.__PARIMONDE__.__event(event,text)",
            arguments({{"event", g_variant_new_string(valid_utf8(std::string(event)).c_str())},
                       {"text", string_value(std::move(payload))}}));
}

void Bridge::call_page(const char* body, const Arguments& args) {
  // The text arrives as a string the page parses as JSON: spliced into a script, it would
  // be read as script source, many times slower for an answer of megabytes.
  webkit_web_view_call_async_javascript_function(view_, body, -1, args.get(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace parimonde::desktop::shell
