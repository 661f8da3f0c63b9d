// The pieces of AttrValue::from_text, which reads an amount of money out of a text.
//
// from_text reads money and nothing else. One of the signs $ £ ¥ € (USD, GBP, JPY, EUR;
// only the first sign in the text counts) must stand directly before the figure; a figure
// that could be read two ways (a lone plain space between digit groups, a single point
// followed by three digits with no magnitude, a detached "m" or "b", an attached "m" or "b"
// followed by further words) keeps the whole text as a text value rather than guessing.
// Amounts are hundredths of the unit for every code: "¥500" is minor_units 50000.
//
// Character classes come from ICU: whitespace is White_Space, a letter is Alphabetic, an
// alphanumeric character is Alphabetic or a number (general category N). Digits are ASCII.
#pragma once

#include <optional>
#include <string_view>

namespace parimonde::store::model {

// A magnitude word found right after a figure: its multiplier (1 when there is no word)
// and the text after the word.
struct Magnitude {
  double multiplier = 1;
  std::string_view rest;
};

// Reads the magnitude word ("k", "thousand", "m", "mn", "million", "b", "bn", "billion",
// any ASCII case) at the start of `rest`, the text right after a figure. None means the
// figure cannot be read without guessing ("£5 m", "£5m budget"), and the caller keeps the
// whole text.
std::optional<Magnitude> magnitude(std::string_view rest);

// Given the text after a figure and its magnitude word, decides whether it continues a
// range ("–20m", " to £6m"): 1 when it is no range or the upper end has no magnitude word,
// the upper end's multiplier otherwise, none when the upper end cannot be read.
std::optional<double> range_magnitude(std::string_view rest);

// `text` without a leading three-capital code ("GBP", any three A–Z) standing after
// optional white space and before the end or a character that is not alphanumeric;
// otherwise `text` unchanged, its leading white space included.
std::string_view skip_currency_code(std::string_view text);

}  // namespace parimonde::store::model
