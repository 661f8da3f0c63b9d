// Which of a decision's candidate names a passage speaks about.
//
// A name is known by its key, the English Snowball stem of its first word that stems to
// more than two bytes and is not a stop word; a name without such a word is never
// answered. The passage is cut into sentences (after ".", "!" or "?" followed by white
// space or the end), sentences into words (Unicode word boundaries, segments holding a
// letter or digit; two number words joined by one "-" make one word), and words into
// clauses at clause words ("and", "but", ...) and after a comma, colon, semicolon, em dash
// or parenthesis. A clause mentions a name when one of its words stems to the key, unless
// one of the two words just before it is a contrast word ("than", "vs", "unlike", ...).
// Pure and deterministic; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parimonde::interpret::read {

struct Token {
  std::string word;            // as written; two merged number words joined by "-"
  std::string stem;            // of the lower-cased word; the merged text itself for merged numbers
  bool follows_break = false;  // a , : ; — ( or ) since the previous token
  bool operator==(const Token&) const = default;
};

struct Sentence {
  std::vector<Token> tokens;
  bool operator==(const Sentence&) const = default;
};

// The positions in `names` of the names `text` is about, each once, ascending.
std::vector<std::size_t> about(std::string_view text, std::span<const std::string> names);

// Tokens `from` (inclusive) to `to` (exclusive) of `sentence`; from < to <= its size.
Sentence part(const Sentence& sentence, std::size_t from, std::size_t to);

// The English Snowball (Porter2) stem of an already lower-cased word.
std::string stem(std::string_view lowered);

}  // namespace parimonde::interpret::read
