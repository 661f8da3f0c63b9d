/*
 * Turns pairing lists and marks into JSON arrays and back: the writers walk the list in order, and
 * the readers hand the array to the codec's list helpers with a reader for one token or one pair.
 */
#include "store/model/verdicts.hpp"

namespace parimonde::store::model {

void write(json::Writer& w, const PairingList& list) {
  w.begin_array();
  for (Pairing p : list) write_token(w, p);
  w.end_array();
}

json::Result<PairingList> read_pairing_list(const json::Value& v) {
  return read_list(v, read_token<Pairing>);
}

void write(json::Writer& w, const Marks& marks) {
  w.begin_array();
  for (const auto& [candidate, verdict] : marks) {
    w.begin_array();
    candidate.write(w);
    write_token(w, verdict);
    w.end_array();
  }
  w.end_array();
}

json::Result<Marks> read_marks(const json::Value& v) {
  return read_pair_list(
      v,
      [](const json::Value& first,
         const json::Value& second) -> json::Result<std::pair<kernel::CandidateId, Verdict>> {
        // The id is read before the verdict, so when both are bad the caller sees the id's error.
        auto candidate = kernel::CandidateId::read(first);
        if (!candidate) return std::unexpected(std::move(candidate.error()));
        auto verdict = read_token<Verdict>(second);
        if (!verdict) return std::unexpected(std::move(verdict.error()));
        return std::pair{std::move(*candidate), *verdict};
      });
}

}  // namespace parimonde::store::model
