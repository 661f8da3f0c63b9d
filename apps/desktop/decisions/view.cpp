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
#include "store/row_watch.hpp"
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
void write_close(json::Writer& w, const kernel::CandidateStanding* standing) {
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
void write(json::Writer& w, const store::Candidate& c, const kernel::CandidateStanding* standing) {
  write_open(w, c);
  write_close(w, standing);
}

// A standing as shown: its candidate is the place's own.
std::optional<kernel::CandidateStanding> figures_of(const kernel::CandidateStanding* s) {
  if (s == nullptr) return std::nullopt;
  return *s;
}

// Whether place `k` of two lists holds the same candidate: mostly the one object of the
// listing both share, known without reading it.
bool same_at(const ShownCandidates& a, std::size_t at, const ShownCandidates& b, std::size_t k) {
  return &a[at] == &b[k] || a[at] == b[k];
}

// A view answered with its revision: its list, and by place whether its candidate was kept
// and the standing shown.
struct Answered {
  std::uint64_t revision = 0;
  ShownCandidates shown;
  std::vector<char> kept;
  std::vector<std::optional<kernel::CandidateStanding>> standing;

  // The place of `c` (at `k` of `now`) at or after `from`, which moves past it: both lists
  // ascend by id, so one walk finds every candidate still there; over the same listing it
  // is its own place.
  std::optional<std::size_t> find(const ShownCandidates& now, std::size_t k,
                                  std::size_t& from) const {
    if (shown.same_listing(now)) return k;
    const kernel::CandidateId& id = now[k].id;
    while (from < shown.size() && shown[from].id < id) ++from;
    if (from == shown.size() || shown[from].id != id) return std::nullopt;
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

// What the writing of a list reads of every candidate: which are kept (whole documents only
// while their bytes fit) and the places of the active ones, whose standings those are. It
// follows from the candidates alone, so a list over the listing last written takes it again.
struct Layout {
  std::vector<char> kept;
  std::vector<std::uint32_t> active;
};

// The candidates of the last view written, and the last few views answered to the page with
// a revision. The view is written after every change and nearly all of its candidates are
// as they were, so their text is taken again rather than written again, and a page holding
// one of those views is sent only what moved since: a pure memo of candidate to text,
// shared by the process. It holds the lists it wrote, which share the connection's listing.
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
  // costs its place in the lists answered, and its text about 400 bytes with no document.
  // A candidate not kept is sent whole in every change; a text not kept is written again
  // for a whole view.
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

  // The layout of `v`'s list, from the last one where it can be.
  const Layout& layout_of(const DecisionView& v);
  // Writes the list's items; with `since`, the candidates it holds as they were by place.
  Answered write_all(json::Writer& w, const DecisionView& v, const Layout& layout,
                     const Answered* since, bool answering);
  const Answered* answered(std::uint64_t revision) const {
    for (const Answered& a : answered_)
      if (a.revision == revision) return &a;
    return nullptr;
  }

  std::mutex mutex_;
  // The list last written, and by place whether each of its candidates was kept and its text.
  ShownCandidates last_shown_;
  std::vector<char> last_kept_;
  std::vector<std::optional<std::string>> last_texts_;
  ShownCandidates laid_out_;  // what `layout_` is of
  Layout layout_;
  std::deque<Answered> answered_;
  std::uint64_t revision_ = 0;
  // Lists the memo let go of while writing, let go of once its lock is released.
  std::vector<ShownCandidates> gone_;
};

const Layout& WrittenCandidates::layout_of(const DecisionView& v) {
  const ShownCandidates& list = v.candidates;
  // Only a candidate copied for either list can differ from its listing's.
  bool same = laid_out_.same_listing(list);
  const auto alike = [&](std::size_t k) {
    return list[k].archived == laid_out_[k].archived &&
           document_bytes(list[k]) == document_bytes(laid_out_[k]);
  };
  for (const std::size_t k : list.owned()) same = same && alike(k);
  for (const std::size_t k : laid_out_.owned()) same = same && alike(k);
  gone_.push_back(std::exchange(laid_out_, list));
  if (same) return layout_;
  layout_.kept.assign(list.size(), 1);
  layout_.active.clear();
  std::size_t documents_kept = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const store::Candidate& c = list[k];
    if (!c.archived) layout_.active.push_back(static_cast<std::uint32_t>(k));
    const std::size_t bytes = document_bytes(c);
    if (bytes <= kWholeDocument) continue;
    if (documents_kept + bytes > kMostDocumentBytes) {
      layout_.kept[k] = 0;
    } else {
      documents_kept += bytes;
    }
  }
  return layout_;
}

Answered WrittenCandidates::write_all(json::Writer& w, const DecisionView& v, const Layout& layout,
                                      const Answered* since, bool answering) {
  const std::size_t n = v.candidates.size();
  const bool keep_texts = n <= kMostTexts;
  // Records without their texts serve only the changes answered after this view, so a
  // whole view answered to nobody holding it keeps none and leaves the last ones as they
  // were, to be told from as ever.
  const bool keep = n <= kMostKept && (answering || keep_texts);
  // The text of each candidate up to its standing, kept when it is kept unless it holds a
  // whole document, which costs more to keep twice than to write again; written among
  // threads for the candidates sent whole (a decision just opened sends every one).
  std::vector<std::optional<std::string>> texts(n);
  const std::vector<char>& kept = layout.kept;
  const auto text_of = [](const store::Candidate& c) {
    json::Writer one;
    write_open(one, c);
    return one.take();
  };
  // Over the same listing the page's view holds, the places that are not as they were; the
  // few sent whole beside a view of another listing are written in order below. A list
  // sent whole writes into its shares at once what it does not keep.
  const bool since_same = since && since->shown.same_listing(v.candidates);
  const auto sent_whole = [&](std::size_t k) {
    if (!since) return keep_texts;
    return since_same &&
           !(keep && kept[k] && since->kept[k] && same_at(since->shown, k, v.candidates, k));
  };
  {
    // Over the listing last written each place is its own; otherwise the last list, which
    // ascends by id too, is walked by each share of the list beside its candidates: from
    // where the share's first one would stand to where the next share's would, which no
    // other share reads.
    // Past the bound on texts the last list holds none to take again.
    const bool search = keep && keep_texts;
    const bool same = search && last_shown_.same_listing(v.candidates);
    std::vector<std::size_t> last_kept;
    for (std::size_t k = 0; k < last_kept_.size() && search && !same; ++k)
      if (last_kept_[k]) last_kept.push_back(k);
    const std::size_t shares = (n + kShare - 1) / kShare;
    std::vector<std::size_t> last_from(shares + 1, last_kept.size());
    for (std::size_t s = 0; s < shares && search && !same; ++s) {
      const kernel::CandidateId& first = v.candidates[s * kShare].id;
      last_from[s] = static_cast<std::size_t>(
          std::partition_point(last_kept.begin(), last_kept.end(),
                               [&](std::size_t at) { return last_shown_[at].id < first; }) -
          last_kept.begin());
    }
    // A decision just opened writes every candidate: its texts too are shared out.
    side_by_side_in_shares(n, [&](std::size_t from, std::size_t to) {
      std::size_t last_at = last_from[from / kShare];
      const std::size_t last_to = last_from[from / kShare + 1];
      for (std::size_t k = from; k < to; ++k) {
        const store::Candidate& c = v.candidates[k];
        if (!search || !kept[k]) {
          if (sent_whole(k) && document_bytes(c) <= kWholeDocument) texts[k] = text_of(c);
          continue;
        }
        std::optional<std::size_t> found;
        if (same) {
          if (last_kept_[k]) found = k;
        } else {
          while (last_at < last_to && last_shown_[last_kept[last_at]].id < c.id) ++last_at;
          if (last_at < last_to && last_shown_[last_kept[last_at]].id == c.id)
            found = last_kept[last_at++];
        }
        if (found && same_at(last_shown_, *found, v.candidates, k))
          texts[k] = std::move(last_texts_[*found]);
        if (!texts[k] && (keep_texts || sent_whole(k)) && document_bytes(c) <= kWholeDocument)
          texts[k] = text_of(c);
      }
    });
  }

  Answered now;
  if (answering && keep) now.shown = v.candidates;
  const std::size_t start = w.size();
  Runs runs(w);
  // The standings are those of the active candidates, in the same order: the graph's
  // candidates are the listing's active ones.
  const std::vector<kernel::CandidateStanding>& standings = *v.standings;
  const bool by_place = layout.active.size() == standings.size();
  // Otherwise each is found by its id, when those given are theirs.
  std::span<const kernel::CandidateId> by_id;
  if (v.standing_ids && v.standing_ids->size() == standings.size()) by_id = *v.standing_ids;
  if (!since && by_place) {
    // Sent whole: each share of the list is written on its own, then joined in order; a
    // candidate holding a whole document is written into the answer itself, not held twice.
    struct Share {
      std::vector<std::string> runs{1};  // around each of `whole`
      std::vector<std::pair<std::size_t, const kernel::CandidateStanding*>> whole;
    };
    std::vector<Share> shares((n + kShare - 1) / kShare);
    if (answering && keep) now.standing.resize(n);
    side_by_side_in_shares(n, [&](std::size_t from, std::size_t to) {
      Share& share = shares[from / kShare];
      json::Writer piece;
      std::size_t active = static_cast<std::size_t>(
          std::lower_bound(layout.active.begin(), layout.active.end(), from) -
          layout.active.begin());
      for (std::size_t k = from; k < to; ++k) {
        const kernel::CandidateStanding* shown = nullptr;
        if (active < layout.active.size() && layout.active[active] == k)
          shown = &standings[active++];
        if (answering && keep) now.standing[k] = figures_of(shown);
        if (texts[k]) {
          piece.raw(*texts[k]);
          write_close(piece, shown);
        } else if (document_bytes(v.candidates[k]) > kWholeDocument) {
          share.runs.back() = piece.take();
          piece = json::Writer();
          share.whole.emplace_back(k, shown);
          share.runs.emplace_back();
        } else {
          write(piece, v.candidates[k], shown);
        }
      }
      share.runs.back() = piece.take();
    });
    // With room for the ranking after it, which names each candidate once.
    std::size_t bytes = n * 16 + 4096;
    for (const Share& share : shares)
      for (const std::string& run : share.runs) bytes += run.size() + 1;
    w.reserve(start + bytes);
    // The runs are copied in together up to each candidate written whole in its place.
    std::vector<std::string> runs_before;
    for (Share& share : shares) {
      for (std::size_t i = 0; i < share.runs.size(); ++i) {
        if (!share.runs[i].empty()) runs_before.push_back(std::move(share.runs[i]));
        if (i < share.whole.size()) {
          w.raw_all(runs_before);
          runs_before.clear();
          write(w, v.candidates[share.whole[i].first], share.whole[i].second);
        }
      }
    }
    w.raw_all(runs_before);
  }
  if (since || !by_place) {
    // Each place's piece: its place in the held list while its candidate is there as it
    // was, and whether its standing moved. Over another listing that takes a compare of two
    // whole candidates a place, so it is worked out in shares, each walking the lists from
    // where its first candidate would stand; the pieces are then written in order.
    constexpr std::uint32_t kSentWhole = ~std::uint32_t{0};
    std::vector<std::uint32_t> held_at(n, kSentWhole);
    std::vector<char> moved(n, 0);
    std::vector<const kernel::CandidateStanding*> shown(n, nullptr);
    if (answering && keep) now.standing.resize(n);
    side_by_side_in_shares(n, [&](std::size_t from, std::size_t to) {
      const kernel::CandidateId& first = v.candidates[from].id;
      std::size_t active = static_cast<std::size_t>(
          std::lower_bound(layout.active.begin(), layout.active.end(), from) -
          layout.active.begin());
      const std::span<const kernel::CandidateId> ids =
          by_place ? std::span<const kernel::CandidateId>() : by_id;
      std::size_t standing = static_cast<std::size_t>(
          std::lower_bound(ids.begin(), ids.end(), first) - ids.begin());
      std::size_t walked = 0;
      if (since && !since_same)
        walked = static_cast<std::size_t>(
            std::partition_point(since->shown.begin(), since->shown.end(),
                                 [&](const store::Candidate& c) { return c.id < first; }) -
            since->shown.begin());
      for (std::size_t k = from; k < to; ++k) {
        const store::Candidate& c = v.candidates[k];
        if (by_place) {
          if (active < layout.active.size() && layout.active[active] == k)
            shown[k] = &standings[active++];
        } else {
          int order = 1;
          while (standing < ids.size() && (order = ids[standing].view().compare(c.id.view())) < 0)
            ++standing;
          if (standing < ids.size() && order == 0) shown[k] = &standings[standing];
        }
        const std::optional<kernel::CandidateStanding> figures = figures_of(shown[k]);
        if (answering && keep) now.standing[k] = figures;
        if (!since || !keep || !kept[k]) continue;
        const std::optional<std::size_t> place = since->find(v.candidates, k, walked);
        if (place && since->kept[*place] && same_at(since->shown, *place, v.candidates, k)) {
          held_at[k] = static_cast<std::uint32_t>(*place);
          moved[k] = since->standing[*place] != figures;
        }
      }
    });
    for (std::size_t k = 0; k < n; ++k) {
      if (held_at[k] != kSentWhole && !moved[k]) {
        runs.add(held_at[k]);
        continue;
      }
      runs.flush();
      if (held_at[k] != kSentWhole) {
        w.begin_object().key("at").number(std::uint64_t{held_at[k]});
        write_close(w, shown[k]);
      } else if (texts[k]) {
        w.raw(*texts[k]);
        write_close(w, shown[k]);
      } else {
        write(w, v.candidates[k], shown[k]);
      }
    }
  }
  runs.flush();
  if (answering && keep) now.kept = kept;
  // Texts past the memo's bound go, freed among threads.
  if (!keep_texts) {
    side_by_side_in_shares(n, [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k) texts[k].reset();
    });
  }
  if (keep) {
    gone_.push_back(std::exchange(last_shown_, v.candidates));
    last_kept_ = kept;
    last_texts_ = std::move(texts);
  } else if (n > kMostKept) {
    gone_.push_back(std::exchange(last_shown_, {}));
    last_kept_.clear();
    last_texts_.clear();
  }
  return now;
}

// The place in the list of each candidate the ranking's indices name: the graph's candidates
// are the active ones, unless the view was put together otherwise.
std::span<const std::uint32_t> places_of_ranked(const DecisionView& v, const Layout& layout,
                                                std::vector<std::uint32_t>& places) {
  if (!v.standing_ids || v.standing_ids->size() == layout.active.size()) return layout.active;
  places.reserve(v.standing_ids->size());
  for (const kernel::CandidateId& id : *v.standing_ids)
    places.push_back(static_cast<std::uint32_t>(
        std::partition_point(v.candidates.begin(), v.candidates.end(),
                             [&](const store::Candidate& c) { return c.id < id; }) -
        v.candidates.begin()));
  return places;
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
  std::unique_lock lock(mutex_);
  const Answered* since = held ? answered(*held) : nullptr;
  w.begin_object();
  if (since) w.key("since").number(since->revision);
  w.key("name").string(v.name);
  w.key("workspace").string(v.workspace);
  w.key("candidates").begin_array();
  const Layout& layout = layout_of(v);
  Answered now = write_all(w, v, layout, since, held.has_value());
  w.end_array();
  w.key("ranking");
  std::vector<std::uint32_t> by_id;
  if (!v.ranked || !write_ranking(w, *v.ranking, *v.ranked, places_of_ranked(v, layout, by_id)))
    write_ranking(w, *v.ranking, v.candidates);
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
      if (answered_.size() > kAnswersKept) {
        gone_.push_back(std::move(answered_.front().shown));
        answered_.pop_front();
      }
    }
  }
  w.end_object();
  std::vector<ShownCandidates> gone = std::exchange(gone_, {});
  lock.unlock();
  for (ShownCandidates& list : gone) list.let_go();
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

// What a view works out from its graph and goal alone, kept for the next view of the same
// graph: a graph held here is never grown in place (a growth works on a copy of its own), so
// a reading handing over the same object hands over the same graph. Immutable once kept.
struct FromGraph {
  std::shared_ptr<const kernel::PreferenceGraph> graph;
  std::shared_ptr<const std::vector<kernel::CandidateStanding>> standings;
  bool has_conflicts = false;
  struct ForGoal {
    kernel::RankingGoal goal;
    std::shared_ptr<const kernel::Ranking> ranking;
    std::shared_ptr<const kernel::RankedIndices> ranked;
    // The question asked with no cross-check due, then with one due, once worked out.
    std::optional<std::optional<kernel::Comparison>> asked[2];
  };
  std::vector<ForGoal> goals;
};

// The last few decisions' FromGraph, kept with the connection. An answer the connection
// records lets go of every one of them as it is written, so that the growth it brings
// works on the graph in place instead of a copy; a view worked out from a reading made
// before such a write keeps nothing.
class Shelf {
 public:
  std::uint64_t mark() {
    std::lock_guard lock(mutex_);
    return mark_;
  }
  std::shared_ptr<const FromGraph> find(std::string_view decision) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, kept] : kept_)
      if (id == decision) return kept;
    return nullptr;
  }
  void put(std::string_view decision, std::uint64_t mark, std::shared_ptr<const FromGraph> from) {
    std::lock_guard lock(mutex_);
    if (mark != mark_) return;
    std::erase_if(kept_, [&](const auto& one) { return one.first == decision; });
    // Each holds its decision's graph, which the connection holds as well until it changes.
    if (kept_.size() >= kDecisions) kept_.erase(kept_.begin());
    kept_.emplace_back(std::string(decision), std::move(from));
  }
  void drop() {
    std::lock_guard lock(mutex_);
    ++mark_;
    kept_.clear();
  }

 private:
  static constexpr std::size_t kDecisions = 3;
  std::mutex mutex_;
  std::uint64_t mark_ = 0;
  std::vector<std::pair<std::string, std::shared_ptr<const FromGraph>>> kept_;  // newest last
};

// Only a new answer grows a graph handed over before: a retirement, a provenance or a
// change of the active candidates has the connection start a new one.
class KeptWork : public store::RowWatcher {
 public:
  // Under the store's lock.
  std::shared_ptr<Shelf> shelf(store::sqlite::Connection& conn) {
    if (!watching_) {
      store::watch_rows(conn, *this);
      watching_ = true;
    }
    return shelf_;
  }
  void after_row(std::string_view table, Op, std::int64_t) override {
    if (table == "preference_events") shelf_->drop();
  }
  void on_rollback() override { shelf_->drop(); }

 private:
  bool watching_ = false;
  const std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

// What the view reads of the store, in one hold of its lock; the rest is worked out from
// it after the lock is released.
struct Stored {
  DecisionView view;  // its candidates shared from `candidates` after the lock
  std::string decision;
  store::Candidates::SharedListing candidates;
  store::PendingGraph graph;
  kernel::RankingGoal goal;
  store::CrossCheckSummary checks;
  std::shared_ptr<Shelf> shelf;
  std::uint64_t mark = 0;  // the shelf's, as the answers were read
};

Result<Stored> read_stored(store::Store& workspace, std::string_view decision) {
  store::Decisions decisions(workspace);
  DecisionView v;
  std::shared_ptr<Shelf> shelf =
      workspace.connection().kept<KeptWork>().shelf(workspace.connection());
  const std::uint64_t mark = shelf->mark();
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
  return Stored{
      std::move(v), std::string(decision), std::move(candidates), std::move(answers.graph),
      goal,         std::move(checks),     std::move(shelf),      mark};
}

// Below this many candidates a thread costs more than the work it would take beside.
constexpr std::size_t kBeside = 2'000;

// Two jobs of a view, on two threads when the decision is large, each on either.
template <class First, class Second>
void beside(std::size_t candidates, First&& first, Second&& second) {
  support::in_parts(2, candidates >= kBeside ? 2 : 1, [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) k == 0 ? first() : second();
  });
}

// The ranking, standings, conflicts and next question of `graph` for `goal`, taken from
// `kept` where it is of the same graph and holds them (then `kept` itself is answered), and
// the place of `goal` among its goals.
std::pair<std::shared_ptr<const FromGraph>, std::size_t> from_graph(
    std::shared_ptr<const FromGraph> kept, std::shared_ptr<const kernel::PreferenceGraph> graph,
    const kernel::RankingGoal& goal, std::uint64_t asked) {
  if (kept && kept->graph != graph) kept.reset();
  std::size_t place = 0;
  const FromGraph::ForGoal* known = nullptr;
  if (kept) {
    const auto at = std::find_if(kept->goals.begin(), kept->goals.end(),
                                 [&](const FromGraph::ForGoal& g) { return g.goal == goal; });
    place = static_cast<std::size_t>(at - kept->goals.begin());
    if (at != kept->goals.end()) known = &*at;
  }
  const std::uint64_t relations = graph->stats().direct_relations;
  const bool due = crosscheck_due(relations, asked);
  if (known && known->asked[due]) return {kept, place};
  auto out = kept ? std::make_shared<FromGraph>(*kept) : std::make_shared<FromGraph>();
  if (!known) {
    place = out->goals.size();
    out->goals.push_back({goal, nullptr, nullptr, {}});
  }
  FromGraph::ForGoal& for_goal = out->goals[place];
  // The next question reads nothing of the rest, and is often the longest part.
  const auto ask = [&] { for_goal.asked[due] = next_question(*graph, goal, relations, asked); };
  const auto rest = [&] {
    if (!kept) {
      out->graph = graph;
      out->standings =
          std::make_shared<const std::vector<kernel::CandidateStanding>>(graph->standings());
      out->has_conflicts = !graph->conflicts().empty();
    }
    if (known) return;
    kernel::RankedIndices ranked;
    for_goal.ranking = std::make_shared<const kernel::Ranking>(kernel::rank(*graph, goal, &ranked));
    for_goal.ranked = std::make_shared<const kernel::RankedIndices>(std::move(ranked));
  };
  beside(kept && known ? 0 : graph->size(), ask, rest);
  return {std::move(out), place};
}

// The long part: the graph grown by the answers read, the files of every media item asked
// after, the ranking and the next question. Fails only as the graph does.
Result<DecisionView> worked_out(Stored stored,
                                const std::optional<std::filesystem::path>& previews) {
  DecisionView v = std::move(stored.view);
  v.candidates = ShownCandidates(std::move(stored.candidates));
  // The media and citations read nothing of the graph, whose growth is the longer wait.
  Result<std::shared_ptr<const kernel::PreferenceGraph>> grown;
  beside(
      v.candidates.size(), [&] { grown = std::move(stored.graph).take(); },
      [&] {
        mark_missing_media(v.candidates, previews);
        stop_citing_overridden(v.candidates);
      });
  std::shared_ptr<const kernel::PreferenceGraph> graph = TRY(std::move(grown));
  store::CrossCheckSummary& checks = stored.checks;
  const std::uint64_t asked = checks.matched + checks.reversed + checks.equal + checks.skipped;
  const std::shared_ptr<const FromGraph> found = stored.shelf->find(stored.decision);
  const auto [from, place] = from_graph(found, std::move(graph), stored.goal, asked);
  const FromGraph::ForGoal& for_goal = from->goals[place];
  v.ranking = for_goal.ranking;
  v.ranked = for_goal.ranked;
  v.next_question =
      *for_goal.asked[crosscheck_due(for_goal.ranking->stats.direct_relations, asked)];
  v.standings = from->standings;
  v.standing_ids =
      std::shared_ptr<const std::vector<kernel::CandidateId>>(from->graph, &from->graph->candidates());
  v.has_conflicts = from->has_conflicts;
  v.crosschecks = {asked, checks.matched, checks.reversed, checks.equal, checks.skipped, {}};
  for (store::CrossCheckDisagreement& d : checks.disagreements)
    v.crosschecks.disagreements.push_back({std::move(d.left), std::move(d.right), d.reversed});
  if (from != found) stored.shelf->put(stored.decision, stored.mark, from);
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
