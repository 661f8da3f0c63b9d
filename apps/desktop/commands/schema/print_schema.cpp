// Writes the shipped command table's schema to the file named by its one argument, for
// the page's build to generate its client from.
#include <cstdio>
#include <fstream>

#include "apps/desktop/commands/table.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCHEMA.json\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << parimonde::desktop::commands::shipped_table().schema() << '\n';
  out.close();
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
