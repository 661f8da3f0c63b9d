/*
 * Finds the names a passage mentions by comparing stems clause by clause. about() reduces the
 * names to keys, then passes the text through sentences(), tokens_of() and clauses_of() and asks
 * mentions() about each clause. Names and text share the same word cutting, lower-casing and
 * stemming, which is what lets "Gardens" meet "gardening"; a change to one side alone would stop
 * them matching. Sentences are views into the caller's text, while tokens own their strings.
 */
#include "interpret/read.hpp"

#include <libstemmer.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "support/case_mapping.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::interpret::read {
namespace {

using Words = std::unordered_set<std::string_view>;

// key_of() looks up stems here, not words as written, so an entry that stemming changes does not
// filter its own word: "any" becomes "ani" and can serve as a key.
const Words& stop_words() {
  static const Words words{
      "a",          "an",         "the",       "this",      "that",      "these",     "those",
      "all",        "any",        "both",      "each",      "either",    "every",     "few",
      "many",       "more",       "most",      "much",      "neither",   "no",        "other",
      "same",       "several",    "some",      "such",      "enough",    "half",      "least",
      "less",       "own",        "i",         "you",       "he",        "she",       "it",
      "we",         "they",       "me",        "him",       "her",       "us",        "them",
      "my",         "your",       "his",       "our",       "their",     "its",       "mine",
      "yours",      "theirs",     "who",       "whom",      "whose",     "what",      "which",
      "anything",   "everything", "nothing",   "something", "anybody",   "everybody", "nobody",
      "somebody",   "anyone",     "everyone",  "one",       "ones",      "whoever",   "whatever",
      "whichever",  "whenever",   "wherever",  "whomever",  "about",     "above",     "across",
      "after",      "against",    "along",     "among",     "around",    "at",        "away",
      "back",       "before",     "behind",    "below",     "beneath",   "beside",    "between",
      "beyond",     "by",         "down",      "during",    "except",    "for",       "from",
      "in",         "inside",     "into",      "near",      "of",        "off",       "on",
      "onto",       "out",        "outside",   "over",      "past",      "since",     "through",
      "throughout", "to",         "toward",    "towards",   "under",     "until",     "up",
      "upon",       "via",        "with",      "within",    "without",   "and",       "but",
      "or",         "nor",        "yet",       "so",        "because",   "although",  "though",
      "while",      "whereas",    "if",        "unless",    "whether",   "than",      "then",
      "when",       "where",      "why",       "how",       "as",        "am",        "is",
      "are",        "was",        "were",      "be",        "been",      "being",     "have",
      "has",        "had",        "having",    "do",        "does",      "did",       "doing",
      "will",       "would",      "shall",     "should",    "can",       "could",     "may",
      "might",      "must",       "get",       "gets",      "got",       "make",      "makes",
      "made",       "give",       "gives",     "given",     "go",        "goes",      "going",
      "gone",       "come",       "comes",     "coming",    "take",      "takes",     "taken",
      "put",        "very",       "quite",     "rather",    "really",    "just",      "only",
      "even",       "still",      "already",   "again",     "also",      "too",       "not",
      "never",      "always",     "often",     "sometimes", "usually",   "here",      "there",
      "now",        "later",      "earlier",   "first",     "last",      "next",      "once",
      "twice",      "instead",    "otherwise", "however",   "therefore", "thus",      "well",
      "far",        "long",       "short",     "new",       "old"};
  return words;
}

const Words& clause_words() {
  static const Words words{"or",     "and",    "but",     "yet",     "plu",     "plus",    "while",
                           "whilst", "though", "whereas", "however", "besides", "although"};
  return words;
}

// Stems such as "compar" stand beside whole words because contrast() looks up both forms.
// "compared" is found either way, and other forms with the same stem need no entry of their own.
const Words& contrast_words() {
  static const Words words{"vs",     "than",   "unlik",   "unlike",  "versus",
                           "beside", "compar", "against", "compared"};
  return words;
}

const Words& number_words() {
  static const Words words{"one",      "two",      "three",   "four",    "five",      "six",
                           "seven",    "eight",    "nine",    "ten",     "eleven",    "twelve",
                           "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
                           "nineteen", "twenty",   "thirty",  "forty",   "fifty",     "sixty",
                           "seventy",  "eighty",   "ninety",  "hundred", "thousand",  "dozen"};
  return words;
}

// Besides letters this takes the three Unicode number categories, so a segment such as "5" or "½"
// counts as a word.
bool alphanumeric(UChar32 c) {
  if (u_isUAlphabetic(c)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The [start, end) byte ranges of the words of `text`, in order.
std::vector<std::pair<std::size_t, std::size_t>> word_ranges(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  // Handing ICU the text as a UTF-8 UText makes the iterator report byte offsets, so the ranges
  // can cut `text` directly. If ICU fails, the list comes back empty: a name then has no key and a
  // sentence no tokens.
  std::unique_ptr<UText, decltype(&utext_close)> ut(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status),
      &utext_close);
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return out;
  words->setText(ut.get(), status);
  if (U_FAILURE(status)) return out;
  std::int32_t start = words->first();
  for (std::int32_t end = words->next(); end != icu::BreakIterator::DONE;
       start = end, end = words->next()) {
    const auto a = static_cast<std::size_t>(start), b = static_cast<std::size_t>(end);
    // The iterator also reports the spaces and punctuation between words as segments. One letter
    // or number anywhere in a segment is enough to keep it, and the break prevents adding it
    // twice.
    for (std::size_t i = a; i < b;) {
      const support::Utf8Char c = support::decode_utf8(text, i);
      if (alphanumeric(static_cast<UChar32>(c.code_point))) {
        out.emplace_back(a, b);
        break;
      }
      i += c.size;
    }
  }
  return out;
}

// The sentences of `text`, trimmed, empty ones dropped.
std::vector<std::string_view> sentences(std::string_view text) {
  std::vector<std::string_view> out;
  auto keep = [&](std::string_view s) {
    s = support::trim_white(s);
    if (!s.empty()) out.push_back(s);
  };
  std::size_t from = 0;
  // `i` is already past the mark when the next character is examined, so the mark stays with its
  // sentence. In "3.5 units. Next" the first point is followed by "5" and does not cut, while the
  // second is followed by a space and does. Text left after the last cut is a sentence too.
  for (std::size_t i = 0; i < text.size();) {
    const support::Utf8Char ch = support::decode_utf8(text, i);
    i += ch.size;
    if (ch.code_point != U'.' && ch.code_point != U'!' && ch.code_point != U'?') continue;
    const bool ends =
        i == text.size() || support::white_space(support::decode_utf8(text, i).code_point);
    if (ends) {
      keep(text.substr(from, i - from));
      from = i;
    }
  }
  keep(text.substr(from));
  return out;
}

// The em dash is searched for as a whole string because find_first_of would compare its three
// UTF-8 bytes one at a time and match parts of other characters.
bool has_break(std::string_view gap) {
  return gap.find_first_of(",:;()") != std::string_view::npos ||
         gap.find("\xE2\x80\x94") != std::string_view::npos;
}

Sentence tokens_of(std::string_view sentence) {
  Sentence out;
  std::size_t last_end = 0;
  for (const auto& [start, end] : word_ranges(sentence)) {
    const std::string_view word = sentence.substr(start, end - start);
    const std::string_view gap = sentence.substr(last_end, start - last_end);
    // The merged token takes its own text as its stem, so the key "five" does not match
    // "Twenty-five". It is no number word itself, which stops a chain: "one-hundred-twenty" gives
    // "one-hundred" and then "twenty", and the latter can still match a key.
    if (!out.tokens.empty() && gap == "-" &&
        number_words().contains(support::lower(out.tokens.back().word)) &&
        number_words().contains(support::lower(word))) {
      Token& previous = out.tokens.back();
      previous.word += "-";
      previous.word += word;
      previous.stem = previous.word;
    } else {
      out.tokens.push_back({std::string(word), stem(support::lower(word)), has_break(gap)});
    }
    last_end = end;
  }
  return out;
}

// By the lower-cased word as well as by the stem: "however", "whereas" and "besides" stem
// to howev, wherea and besid. The list itself is never stemmed, which would make "beside"
// a clause word and cost it its contrast.
bool clause_word(const Token& t) {
  return clause_words().contains(t.stem) || clause_words().contains(support::lower(t.word));
}

// `s` is where the open clause starts. A clause word that closes a clause is left out of both
// sides, while a token after a break opens the next clause itself. The test i > s keeps clauses
// from being empty, as part() requires, and leaves a clause word standing first as an ordinary
// token. "Alder, and plus more" gives "Alder" and "plus more": "and" is dropped, then "plus"
// stands at `s` and stays.
std::vector<Sentence> clauses_of(const Sentence& sentence) {
  std::vector<Sentence> out;
  const auto& tokens = sentence.tokens;
  std::size_t s = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (clause_word(tokens[i]) && i > s) {
      out.push_back(part(sentence, s, i));
      s = i + 1;
    } else if (tokens[i].follows_break && i > s) {
      out.push_back(part(sentence, s, i));
      s = i;
    }
  }
  if (s < tokens.size()) out.push_back(part(sentence, s, tokens.size()));
  return out;
}

bool contrast(const Token& t) {
  return contrast_words().contains(support::lower(t.word)) || contrast_words().contains(t.stem);
}

// Looking back stops at the start of the clause, so a contrast word in an earlier clause cancels
// nothing. In "bigger than the Station flat" the word "than" stands two before "Station" and
// cancels it. A cancelled match does not end the search, since a later one in the same clause may
// count.
bool mentions(const Sentence& clause, std::string_view key) {
  const auto& tokens = clause.tokens;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].stem != key) continue;
    const bool cancelled =
        (i >= 1 && contrast(tokens[i - 1])) || (i >= 2 && contrast(tokens[i - 2]));
    if (!cancelled) return true;
  }
  return false;
}

// The length is in bytes and is taken after stemming. "North Lodge" gives "north" and its second
// word plays no part; "The One" holds nothing but stop words and gives no key.
std::optional<std::string> key_of(std::string_view name) {
  for (const auto& [start, end] : word_ranges(name)) {
    std::string s = stem(support::lower(name.substr(start, end - start)));
    if (s.size() > 2 && !stop_words().contains(s)) return s;
  }
  return std::nullopt;
}

// Owns the libstemmer handle. Copying is deleted because two owners would free the same handle
// twice.
struct Stemmer {
  Stemmer() : s(sb_stemmer_new("english", "UTF_8")) {}
  ~Stemmer() { sb_stemmer_delete(s); }
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;
  sb_stemmer* s;
};

}  // namespace

std::string stem(std::string_view lowered) {
  // A stemmer keeps its last result in a buffer of its own, so each thread has one, and the result
  // is copied out before the next call overwrites it. Without a stemmer or a result the word comes
  // back unchanged, so matching falls back to equal lower-cased words.
  thread_local Stemmer stemmer;
  if (stemmer.s == nullptr) return std::string(lowered);
  const sb_symbol* out =
      sb_stemmer_stem(stemmer.s, reinterpret_cast<const sb_symbol*>(lowered.data()),
                      static_cast<int>(lowered.size()));
  if (out == nullptr) return std::string(lowered);
  return std::string(reinterpret_cast<const char*>(out),
                     static_cast<std::size_t>(sb_stemmer_length(stemmer.s)));
}

Sentence part(const Sentence& sentence, std::size_t from, std::size_t to) {
  return Sentence{{sentence.tokens.begin() + static_cast<std::ptrdiff_t>(from),
                   sentence.tokens.begin() + static_cast<std::ptrdiff_t>(to)}};
}

std::vector<std::size_t> about(std::string_view text, std::span<const std::string> names) {
  // Keys keep the position of their name, because names without a key are skipped and the indexes
  // of the two lists then differ. Names with equal keys stay separate entries, so one word can
  // answer both.
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (auto key = key_of(names[i])) keys.emplace_back(std::move(*key), i);
  std::vector<std::size_t> answer;
  if (keys.empty()) return answer;
  for (const std::string_view s : sentences(text)) {
    const Sentence sentence = tokens_of(s);
    for (const Sentence& clause : clauses_of(sentence)) {
      for (const auto& [key, position] : keys) {
        if (std::find(answer.begin(), answer.end(), position) != answer.end()) continue;
        if (mentions(clause, key)) answer.push_back(position);
      }
    }
  }
  // Positions were added in the order of mention: with the names "Alder" and "Birch", the text
  // "Birch first, then Alder." collects 1 and then 0.
  std::sort(answer.begin(), answer.end());
  return answer;
}

}  // namespace parimonde::interpret::read
