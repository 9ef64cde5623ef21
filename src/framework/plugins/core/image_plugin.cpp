// The image plugin: images the pages hand to the host (window icons and the like), held as
// resources of the page: RGBA pixels with their size.
#include <fstream>
#include <iterator>

#include "framework/app.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/core/core_plugins.h"
#include "framework/plugins/core/native_window.h"

namespace korvi {
namespace {

// Holds a decoded image in the page's resource table; a lookup through table.get<ImageResource>
// that finds none gives the "is not an image" error.
class ImageResource : public Resource {
 public:
  explicit ImageResource(DecodedImage image) : image(std::move(image)) {}
  DecodedImage image;
};

class ImagePlugin : public Plugin {
 public:
  std::string name() const override { return "image"; }

  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    const Json& args = command_args(request);
    // Resources are looked up in the table for the calling view's label, so each page uses its own
    // ids.
    ResourceTable& table = app.resources(request.webview_label);
    // add stores the image and answers with its new resource id.
    auto add = [&](DecodedImage image) { return InvokeResponse::success(table.add(std::make_shared<ImageResource>(std::move(image)))); };
    // Reads rid and throws when no image resource is stored under it; rgba and size both use it.
    auto image = [&] {
      auto found = table.get<ImageResource>(rid_arg(args));
      if (!found) throw ArgumentError("resource id " + std::to_string(rid_arg(args)) + " is not an image");
      return found;
    };
    if (command == "new") {
      answer_with(request, [&] {
        DecodedImage img;
        img.rgba = args.contains("rgba") ? bytes_from_json(args["rgba"], "rgba") : Bytes{};
        std::int64_t w = int_arg(args, "width"), h = int_arg(args, "height");
        // Each side must be 1 to 16384 and the data exactly w*h*4 bytes, so a 2x3 image needs 24
        // bytes; the cap keeps w*h*4 at most 2^30, well within int64.
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || img.rgba.size() != static_cast<std::size_t>(w * h * 4)) {
          throw ArgumentError("the image's RGBA data does not match its width and height");
        }
        img.width = static_cast<std::uint32_t>(w);
        img.height = static_cast<std::uint32_t>(h);
        return add(std::move(img));
      });
      return true;
    }
    if (command == "from_bytes" || command == "from_path") {
      answer_with(request, [&] {
        Bytes file;
        if (command == "from_bytes") {
          // The bytes come from the bytes argument when it is given, and otherwise from the
          // request body, raw or as a JSON list.
          file = args.contains("bytes") ? bytes_from_json(args["bytes"], "bytes") : body_bytes(request);
        } else {
          std::string path = string_arg(args, "path");
          std::ifstream in(path, std::ios::binary);
          if (!in) throw ArgumentError("failed to read the image " + path);
          // Reads the whole file as bytes; decoding errors are reported separately with the
          // decoder's message.
          file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::string error;
        auto decoded = decode_image(file, error);
        if (!decoded) throw ArgumentError("failed to decode the image: " + error);
        return add(std::move(*decoded));
      });
      return true;
    }
    if (command == "rgba") {
      // The pixels go back as a raw body rather than as a JSON list of numbers.
      answer_with(request, [&] { return InvokeResponse::raw(image()->image.rgba); });
      return true;
    }
    if (command == "size") {
      answer_with(request, [&] {
        auto img = image();
        return InvokeResponse::success({{"width", img->image.width}, {"height", img->image.height}});
      });
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_image_plugin() { return std::make_unique<ImagePlugin>(); }

}  // namespace korvi
