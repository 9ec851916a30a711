// qv-bare-shell: the reference of the window benchmark, the least a GTK 3 + WebKitGTK program
// does to show a page: one window of the launcher's size holding a web view with WebKit's
// default settings, showing one line of text in the launcher's colours.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bare</title></head>"
    "<body style=\"margin:28px;background:#14161c;color:#e8e9ee;font:600 36px sans-serif\">"
    "Quorvale Launcher</body></html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "Bare Shell");
  gtk_window_set_default_size(GTK_WINDOW(window), 820, 720);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
