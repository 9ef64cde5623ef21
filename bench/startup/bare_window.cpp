// The baseline of the start-up benchmark: a GTK window with a WebKitGTK web view that loads
// one page (the file given) from a custom scheme, with no plugins, scripts or page table.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Bytes of the page file, read once in main and served for every request of the scheme.
std::string g_page;

// Answers every bare request with the whole of g_page as HTML, whatever the path, giving the
// length up front; this function's references are dropped once the response is handed over.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  GBytes* bytes = g_bytes_new(g_page.data(), g_page.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_page.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reports each finished load and flushes, since stdout into a pipe is block-buffered and a reader
// would otherwise not see the line in time.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("[test] load finished: %s\n", webkit_web_view_get_uri(view));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_window PAGE.html\n");
    return 2;
  }
  // A missing or unreadable file leaves g_page empty, and the empty page is then served.
  std::ifstream in(argv[1], std::ios::binary);
  g_page.assign(std::istreambuf_iterator<char>(in), {});
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare_window: cannot open the display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  // The view is created with the context that holds the scheme, so its loads go through
  // on_request.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "bare://localhost/ko/login");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
