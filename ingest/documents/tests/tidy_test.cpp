#include <gtest/gtest.h>

#include "ingest/documents/tidy.hpp"

namespace parimonde::ingest {
namespace {

TEST(Tidy, Table) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", "\n"},
      {" \t\n\r\n  \n", "\n"},
      {"one\r\n\r\n\r\n\r\ntwo", "one\n\ntwo\n"},
      {"  indented  \n", "  indented\n"},
      {"a\nb\n", "a\nb\n"},
      {"a\n\n\n", "a\n"},
      {"\n\na", "a\n"},
      {"a\n\xC2\xA0\nb", "a\n\nb\n"},  // a no-break space alone is blank
      {"a\rb\n", "a\rb\n"},            // a lone CR inside a line stays
      {"a \r\n", "a\n"},               // ... but goes with trailing white space
      {"a\r\r\nb", "a\nb\n"},
      {"page\n\f\nnext", "page\n\nnext\n"},    // a form feed alone is blank
      {"x\xE3\x80\x80\n", "x\n"},              // U+3000
      {"x\xE2\x80\x8B\n", "x\xE2\x80\x8B\n"},  // U+200B is not white space
      {"# Heading\nbody", "# Heading\nbody\n"},
      {"bad\xFF \n", "bad\xFF\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace parimonde::ingest
