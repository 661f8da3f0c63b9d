#include "apps/desktop/shell/main_thread.hpp"

#include <glib.h>

namespace parimonde::desktop::shell {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void on_main_thread(std::function<void()> work) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    work();
    return;
  }
  // Not g_main_context_invoke: while no loop holds the context (before the loop starts)
  // it would run the work right here, on the calling worker.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), drop);
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace parimonde::desktop::shell
