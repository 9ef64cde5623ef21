#pragma once
// The words that the page-table builder leaves in the stored pages and the page server
// replaces with a fresh nonce on every response. They must never occur in a page otherwise;
// the builder refuses a page that already contains one.
namespace korvi {

inline constexpr const char* kScriptNoncePlaceholder = "korvi-script-nonce-7f3c1d9a";
inline constexpr const char* kStyleNoncePlaceholder = "korvi-style-nonce-2b8e64f0";

}  // namespace korvi
