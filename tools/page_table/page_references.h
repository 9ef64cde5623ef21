#pragma once
// The local references of the export's pages: where each one leads from the addresses that a
// page is served at, and which of them the page server answers with no file of the export.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvi::page_table {

// What a page refers to, as written in its attributes (entities decoded).
struct PageReferences {
  std::optional<std::string> base;      // the first <base href>
  std::vector<std::string> references;  // in document order; each srcset candidate on its own
};

struct UnreachableReference {
  std::string page;       // its key, "/index.html"
  std::string served_at;  // the address it was resolved from, "/ko/login"
  std::string reference;  // as written, "./app.css"
  std::string resolved;   // the request path that it leads to, "/ko/app.css"
};

// The request path (no query, no fragment) that reference leads to from a page at the request
// path address, resolved as a browser does; nothing for a reference that leaves the pages'
// origin (a scheme, "//", data:, blob:), names only a fragment or is empty.
std::optional<std::string> resolve_reference(std::string_view address, std::string_view reference);

// The addresses of a srcset attribute's candidates, descriptors left out.
std::vector<std::string> srcset_addresses(std::string_view srcset);

// The keys of one export, looked up as the page server looks them up.
class ExportAddresses {
 public:
  // keys must outlive this object.
  ExportAddresses(const std::vector<std::string_view>& keys, std::string start_page);

  // The key that answers the request path, the root page being the last resort; nothing when
  // not even that exists.
  std::optional<std::string> page_at(std::string_view path) const;

  // Where the server answers with the page: its own address (its folder's for an index.html)
  // and the start page's when it is the page that answers that.
  std::vector<std::string> addresses_of(const std::string& page) const;

  // Each reference of the page that reaches no file, from the first address where it fails;
  // a reference that fails the same way from several addresses is named once.
  std::vector<UnreachableReference> unreachable(const std::string& page, const PageReferences& refs) const;

 private:
  bool reaches_file(std::string_view path) const;

  std::unordered_set<std::string_view> keys_;
  std::string start_page_;
};

}  // namespace korvi::page_table
