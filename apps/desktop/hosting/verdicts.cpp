#include "apps/desktop/decisions/evidence.hpp"
#include "apps/desktop/hosting/hosted.hpp"
#include "apps/desktop/hosting/kept.hpp"
#include "apps/desktop/hosting/reading.hpp"
#include "command/execute.hpp"
#include "comparators/compose.hpp"
#include "network/host/same.hpp"
#include "store/ids.hpp"
#include "store/provenance.hpp"

namespace parimonde::desktop::hosting {

namespace {

using comparators::Verdict;

// The most holds of the store's lock that read a verdict's state: at the last one its graphs
// grow under the lock, so that writes landing during every growth cannot put it off for ever.
constexpr int kVerdictReads = 4;

kernel::Outcome outcome_of(Verdict verdict, const Lease& lease) {
  switch (verdict) {
    case Verdict::Left:
      return kernel::Outcome::preferred(kernel::CandidateId(lease.left));
    case Verdict::Right:
      return kernel::Outcome::preferred(kernel::CandidateId(lease.right));
    case Verdict::Equal:
      return kernel::Outcome::tie();
    case Verdict::Skip:
      break;
  }
  return kernel::Outcome::skip();
}

kernel::Attribution attribution_of(const Lease& lease) {
  kernel::Attribution by{lease.judged_as, lease.criterion_version, {}};
  by.slice.reserve(lease.slice.size());
  for (const comparators::Sense sense : lease.slice)
    by.slice.emplace_back(comparators::lower_name(sense));
  return by;
}

support::json::Value array_of(const std::set<std::string, std::less<>>& texts) {
  auto out = support::json::Value::array();
  for (const auto& text : texts) out.push_back(text);
  return out;
}

}  // namespace

std::optional<support::json::Value> Pulled::summary() const {
  if (candidates.empty() && blobs.empty()) return std::nullopt;
  auto out = support::json::Value::object();
  out["blob_count"] = blobs.size();
  out["blobs"] = array_of(blobs);
  out["candidates"] = array_of(candidates);
  return out;
}

Locked<Reply> Hosted::judge(const Ask::Judge& ask, const std::optional<Asker>& asker) {
  auto store = TRY(lock_store());
  Handed handed;
  comparators::Purpose purpose = comparators::Purpose::Inform;
  bool model = false;
  {
    auto desks = TRY(this->desks.lock());
    if (!desks->offered.contains(ask.decision)) return refused(kNoLongerOffering);
    const auto it = desks->handed.find(ask.judgement.lease);
    if (it == desks->handed.end() || !asker ||
        !network::host::same(it->second.lease.judge, asker->judge))
      return refused(kNoSuchLease);
    if (it->second.decision != ask.decision) return refused(kAnotherDecision);
    // Settled here, under the lock: a second verdict on the same lease finds nothing.
    handed = std::move(it->second);
    desks->handed.erase(it);
    const auto desk = desks->desks.find({handed.decision, handed.layer});
    if (desk == desks->desks.end()) return refused(kNoSuchLease);
    const auto out = desk->second.leases.find(handed.desk_lease);
    if (out == desk->second.leases.end()) return refused(kNoSuchLease);
    purpose = out->second.second;
    if (const auto who = desk->second.judges.find(out->second.first.judge);
        who != desk->second.judges.end())
      model = who->second.kind == comparators::JudgeKind::Model;
    desk->second.leases.erase(out);
  }

  const Lease& lease = handed.lease;
  const std::string layer = comparators::compose::name_of(lease.slice);
  auto id = store::new_event_id();
  if (!id) return refused(id.error().message());
  // The event as the command's application writes it, kept for the layer's graph too.
  const kernel::PreferenceEvent event{
      .id = kernel::EventId(std::move(*id)),
      .left = kernel::CandidateId(lease.left),
      .right = kernel::CandidateId(lease.right),
      .outcome = outcome_of(ask.judgement.verdict, lease),
      .source = model ? kernel::Source::AI_SUGGESTED : kernel::Source::USER,
      .context = std::nullopt,
      .blind = false,
      .attribution = attribution_of(lease),
  };

  // The graphs the verdict needs grow with the store's lock let go; the verdict is recorded
  // at the next hold when nothing was written meanwhile, else read again, and in the end
  // grown and recorded in one hold.
  bool crosscheck = false;
  store::model::JudgementProvenance provenance;
  // Both freed after the lock, with what they grew.
  std::unique_ptr<Recording> recording;
  std::optional<ToKeep> reading;  // the decision, when it is not kept
  bool unreadable = false;        // its events did not read: it is not read to keep again
  for (int reads = 1;; ++reads) {
    std::unique_ptr<Recording> stale;
    std::optional<ToKeep> read = std::exchange(reading, std::nullopt);
    {
      // The first is the settling's own hold.
      auto held = reads == 1 ? std::move(store) : TRY(lock_store());
      if (reads > 1) {
        auto desks = TRY(this->desks.lock());
        if (!desks->offered.contains(ask.decision)) return refused(kNoLongerOffering);
      }
      if (read) keep(*held, *read);
      const bool grown = recording && recording->current();
      if (!grown && reads < kVerdictReads && !unreadable)
        reading = read_to_keep(*held, ask.decision, layer);
      if (!grown && !reading) {
        stale = std::move(recording);
        {
          // Let go of before the verdict joins it, so that it grows without a copy.
          const auto graph = kept_layer_graph(*held, ask.decision, layer);
          if (!graph) return refused(kCannotRead);
          const auto relation = (*graph)->relation(event.left, event.right);
          crosscheck = (!relation || relation->code != kernel::Relation::UNKNOWN) &&
                       purpose != comparators::Purpose::Resolve;
        }
        auto snapshot = decisions::evidence_snapshot_for_pair(*held, lease.left, lease.right);
        if (!snapshot) return refused(snapshot.error().message());
        provenance = {};
        if (model) provenance.consumed_evidence = handed.pulled.summary();
        provenance.evidence_snapshot = std::move(*snapshot);
        recording = std::make_unique<Recording>(*held, ask.decision, layer, event);
      }
      if (!reading && (grown || reads == kVerdictReads)) {
        command::RecordPreference preference{event.id,     event.left,  event.right,
                                             event.outcome, event.source, event.blind,
                                             event.attribution};
        auto committed = command::commit_with(
            *held, ask.decision, std::move(preference),
            [&](store::Store& s) {
              return store::Provenance(s).record_judgement_provenance(event.id.view(),
                                                                      provenance);
            },
            recording->decision_graph());
        if (!committed) return refused(committed.error().message());
        recording->committed();
        break;
      }
    }
    if (reading)
      unreadable = !reading->build();
    else
      recording->grow();
  }
  return Reply{Reply::Recorded{crosscheck}};
}

}  // namespace parimonde::desktop::hosting
