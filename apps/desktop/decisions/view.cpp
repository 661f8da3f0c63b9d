#include "apps/desktop/decisions/view.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/core/previews.hpp"
#include "apps/desktop/decisions/next_question.hpp"
#include "apps/desktop/decisions/ranking_json.hpp"
#include "apps/desktop/decisions/shown.hpp"
#include "apps/desktop/importing/media_jobs.hpp"
#include "store/answers.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "store/media.hpp"
#include "store/model/codec.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::desktop::decisions {

namespace json = support::json;

namespace {

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& t : texts) w.string(t);
  w.end_array();
}

// As their stored form, but a field that is null is left out: nearly every value says no
// more than its value, source and review state.
void write_shown(json::Writer& w, const store::model::AttributeList& attributes) {
  using store::model::write_token;
  w.begin_array();
  for (const auto& [key, a] : attributes) {
    w.begin_array().string(key).begin_object();
    w.key("value");
    store::model::write(w, a.value);
    w.key("source");
    write_token(w, a.source);
    if (a.source_ref) w.key("source_ref").string(*a.source_ref);
    if (a.provenance) {
      w.key("provenance");
      store::model::write(w, a.provenance);
    }
    if (a.confidence) w.key("confidence").number(*a.confidence);
    w.key("review_state");
    write_token(w, a.review_state);
    if (a.user_override) {
      w.key("user_override");
      store::model::write(w, *a.user_override);
    }
    w.end_object().end_array();
  }
  w.end_array();
}

// A candidate's object up to its standing, left open: the standing moves with every answer,
// the rest seldom.
void write_open(json::Writer& w, const store::Candidate& c) {
  using store::model::write_token;
  w.begin_object();
  w.key("id");
  c.id.write(w);
  w.key("title").string(c.title);
  w.key("subtitle").optional(c.subtitle);
  w.key("notes").string(c.notes);
  w.key("content").optional(c.content);
  w.key("status");
  write_token(w, c.status);
  w.key("archived").boolean(c.archived);
  w.key("eligibility");
  write_token(w, c.eligibility);
  if (c.variant_group) w.key("variant_group").string(*c.variant_group);
  w.key("tags");
  write_texts(w, c.tags);
  w.key("attributes");
  write_shown(w, c.attributes);
  w.key("media").begin_array();
  for (const store::MediaItem& item : c.media) store::write(w, item);
  w.end_array();
  w.key("blocks").begin_array();
  for (const store::model::HeldBlock& block : c.blocks) store::model::write(w, block);
  w.end_array();
  w.key("created_at").number(c.created_at);
  w.key("updated_at").number(c.updated_at);
}

// The standing, when the candidate is active, and the end of its object.
void write_close(json::Writer& w, const kernel::Standing* standing) {
  w.key("standing");
  if (standing) {
    w.begin_object();
    w.key("direct_comparisons").number(standing->direct_comparisons);
    w.key("unresolved").number(standing->unresolved);
    w.key("in_conflict").boolean(standing->in_conflict);
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
}

// A candidate with its standing, when it is active: its id is not written again.
void write(json::Writer& w, const store::Candidate& c, const kernel::Standing* standing) {
  write_open(w, c);
  write_close(w, standing);
}

// A candidate as last written: what it was written from, and its text up to its standing
// unless it holds a whole document, which costs more to keep twice than to write again.
struct Written {
  store::Candidate candidate;
  std::optional<std::string> text;
};

// A standing as shown: its candidate is the place's own.
struct Figures {
  std::uint64_t direct_comparisons = 0;
  std::uint64_t unresolved = 0;
  bool in_conflict = false;
  friend bool operator==(const Figures&, const Figures&) = default;
};

std::optional<Figures> figures_of(const kernel::Standing* s) {
  if (s == nullptr) return std::nullopt;
  return Figures{s->direct_comparisons, s->unresolved, s->in_conflict};
}

// A view answered with its revision: what each place of its candidates' list held.
struct Answered {
  struct Placed {
    std::shared_ptr<const Written> written;  // null when not kept
    std::string id;                          // when not kept; else the written candidate's
    std::optional<Figures> standing;
    std::string_view id_view() const { return written ? written->candidate.id.view() : id; }
  };
  std::uint64_t revision = 0;
  std::vector<Placed> list;

  // The place of `id` at or after `from`, which moves past it: both lists ascend by id,
  // so one walk finds every candidate still there. A place holding `written` itself is
  // its own, known without reading the ids.
  std::optional<std::size_t> find(std::string_view id, const Written* written,
                                  std::size_t& from) const {
    if (written != nullptr && from < list.size() && list[from].written.get() == written)
      return from++;
    while (from < list.size() && list[from].id_view() < id) ++from;
    if (from == list.size() || list[from].id_view() != id) return std::nullopt;
    return from++;
  }
};

// Runs of held places as they were, written once a run ends.
class Runs {
 public:
  explicit Runs(json::Writer& w) : w_(w) {}
  void add(std::size_t place) {
    if (count_ > 0 && from_ + count_ == place) {
      ++count_;
      return;
    }
    flush();
    from_ = place;
    count_ = 1;
  }
  void flush() {
    if (count_ == 0) return;
    w_.begin_array().number(std::uint64_t{from_}).number(std::uint64_t{count_}).end_array();
    count_ = 0;
  }

 private:
  json::Writer& w_;
  std::size_t from_ = 0;
  std::size_t count_ = 0;
};

// Places a share of the candidates, shared out among threads once there are thousands.
constexpr std::size_t kShare = 256;
template <class F>
void side_by_side_in_shares(std::size_t count, F&& f) {
  support::in_shares(count, kShare, 4, std::forward<F>(f));
}

// The candidates of the last view written, and the last few views answered to the page with
// a revision. The view is written after every change and nearly all of its candidates are
// as they were, so their text is taken again rather than written again, and a page holding
// one of those views is sent only what moved since: a pure memo of candidate to text,
// shared by the process.
class WrittenCandidates {
 public:
  static WrittenCandidates& of_process() {
    static WrittenCandidates memo;
    return memo;
  }

  // `held` as json_text's; none for the whole view without a revision.
  void write_view(json::Writer& w, const DecisionView& v, std::optional<std::uint64_t> held);

 private:
  // Past these, the memo would hold too much of the process's memory: each candidate kept
  // costs about 400 bytes with no document, twice that with its text. A candidate not kept
  // is sent whole in every change; a text not kept is written again for a whole view.
  static constexpr std::size_t kMostKept = 150'000;
  static constexpr std::size_t kMostTexts = 50'000;
  static constexpr std::size_t kMostDocumentBytes = std::size_t{16} << 20;
  // A candidate holding more than this is written again each time rather than kept twice.
  static constexpr std::size_t kWholeDocument = std::size_t{64} << 10;
  // Answers in flight while the page still holds an older view, and a card's edits sent
  // one after another, each find their base.
  static constexpr std::size_t kAnswersKept = 4;

  static std::size_t document_bytes(const store::Candidate& c) {
    std::size_t bytes = c.notes.size() + (c.content ? c.content->size() : 0);
    for (const store::model::HeldBlock& b : c.blocks) bytes += b.block.text.size();
    return bytes;
  }

  // Writes the list's items; with `since`, the candidates it holds as they were by place.
  Answered write_all(json::Writer& w, const DecisionView& v, const Answered* since, bool answering);
  const Answered* answered(std::uint64_t revision) const {
    for (const Answered& a : answered_)
      if (a.revision == revision) return &a;
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<const Written>> last_;  // ascending by id
  std::size_t last_bytes_ = 0;
  std::deque<Answered> answered_;
  std::uint64_t revision_ = 0;
};

Answered WrittenCandidates::write_all(json::Writer& w, const DecisionView& v, const Answered* since,
                                      bool answering) {
  const bool keep_texts = v.candidates.size() <= kMostTexts;
  // Records without their texts serve only the changes answered after this view, so a
  // whole view answered to nobody holding it keeps none and leaves the last ones as they
  // were, to be told from as ever.
  const bool keep = v.candidates.size() <= kMostKept && (answering || keep_texts);
  // What each candidate was last written as, when it is kept.
  std::vector<std::shared_ptr<const Written>> written(keep ? v.candidates.size() : 0);
  const auto text_of = [](const store::Candidate& c) {
    json::Writer one;
    write_open(one, c);
    return one.take();
  };
  if (keep) {
    // Which are kept: whole documents only while their bytes fit.
    std::vector<char> kept(v.candidates.size(), 1);
    std::size_t documents_kept = 0;
    for (std::size_t k = 0; k < v.candidates.size(); ++k) {
      const std::size_t bytes = document_bytes(v.candidates[k]);
      if (bytes <= kWholeDocument) continue;
      if (documents_kept + bytes > kMostDocumentBytes) {
        kept[k] = 0;
      } else {
        documents_kept += bytes;
      }
    }
    // The last list ascends by id too, so each share of the list walks its own part of it
    // beside its candidates: from where the share's first one would stand to where the next
    // share's would, which no other share reads.
    const std::size_t shares = (v.candidates.size() + kShare - 1) / kShare;
    std::vector<std::size_t> last_from(shares + 1, last_.size());
    for (std::size_t s = 0; s < shares; ++s) {
      const kernel::CandidateId& first = v.candidates[s * kShare].id;
      last_from[s] = static_cast<std::size_t>(
          std::partition_point(last_.begin(), last_.end(),
                               [&](const auto& one) { return one->candidate.id < first; }) -
          last_.begin());
    }
    // A decision just opened writes every candidate: its texts too are shared out.
    side_by_side_in_shares(v.candidates.size(), [&](std::size_t from, std::size_t to) {
      std::size_t last_at = last_from[from / kShare];
      const std::size_t last_to = last_from[from / kShare + 1];
      for (std::size_t k = from; k < to; ++k) {
        if (!kept[k]) continue;
        const store::Candidate& c = v.candidates[k];
        while (last_at < last_to && last_[last_at]->candidate.id < c.id) ++last_at;
        if (last_at < last_to && last_[last_at]->candidate == c) {
          written[k] = std::move(last_[last_at++]);
          continue;
        }
        std::optional<std::string> text;
        if (keep_texts && document_bytes(c) <= kWholeDocument) text = text_of(c);
        written[k] = std::make_shared<const Written>(Written{c, std::move(text)});
      }
    });
  }

  Answered now;
  if (answering && keep) now.list.reserve(v.candidates.size());
  // About as long as the last time: the text is not copied as it grows.
  const std::size_t start = w.size();
  if (!since) w.reserve(start + last_bytes_);
  Runs runs(w);
  std::size_t walked = 0;
  // Both in id order: the standings are those of the active candidates.
  auto standing = v.standings.begin();
  for (std::size_t k = 0; k < v.candidates.size(); ++k) {
    const store::Candidate& c = v.candidates[k];
    // Nearly every candidate is active, so the next standing is mostly its own: one
    // comparison of the two ids tells.
    int order = 1;
    while (standing != v.standings.end() &&
           (order = standing->candidate.view().compare(c.id.view())) < 0)
      ++standing;
    const kernel::Standing* shown =
        standing != v.standings.end() && order == 0 ? &*standing : nullptr;
    const std::shared_ptr<const Written>* mine = keep && written[k] ? &written[k] : nullptr;
    std::size_t place = 0;
    const Answered::Placed* held = nullptr;
    if (since) {
      if (const auto found = since->find(c.id.view(), mine ? mine->get() : nullptr, walked)) {
        place = *found;
        held = &since->list[place];
      }
    }
    const std::optional<Figures> figures = figures_of(shown);
    if (held && mine && held->written &&
        (held->written == *mine || held->written->candidate == c)) {
      if (held->standing == figures) {
        runs.add(place);
      } else {
        runs.flush();
        w.begin_object().key("at").number(std::uint64_t{place});
        write_close(w, shown);
      }
    } else {
      runs.flush();
      if (mine && (*mine)->text) {
        w.raw(*(*mine)->text);
        write_close(w, shown);
      } else {
        write(w, c, shown);
      }
    }
    if (answering && keep)
      now.list.push_back({mine ? *mine : nullptr, mine ? std::string() : c.id.text(), figures});
  }
  runs.flush();
  if (keep || v.candidates.size() > kMostKept) last_.clear();
  for (std::shared_ptr<const Written>& one : written)
    if (one) last_.push_back(std::move(one));
  if (!since) last_bytes_ = w.size() - start;
  return now;
}

void write(json::Writer& w, const CrossChecks& c) {
  w.begin_object();
  w.key("asked").number(c.asked);
  w.key("matched").number(c.matched);
  w.key("reversed").number(c.reversed);
  w.key("equal").number(c.equal);
  w.key("skipped").number(c.skipped);
  w.key("disagreements").begin_array();
  for (const Disagreement& d : c.disagreements) {
    w.begin_object();
    w.key("left");
    d.left.write(w);
    w.key("right");
    d.right.write(w);
    w.key("reversed").boolean(d.reversed);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write(json::Writer& w, const store::Counterbalancing& c) {
  w.begin_object();
  w.key("counterbalanced").number(c.counterbalanced);
  w.key("decided").number(c.decided);
  w.key("position_a_wins").number(c.position_a_wins);
  w.end_object();
}

void WrittenCandidates::write_view(json::Writer& w, const DecisionView& v,
                                   std::optional<std::uint64_t> held) {
  std::lock_guard lock(mutex_);
  const Answered* since = held ? answered(*held) : nullptr;
  w.begin_object();
  if (since) w.key("since").number(since->revision);
  w.key("name").string(v.name);
  w.key("workspace").string(v.workspace);
  w.key("candidates").begin_array();
  Answered now = write_all(w, v, since, held.has_value());
  w.end_array();
  w.key("ranking");
  write_ranking(w, v.ranking, std::span<const store::Candidate>(v.candidates));
  w.key("next_question");
  kernel::write(w, v.next_question);
  w.key("has_conflicts").boolean(v.has_conflicts);
  w.key("crosschecks");
  write(w, v.crosschecks);
  w.key("counterbalancing");
  write(w, v.counterbalancing);
  w.key("pairing");
  store::model::write(w, v.pairing);
  w.key("card_keys");
  write_texts(w, v.card_keys);
  w.key("dimensions");
  write_texts(w, v.dimensions);
  w.key("requirements");
  store::model::write(w, v.requirements);
  w.key("criterion").optional(v.criterion);
  w.key("criterion_version").number(std::uint64_t{v.criterion_version});
  if (held) {
    now.revision = ++revision_;
    w.key("revision").number(now.revision);
    // A list too long to keep is answered whole each time: its revision names no view.
    if (v.candidates.size() <= kMostKept) {
      answered_.push_back(std::move(now));
      if (answered_.size() > kAnswersKept) answered_.pop_front();
    }
  }
  w.end_object();
}

}  // namespace

void write(json::Writer& w, const DecisionView& v) {
  WrittenCandidates::of_process().write_view(w, v, std::nullopt);
}

std::string json_text(const DecisionView& view) { return json::text_of(view); }

std::string json_text(const DecisionView& view, std::uint64_t held) {
  json::Writer w;
  WrittenCandidates::of_process().write_view(w, view, held);
  return w.take();
}

namespace {

// What the view reads of the store, in one hold of its lock; the rest is worked out from
// it after the lock is released.
struct Stored {
  DecisionView view;  // its candidates copied from `candidates` after the lock
  store::Candidates::SharedListing candidates;
  store::PendingGraph graph;
  kernel::RankingGoal goal;
  store::CrossCheckSummary checks;
};

Result<Stored> read_stored(store::Store& workspace, std::string_view decision) {
  store::Decisions decisions(workspace);
  DecisionView v;
  // A failure to list the candidates is answered at its own step below.
  auto listed = store::Candidates(workspace).shared_candidates(decision);
  // The graph and both tallies come from one walk over the answers; the cross-check
  // summary's own failure is answered below, at its step.
  store::AnswerReading answers = TRY(store::Answers(workspace).read(decision));
  kernel::RankingGoal goal = TRY(decisions.decision_goal(decision));
  store::DecisionMeta meta = TRY(decisions.decision_meta(decision));
  v.name = std::move(meta.name);
  v.workspace = std::move(meta.workspace_name);
  store::Candidates::SharedListing candidates = TRY(std::move(listed));
  store::CrossCheckSummary checks = TRY(std::move(answers.crosschecks));
  v.counterbalancing = answers.counterbalancing;
  store::Criterion criterion = TRY(decisions.decision_criterion(decision));
  v.criterion = std::move(criterion.text);
  v.criterion_version = criterion.version;
  v.pairing = TRY(decisions.decision_pairing(decision));
  v.card_keys = TRY(decisions.decision_card_keys(decision));
  v.dimensions = TRY(decisions.decision_dimensions(decision));
  v.requirements = TRY(decisions.decision_requirements(decision));
  return Stored{std::move(v), std::move(candidates), std::move(answers.graph), goal,
                std::move(checks)};
}

// The view's own copy of the listing the connection keeps, shared out among threads: at
// 100,000 candidates it is a million small allocations.
std::vector<store::Candidate> copied(const std::vector<store::Candidate>& listing) {
  std::vector<store::Candidate> out(listing.size());
  side_by_side_in_shares(listing.size(), [&](std::size_t from, std::size_t to) {
    std::copy(listing.begin() + from, listing.begin() + to, out.begin() + from);
  });
  return out;
}

// The long part: the graph grown by the answers read, the files of every media item asked
// after, the ranking and the next question. Fails only as the graph does.
Result<DecisionView> worked_out(Stored stored,
                                const std::optional<std::filesystem::path>& previews) {
  const std::shared_ptr<const kernel::PreferenceGraph> grown = TRY(std::move(stored.graph).take());
  const kernel::PreferenceGraph& graph = *grown;
  DecisionView v = std::move(stored.view);
  v.candidates = copied(*stored.candidates);
  stored.candidates.reset();
  store::CrossCheckSummary& checks = stored.checks;
  importing::mark_missing_media(v.candidates, previews);
  stop_citing_overridden(v.candidates);
  v.ranking = kernel::rank(graph, stored.goal);
  const std::uint64_t asked = checks.matched + checks.reversed + checks.equal + checks.skipped;
  v.next_question = next_question(graph, stored.goal, v.ranking.stats.direct_relations, asked);
  v.standings = graph.standings();
  v.crosschecks = {asked, checks.matched, checks.reversed, checks.equal, checks.skipped, {}};
  for (store::CrossCheckDisagreement& d : checks.disagreements)
    v.crosschecks.disagreements.push_back({std::move(d.left), std::move(d.right), d.reversed});
  v.has_conflicts = !graph.conflicts().empty();
  return v;
}

}  // namespace

Result<DecisionView> read_decision_view(store::Store& workspace, std::string_view decision,
                                        const std::optional<std::filesystem::path>& previews) {
  return worked_out(TRY(read_stored(workspace, decision)), previews);
}

Result<DecisionView> decision_view(GuardedStore& store, std::string_view decision) {
  const std::optional<std::filesystem::path> previews_folder = previews::folder();
  Result<Stored> stored = [&]() -> Result<Stored> {
    auto lock = TRY(store.lock());
    return read_stored(*lock, decision);
  }();
  return worked_out(TRY(std::move(stored)), previews_folder);
}

}  // namespace parimonde::desktop::decisions
