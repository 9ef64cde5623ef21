// icon_rgba PNG OUT.cpp: writes the icon, scaled to 32 x 32, as 4096 bytes of RGBA (rows top
// to bottom) in a C++ source that defines korvi_default_icon_rgba and korvi_default_icon_size.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_rgba ICON.png OUT.cpp\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file_at_scale(argv[1], 32, 32, FALSE, &error);
  if (!loaded) {
    std::fprintf(stderr, "icon_rgba: cannot read %s: %s\n", argv[1], error->message);
    return 1;
  }
  GdkPixbuf* icon = gdk_pixbuf_get_has_alpha(loaded) ? g_object_ref(loaded) : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  const int stride = gdk_pixbuf_get_rowstride(icon);
  const guchar* pixels = gdk_pixbuf_read_pixels(icon);
  std::ofstream out(argv[2]);
  out << "// Generated from " << argv[1] << "; do not edit.\n"
      << "extern const unsigned char korvi_default_icon_rgba[];\n"
      << "extern const unsigned int korvi_default_icon_size;\n"
      << "const unsigned int korvi_default_icon_size = 4096;\n"
      << "const unsigned char korvi_default_icon_rgba[4096] = {";
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32 * 4; ++x) out << (x % 16 == 0 ? "\n" : "") << int(pixels[y * stride + x]) << ",";
  }
  out << "\n};\n";
  g_object_unref(icon);
  g_object_unref(loaded);
  return out ? 0 : 1;
}
