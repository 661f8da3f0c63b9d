// The folder-import plan the page sends with a folder import, and what loose text files
// are in a flat import.
//
// JSON, tagged inside the object by "layout": {"layout":"flat","text":"candidates"|
// "sources"}, {"layout":"folders"} or {"layout":"stems"}. Tags and treatments are read byte
// for byte; an unknown one is refused with the unknown-variant sentence listing the
// accepted names, a flat plan without "text" with the missing-field sentence. Other
// members are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "store/model/codec.hpp"
#include "support/json.hpp"

namespace parimonde::ingest {

enum class Treatment : std::uint8_t { Candidates, Sources };

struct ImportAs {
  enum class Layout : std::uint8_t {
    Flat,     // each file is one candidate
    Folders,  // each subfolder is one candidate
    Stems,    // files named alike are one candidate, whatever their format
  };
  Layout layout = Layout::Flat;
  Treatment text = Treatment::Candidates;  // only a flat plan carries it
  bool operator==(const ImportAs&) const = default;
};

support::json::Result<Treatment> read_treatment(const support::json::Value& v);
support::json::Result<ImportAs> read_import_as(const support::json::Value& v);

}  // namespace parimonde::ingest

template <>
struct parimonde::store::model::TokenNames<parimonde::ingest::Treatment> {
  static constexpr std::array<std::string_view, 2> names{"candidates", "sources"};
};
template <>
struct parimonde::store::model::TokenNames<parimonde::ingest::ImportAs::Layout> {
  static constexpr std::array<std::string_view, 3> names{"flat", "folders", "stems"};
};
