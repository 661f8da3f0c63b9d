// The relationships part of an Office Open XML package ("word/_rels/document.xml.rels"):
// which target each relationship id points to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace parimonde::ingest {

using Relationships = std::unordered_map<std::string, std::string>;

// Every start or empty element whose local name is "Relationship" gives id -> target from
// its attributes with the local names "Id" and "Target" (a later attribute of the same name
// wins, a later element for the same id replaces the earlier). Reading stops at the first
// XML error, keeping what it found.
Relationships relationships(std::string_view part);

// An attribute's raw value as text: nothing when it is not UTF-8; its references resolved,
// or the value unchanged when they cannot be.
std::optional<std::string> relationship_text(std::string_view raw);

}  // namespace parimonde::ingest
