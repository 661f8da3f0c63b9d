/*
 * Claims drags of files that come from outside the web view and reports them to the page as
 * events. Four signal handlers share one Drag record per view: motion claims the drag, leave gives
 * it up, drop asks the source for its data, and the arrival of that data admits the files and
 * emits their paths. A drag that from_outside rejects falls through to the web view's own
 * handling.
 */
#include "apps/desktop/shell/drops.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "apps/desktop/shell/bridge.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::shell {
namespace {

struct Drag {
  Bridge* bridge;
  bool entered = false;    // an outside drag is over the window
  bool requested = false;  // its data was asked for by a drop
};

// The source widget is null for a drag from another application and the view itself for one begun
// in the page. Without a URI list, as with dragged text, the drag stays with the web view.
bool from_outside(GtkWidget* view, GdkDragContext* context) {
  GtkWidget* source = gtk_drag_get_source_widget(context);
  if (source == view) return false;
  GdkAtom uris = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uris) return true;
  return false;
}

std::string payload(const char* type, const std::vector<std::string>& paths) {
  support::json::Writer w;
  w.begin_object().key("type").string(type).key("paths").begin_array();
  for (const std::string& p : paths) w.string(p);
  w.end_array().end_object();
  return w.take();
}

void send(Drag& drag, const char* type) { drag.bridge->emit("drag_drop", payload(type, {})); }

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                   gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  if (!from_outside(view, context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // Motion repeats as the pointer moves; the flag keeps it to one "enter" per drag.
  if (!drag.entered) {
    drag.entered = true;
    send(drag, "enter");
  }
  return TRUE;
}

void on_leave(GtkWidget* view, GdkDragContext*, guint, gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  if (!drag.entered) return;
  // GTK sends a leave before every drop; the drop itself ends the drag.
  g_signal_stop_emission_by_name(view, "drag-leave");
  if (drag.requested) return;
  drag.entered = false;
  send(drag, "leave");
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  if (!from_outside(view, context)) return FALSE;
  drag.requested = true;
  gtk_drag_get_data(view, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  // Data that on_drop did not ask for is left to the web view's own handler.
  if (!drag.requested) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  drag.requested = false;
  drag.entered = false;
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  // The files are admitted before the page hears of them, since it may load them at once.
  std::string drop = take_drop(uris, drag.bridge->scope());
  // FALSE tells the source not to delete the dragged files.
  gtk_drag_finish(context, TRUE, FALSE, time);
  drag.bridge->emit("drag_drop", std::move(drop));
}

}  // namespace

std::string take_drop(const std::vector<std::string>& uris, AssetScope& scope) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) continue;  // not a local file
    paths.emplace_back(path);
    g_free(path);
    std::error_code ec;
    // Links are resolved because answer_file tests the real path of the opened file; the page
    // still gets the path as dropped. One that does not exist stays in the list but is not
    // admitted.
    auto resolved = std::filesystem::canonical(paths.back(), ec);
    if (ec) continue;
    if (std::filesystem::is_directory(resolved, ec)) {
      scope.admit_folder(resolved);
    } else {
      scope.admit_file(resolved);
    }
  }
  return payload("drop", paths);
}

void deliver_drops(Bridge& bridge) {
  GtkWidget* view = GTK_WIDGET(bridge.view());
  auto* drag = new Drag{&bridge};  // lives as long as the view
  // Call this once per view: setting the key again would free the record that the first handlers
  // still use.
  g_object_set_data_full(G_OBJECT(view), "parimonde-drag", drag,
                         [](gpointer d) { delete static_cast<Drag*>(d); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), drag);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), drag);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drag);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), drag);
}

}  // namespace parimonde::desktop::shell
