// table_dump [KEY]: the keys of the embedded page table, one per line, or the bytes of KEY
// (exit code 1 when it is absent).
#include <cstdio>

#include "main/pages/page_table.h"

int main(int argc, char** argv) {
  const korvi::PageTable& table = korvi::embedded_page_table();
  if (argc < 2) {
    for (const auto& asset : table.assets) std::printf("%.*s\n", static_cast<int>(asset.key.size()), asset.key.data());
    return 0;
  }
  const auto bytes = korvi::lookup_asset(table, argv[1]);
  if (!bytes) return 1;
  std::fwrite(bytes->data(), 1, bytes->size(), stdout);
  return 0;
}
