/*
 * Builds the top-level window around the web view and fits it to the monitor. create_main_window
 * gives it provisional sizes from the configuration and ties its destruction, by whichever road,
 * to the end of the GTK main loop. fit_and_show comes afterwards: it replaces those sizes with
 * ones worked out from the monitor's work area, centres the window and presents it.
 */
#include "apps/desktop/shell/main_window.hpp"

#include <cmath>
#include <string>

#include "apps/desktop/core/config.hpp"
#include "apps/desktop/core/window_size.hpp"

namespace parimonde::desktop::shell {
namespace {

void set_minimum(GtkWindow* window, Size minimum) {
  GdkGeometry hints{};
  // Hints are whole pixels, so 639.6 becomes 640 where a plain cast would give 639.
  hints.min_width = static_cast<gint>(std::lround(minimum.width));
  hints.min_height = static_cast<gint>(std::lround(minimum.height));
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!display) return nullptr;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk)
    if (GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk)) return m;
  // This can be null when no monitor is marked as primary; fit_and_show then presents the window
  // with the sizes it was created with.
  return gdk_display_get_primary_monitor(display);
}

gboolean close_window(GtkAccelGroup*, GObject* window, guint, GdkModifierType) {
  gtk_window_close(GTK_WINDOW(window));
  return TRUE;
}

// Ctrl+Q and Ctrl+W, as in every GNOME application: with one window both close it, by the
// road the title bar's close button takes.
void add_close_keys(GtkWindow* window) {
  GtkAccelGroup* keys = gtk_accel_group_new();
  for (guint key : {GDK_KEY_q, GDK_KEY_w})
    gtk_accel_group_connect(keys, key, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(close_window), nullptr, nullptr));
  gtk_window_add_accel_group(window, keys);
  // The window holds its own reference to the group, so ours is given up.
  g_object_unref(keys);
}

}  // namespace

GtkWindow* create_main_window(WebKitWebView* view) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  std::string title(config::kWindowTitle);
  gtk_window_set_title(window, title.c_str());
  gtk_widget_set_name(GTK_WIDGET(window), std::string(config::kWindowLabel).c_str());
  gtk_window_set_default_size(window, static_cast<gint>(config::kWindowWidth),
                              static_cast<gint>(config::kWindowHeight));
  set_minimum(window, {config::kWindowMinWidth, config::kWindowMinHeight});
  gtk_window_set_resizable(window, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The page (or an automation session) asking to close its view closes the window.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  add_close_keys(window);
  return window;
}

void fit_and_show(GtkWindow* window) {
  // Realizing creates the GDK window before anything is shown; monitor_of needs it to find the
  // monitor the window is on.
  gtk_widget_realize(GTK_WIDGET(window));
  if (GdkMonitor* monitor = monitor_of(window)) {
    // GTK 3 reports the work area in logical pixels already.
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    WindowSizing sizing =
        size_for_work_area({static_cast<double>(area.width), static_cast<double>(area.height)});
    // The new minimum goes in before the resize, because GTK would hold a smaller size to the old
    // one.
    set_minimum(window, sizing.minimum);
    gint w = static_cast<gint>(std::lround(sizing.size.width));
    gint h = static_cast<gint>(std::lround(sizing.size.height));
    gtk_window_set_default_size(window, w, h);
    gtk_window_resize(window, w, h);
    // The area's own origin is added so that panels and other monitors are respected: a 1280x800
    // window in an area of 1920x1053 at (0, 27) lands at (320, 153).
    gtk_window_move(window, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  }
  gtk_window_present(window);
}

}  // namespace parimonde::desktop::shell
