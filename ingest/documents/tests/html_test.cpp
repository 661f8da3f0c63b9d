/*
 * Runs from_html over small pieces of markup and compares the whole text that comes back, first
 * for tags and then for character references. The order of these two steps matters: references are
 * resolved once the tags are gone, so an escaped tag survives as text. The last test asks
 * html_heading_depth alone which tag names are headings.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingest/documents/html.hpp"

namespace parimonde::ingest {
namespace {

TEST(Html, TagsBecomeLinesHeadingsAndCells) {
  struct Case {
    std::string_view html;
    std::string_view text;
  };
  // A "<" opens a tag whatever follows it, and the next ">" ends it, even inside a comment: "a < b
  // then c > d" loses all from "<" to ">". A tag never closed takes the rest with it. Script and
  // style go with their contents up to the end tag, and "/>" does not end them early.
  const Case cases[] = {
      {"<h2 class=x>Title</h2>Body", "## Title\n\nBody\n"},
      {"<P>One</P><p>Two", "One\n\nTwo\n"},
      {"<H1>Big</H1><h6>Small</h6><h7>Not</h7>", "# Big\n\n###### Small\n\nNot\n"},
      {"<ul><li>a</li><li>b</li></ul>", "a\n\nb\n"},
      {"<table><tr><td>A</td><td>B</td></tr></table>", "A\tB\n"},
      {"<tr><td></td><td>B</td></tr>", "B\n"},
      {"<tr>\n<td>A</td>\n<td>B</td>\n</tr>", "A\n\tB\n"},
      {"<tr><th> </th><th>B</th></tr>", " B\n"},
      {"line one\nline two<br>three", "line one\nline two\n\nthree\n"},
      {"a<script>if (a<b) x = '</p>';</SCRIPT>b", "ab\n"},
      {"a<style>p{}<b>x</b></style >b", "ab\n"},
      {"a<script src=x />hidden</script>b", "ab\n"},
      {"if a < b then c > d", "if a  d\n"},
      {"x<!-- a > b -->y", "x b -->y\n"},
      {"<head><title>Name</title></head><body>Text</body>", "NameText\n"},
      {"open <b", "open\n"},
      {"< p>x", "x\n"},
      {"<!DOCTYPE html><?php x ?><html>t</html>", "t\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(from_html(c.html), c.text) << c.html;
}

TEST(Html, FixedReferencesResolvedAfterTags) {
  struct Case {
    std::string_view html;
    std::string_view text;
  };
  // Each reference is resolved once, so "&amp;lt;" gives "&lt;" and not "<". Names need their
  // exact case and the semicolon. Numbers that are no character, such as 0, a surrogate or 1114112
  // (one past U+10FFFF), stay as written.
  const Case cases[] = {
      {"&lt;p&gt; stays", "<p> stays\n"},
      {"a&nbsp;b&amp;c&quot;&apos;", "a b&c\"'\n"},
      {"&euro;&pound;&yen;&cent;&copy;&reg;&trade;&deg;&times;&middot;",
       "\u20AC\u00A3\u00A5\u00A2\u00A9\u00AE\u2122\u00B0\u00D7\u00B7\n"},
      {"&mdash;&ndash;&hellip;&bull;&laquo;&raquo;&lsquo;&rsquo;&ldquo;&rdquo;",
       "\u2014\u2013\u2026\u2022\u00AB\u00BB\u2018\u2019\u201C\u201D\n"},
      {"&#65;&#x41;&#X41;&#+65;&#x+41;", "AAAAA\n"},
      {"&AMP; &nbsp &#0; &#xD800; &#; &#x; &#1114112; &unknown;",
       "&AMP; &nbsp &#0; &#xD800; &#; &#x; &#1114112; &unknown;\n"},
      {"&#128512;", "\U0001F600\n"},
      {"a&b&amp;", "a&b&\n"},
      {"&amp;lt;", "&lt;\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(from_html(c.html), c.text) << c.html;
  // A name longer than 32 bytes is never looked up.
  const std::string long_name = "&" + std::string(33, 'a') + ";";
  EXPECT_EQ(from_html(long_name), long_name + "\n");
}

TEST(Html, HeadingDepth) {
  EXPECT_EQ(html_heading_depth("h1"), 1u);
  EXPECT_EQ(html_heading_depth(" h6 class=x"), 6u);
  EXPECT_EQ(html_heading_depth("h3>"), 3u);
  // "h10" must fail although it starts like "h1": the digit has to end the name.
  for (std::string_view no : {"h0", "h7", "h10", "hr", "header", "", "h"}) {
    EXPECT_EQ(html_heading_depth(no), std::nullopt) << no;
  }
}

}  // namespace
}  // namespace parimonde::ingest
