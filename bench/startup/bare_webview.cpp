// A bare WebKitGTK window showing one local page: the yardstick of
// start_screen.py. It does what any such program must do and nothing more.
//
//     bench_bare_webview PAGE.html [WIDTH HEIGHT]
//
// With BENCH_BARE_NO_COMPOSITING set it paints the page without composited
// layers, as the desktop program does on a machine without a GPU (the
// peers bench times it so, beside WEBKIT_SKIA_ENABLE_CPU_RENDERING=1).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc < 2) return 2;
  const int width = argc >= 4 ? std::atoi(argv[2]) : 1400;
  const int height = argc >= 4 ? std::atoi(argv[3]) : 900;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  if (std::getenv("BENCH_BARE_NO_COMPOSITING"))
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (!uri) return 2;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
