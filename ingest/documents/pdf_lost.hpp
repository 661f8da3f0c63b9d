// Objects that the cross-reference table lists as in use but that the object reader could
// not load are invisible to the stream guard, yet the text extractor, which parses the
// file itself, may still find and inflate their streams. So their streams are found in the
// raw file and inflated here, under the stream cap and one budget for all of them. The
// file is read in pieces, never whole.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "ingest/open_file.hpp"

namespace parimonde::ingest {

inline constexpr std::uint64_t kLostObjectsBudget = 536'870'912;  // 512 MiB

// The byte offsets of the entries in use at an offset (neither free nor inside an object
// stream) whose object, by number and generation, is not among `loaded`; in object order.
std::vector<std::uint64_t> lost_object_offsets(const std::map<QPDFObjGen, QPDFXRefEntry>& xref,
                                               const std::set<QPDFObjGen>& loaded);

// From each offset the first "stream" keyword on, its data (after white space, up to
// "endstream" or the end of the file) is inflated as Flate data, each keyword once, in file
// order. True when one of them passes kPdfStreamCap or what is left of `budget`. Data that
// does not inflate, or that cannot be read, counts for nothing.
bool lost_objects_inflate_too_far(const OpenFile& file, std::vector<std::uint64_t> offsets,
                                  std::uint64_t budget = kLostObjectsBudget);

}  // namespace parimonde::ingest
