// Reading a candidate whole: its row, tags, attribute values, media items and held blocks;
// and the decision's candidates listed whole, remembered by the connection between views.
#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "store/attributes.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/id_order.hpp"
#include "store/media.hpp"
#include "store/query.hpp"
#include "store/row_watch.hpp"
#include "store/stretches.hpp"
#include "store/tokens.hpp"
#include "support/side_by_side.hpp"
#include "support/text_hash.hpp"
#include "support/utf8.hpp"

namespace parimonde::store {

namespace {

// The candidates row's own columns; tokens stay text until the row has been read.
struct RawCandidate {
  Candidate candidate;
  std::string status;
  std::string eligibility;
};

sqlite::Result<RawCandidate> read_row(sqlite::Statement& s) {
  RawCandidate raw;
  Candidate& c = raw.candidate;
  c.id = kernel::CandidateId(TRY(s.text(0)));
  c.title = TRY(s.text(1));
  c.subtitle = TRY(s.optional_text(2));
  c.notes = TRY(s.text(3));
  raw.status = TRY(s.text(4));
  raw.eligibility = TRY(s.text(5));
  c.variant_group = TRY(s.optional_text(6));
  c.created_at = TRY(s.int64(7));
  c.updated_at = TRY(s.int64(8));
  c.content = TRY(s.optional_text(9));
  c.archived = TRY(s.int64(10)) != 0;
  return raw;
}

// Candidates of a listing made a share at a time, shared out among threads past thousands.
constexpr std::size_t kListedShare = 256;

constexpr std::string_view kColumnNames =
    "id, title, subtitle, notes, status, eligibility, variant_group, created_at, updated_at, "
    "content, archived";
const std::string kColumns = fmt::format("SELECT {} FROM candidates ", kColumnNames);

Result<void> set_tokens(Candidate& c, std::string_view status, std::string_view eligibility) {
  c.status = TRY(from_token<Status>(status));
  c.eligibility = TRY(from_token<Eligibility>(eligibility));
  return {};
}

Result<Candidate> with_tokens(RawCandidate row) {
  TRY(set_tokens(row.candidate, row.status, row.eligibility));
  return std::move(row.candidate);
}

// Each part of `by_candidate` moved to the candidate of `listing` it is filed under, in one
// walk of both: the map's keys and the listing's ids ascend alike, as unsigned bytes.
template <class Map, class Part>
void hand_over(std::vector<Candidate>& listing, Map& by_candidate, Part Candidate::*part) {
  auto next = by_candidate.begin();
  for (Candidate& c : listing) {
    while (next != by_candidate.end() && std::string_view(next->first) < c.id.view()) ++next;
    if (next == by_candidate.end()) return;
    if (next->first == c.id.view()) c.*part = std::move(next->second);
  }
}

// Its tags, attributes, media and blocks, after its row.
Result<Candidate> with_parts(sqlite::Connection& conn, Candidate c) {
  auto tags = TRY(query::bound(
      conn, "SELECT tag FROM candidate_tags WHERE candidate_id = ?1 ORDER BY tag", c.id.view()));
  c.tags = TRY(query::rows(tags, [](sqlite::Statement& s) { return s.text(0); }));
  c.attributes = TRY(Attributes(conn).attributes_of(c.id.view()));
  c.media = TRY(Media(conn).media_of(c.id.view()));
  c.blocks = TRY(Blocks(conn).blocks_of(c.id.view()));
  return c;
}

Result<Candidate> read_one(sqlite::Connection& conn, std::string_view id) {
  auto stmt = TRY(query::bound(conn, kColumns + "WHERE id = ?1", id));
  auto row = TRY(query::first(stmt, read_row));
  if (!row)
    return std::unexpected(
        StoreError::not_found(fmt::format("candidate {}", support::shortened(id))));
  return with_parts(conn, TRY(with_tokens(std::move(*row))));
}

// A listing's rows as read, before they are made candidates: every text laid side by side
// in one buffer, so that stepping through the rows copies bytes and nothing else, and the
// candidates are then made in id order on threads.
class ListedRows {
 public:
  // The current row of a statement over kColumns, its columns read in their order.
  sqlite::Result<void> add(const sqlite::Statement& s) {
    Row& row = rows_.emplace_back();
    for (int k = 0; k < 7; ++k) TRY(keep(s, k, row));
    row.created_at = TRY(s.int64(7));
    row.updated_at = TRY(s.int64(8));
    TRY(keep(s, 7, row));
    row.archived = TRY(s.int64(10)) != 0;
    return {};
  }

  // Room for `count` rows of short texts.
  void reserve(std::size_t count) {
    rows_.reserve(count);
    texts_.reserve(count * 64);
  }
  std::size_t size() const { return rows_.size(); }
  std::string_view id(std::size_t k) const { return *text(k, 0); }

  // Row k made a candidate, or the failure of its status or eligibility.
  Result<Candidate> candidate(std::size_t k) const {
    Candidate c;
    c.id = kernel::CandidateId(*text(k, 0));
    c.title = *text(k, 1);
    c.subtitle = owned(text(k, 2));
    c.notes = *text(k, 3);
    TRY(set_tokens(c, *text(k, 4), *text(k, 5)));
    c.variant_group = owned(text(k, 6));
    c.content = owned(text(k, 7));
    c.created_at = rows_[k].created_at;
    c.updated_at = rows_[k].updated_at;
    c.archived = rows_[k].archived;
    return c;
  }

 private:
  // id, title, subtitle, notes, status, eligibility, variant_group, content.
  static constexpr int kTexts = 8;
  static constexpr int kTextColumns[kTexts] = {0, 1, 2, 3, 4, 5, 6, 9};
  static constexpr bool kOptional[kTexts] = {false, false, true, false, false, false, true, true};
  static constexpr std::size_t kNull = ~std::size_t{0};

  struct Row {
    std::pair<std::size_t, std::size_t> text[kTexts];  // where, and how long
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool archived = false;
  };

  sqlite::Result<void> keep(const sqlite::Statement& s, int which, Row& row) {
    const int column = kTextColumns[which];
    // A column that may not be NULL fails as reading it as text does.
    const std::optional<std::string_view> text = kOptional[which]
                                                     ? TRY(s.optional_text_view(column))
                                                     : std::optional(TRY(s.text_view(column)));
    if (!text) {
      row.text[which] = {kNull, 0};
      return {};
    }
    row.text[which] = {texts_.size(), text->size()};
    texts_.append(*text);
    return {};
  }

  std::optional<std::string_view> text(std::size_t k, int which) const {
    const auto [at, size] = rows_[k].text[which];
    if (at == kNull) return std::nullopt;
    return std::string_view(texts_).substr(at, size);
  }
  static std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
  }

  std::string texts_;
  std::vector<Row> rows_;
};

// The decision's attribute rows found by walking attribute_values whole in stretches of
// rowids, on the listing's readers in its snapshot: a walk of the table costs a tenth of
// looking each candidate's rows up from the key's index, so long as the table holds not
// many more rows than the decision has candidates.
class WalkedAttributes {
 public:
  explicit WalkedAttributes(std::size_t stretches) : stretches_(stretches) {}

  // Stretch k of n of the table's rowids, as `reader` sees the table, when it holds no more
  // than a few rows for each of the `listed` candidates its reader listed; otherwise, or
  // when this stretch is never read, every_stretch_read is false.
  // Never fails the listing: the walk reads other decisions' rows too, which the listing
  // of this one would not read, so a row that does not read leaves the stretch unread and
  // the candidates read their own attributes instead.
  Result<void> read(std::size_t k, sqlite::Connection& reader, std::int64_t listed) {
    if (!read_rows(k, reader, listed)) stretches_[k] = Stretch{};
    return {};
  }

  bool every_stretch_read() const {
    return std::ranges::all_of(stretches_, [](const Stretch& s) { return s.read; });
  }

 private:
  Result<void> read_rows(std::size_t k, sqlite::Connection& reader, std::int64_t listed) {
    auto ends = TRY(query::bound(reader, "SELECT min(rowid), max(rowid) FROM attribute_values"));
    TRY(ends.step());
    Stretch& stretch = stretches_[k];
    if (ends.is_null(0)) {
      stretch.read = true;
      return {};
    }
    const std::optional<stretches::Edges> edges =
        stretches::stretch_of(TRY(ends.int64(0)), TRY(ends.int64(1)), k, stretches_.size());
    if (!edges) {
      stretch.read = true;
      return {};
    }
    const auto [from, to] = *edges;
    if (stretches::span_of(from, to) > kRowsACandidate * listed) return {};
    auto stmt = TRY(query::bound(
        reader,
        fmt::format("SELECT candidate_id, {} FROM attribute_values WHERE rowid BETWEEN ?1 AND ?2",
                    kStoredAttributeColumns),
        from, to));
    const auto most = static_cast<std::size_t>(to - from + 1);
    stretch.rows.reserve(most);
    stretch.texts.reserve(most * 128);
    while (TRY(stmt.step())) {
      const std::string_view candidate = TRY(stmt.text_view(0));
      const StoredAttribute row = TRY(read_stored_attribute(stmt, 1));
      Kept& kept = stretch.rows.emplace_back();
      kept.candidate = stretch.keep(candidate);
      kept.key = stretch.keep(row.key);
      kept.value = stretch.keep(row.value);
      kept.source = stretch.keep(row.source);
      kept.source_ref = stretch.keep(row.source_ref);
      kept.provenance = stretch.keep(row.provenance);
      kept.confidence = row.confidence;
      kept.review_state = stretch.keep(row.review_state);
      kept.user_override = stretch.keep(row.user_override);
    }
    // By candidate and key, as the listing meets them.
    std::sort(stretch.rows.begin(), stretch.rows.end(), [&](const Kept& a, const Kept& b) {
      const std::string_view ca = *stretch.text(a.candidate), cb = *stretch.text(b.candidate);
      return ca != cb ? ca < cb : *stretch.text(a.key) < *stretch.text(b.key);
    });
    stretch.read = true;
    return {};
  }

 public:
  // A walk of the listed candidates in id order from `first` on, handing each its
  // attributes; rows of candidates not listed, another decision's, are passed over.
  class Walk {
   public:
    Walk(WalkedAttributes& all, std::string_view first) : all_(all) {
      for (const Stretch& s : all.stretches_)
        next_.push_back(std::lower_bound(s.rows.begin(), s.rows.end(), first,
                                         [&](const Kept& r, std::string_view id) {
                                           return *s.text(r.candidate) < id;
                                         }) -
                        s.rows.begin());
    }

    // The attributes of `candidate`, the next listed at or after the last asked for, by
    // key; the first that does not read fails them.
    Result<model::AttributeList> take(std::string_view candidate) {
      found_.clear();
      for (std::size_t p = 0; p < next_.size(); ++p) {
        const Stretch& s = all_.stretches_[p];
        std::size_t& at = next_[p];
        while (at < s.rows.size() && *s.text(s.rows[at].candidate) < candidate) ++at;
        for (; at < s.rows.size() && *s.text(s.rows[at].candidate) == candidate; ++at)
          found_.push_back(s.stored(s.rows[at]));
      }
      const auto by_key = [](const StoredAttribute& a, const StoredAttribute& b) {
        return a.key < b.key;
      };
      if (!std::is_sorted(found_.begin(), found_.end(), by_key))
        std::sort(found_.begin(), found_.end(), by_key);
      model::AttributeList out;
      out.reserve(found_.size());
      for (const StoredAttribute& a : found_) out.push_back(TRY(attribute_of(a)));
      return out;
    }

   private:
    WalkedAttributes& all_;
    std::vector<std::size_t> next_;  // in each stretch
    std::vector<StoredAttribute> found_;
  };

 private:
  // Past this many of the table's rows a listed candidate, its own rows are looked up.
  static constexpr std::int64_t kRowsACandidate = 8;

  // Where a text lies in its stretch's buffer, and how long it is; kNull for NULL.
  using Text = std::pair<std::size_t, std::size_t>;
  static constexpr std::size_t kNull = ~std::size_t{0};
  struct Kept {
    Text candidate, key, value, source, source_ref, provenance, review_state, user_override;
    std::optional<double> confidence;
  };
  // Its rows' texts side by side in one buffer, so that stepping copies bytes alone.
  struct Stretch {
    std::string texts;
    std::vector<Kept> rows;
    bool read = false;

    Text keep(std::optional<std::string_view> text) {
      if (!text) return {kNull, 0};
      const Text at(texts.size(), text->size());
      texts.append(*text);
      return at;
    }
    std::optional<std::string_view> text(Text t) const {
      if (t.first == kNull) return std::nullopt;
      return std::string_view(texts).substr(t.first, t.second);
    }
    StoredAttribute stored(const Kept& k) const {
      return {*text(k.key),       *text(k.value), *text(k.source),       text(k.source_ref),
              text(k.provenance), k.confidence,   *text(k.review_state), text(k.user_override)};
    }
  };
  std::vector<Stretch> stretches_;
};

// The pages of a large buffer just allocated, faulted in on threads before anything is
// written there: one at a time, faulting 100,000 candidates' worth costs tens of ms. Where
// the system cannot, the writes fault them in as before.
void fault_in(void* buffer, std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kShare = std::size_t{1} << 22;
  const auto start = (reinterpret_cast<std::uintptr_t>(buffer) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) & ~(kPage - 1);
  if (end <= start) return;
  support::in_shares(end - start, kShare, 1, [&](std::size_t from, std::size_t to) {
    (void)::madvise(reinterpret_cast<void*>(start + from), to - from, MADV_POPULATE_WRITE);
  });
}

// Each part in one statement for the whole decision, rather than five per candidate.
Result<std::vector<Candidate>> read_listing(sqlite::Connection& conn_, std::string_view decision) {
  // In id order, sorted here rather than through SQLite's temporary b-tree (the decision's
  // index does not hold the id). A token that does not read fails the listing as the first
  // such in id order.
  // A file of many candidates is read in stretches of rowids beside this connection.
  std::vector<ListedRows> stretches;
  std::optional<WalkedAttributes> walked;
  const bool shared = TRY(stretches::read(
      conn_, "candidates", "rowid", decision, std::numeric_limits<std::int64_t>::min(),
      [&](std::size_t n) {
        stretches.resize(n);
        walked.emplace(n);
      },
      [&](std::size_t k, sqlite::Connection& reader, std::int64_t from, std::int64_t to,
          std::int64_t count) -> Result<void> {
        stretches[k].reserve(static_cast<std::size_t>(count));
        auto stmt = TRY(stretches::between(reader, kColumnNames, "candidates", "rowid", decision,
                                           from, to, count));
        while (TRY(stmt.step())) TRY(stretches[k].add(stmt));
        return walked->read(k, reader, count);
      }));
  if (!shared) {
    ListedRows& rows = stretches.emplace_back();
    auto counted = TRY(
        query::bound(conn_, "SELECT COUNT(*) FROM candidates WHERE decision_id = ?1", decision));
    if (TRY(counted.step())) rows.reserve(static_cast<std::size_t>(TRY(counted.int64(0))));
    auto stmt = TRY(query::bound(conn_, kColumns + "WHERE decision_id = ?1", decision));
    while (TRY(stmt.step())) TRY(rows.add(stmt));
  }
  // Each row by its stretch and its place there, in id order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
  {
    std::vector<std::string_view> ids;
    for (const ListedRows& rows : stretches)
      for (std::size_t k = 0; k < rows.size(); ++k) ids.push_back(rows.id(k));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    places.reserve(ids.size());
    for (std::uint32_t s = 0; s < stretches.size(); ++s)
      for (std::uint32_t k = 0; k < stretches[s].size(); ++k) places.emplace_back(s, k);
    order.reserve(ids.size());
    for (const std::size_t k : id_order(ids)) order.push_back(places[k]);
  }
  if (walked && !walked->every_stretch_read()) walked.reset();
  std::vector<Candidate> out;
  out.reserve(order.size());
  fault_in(out.data(), order.size() * sizeof(Candidate));
  out.resize(order.size());
  // The place of the first candidate that does not read, and its failure; and of the first
  // whose attributes do not, which fails the listing only when every candidate reads.
  std::mutex failed_mutex;
  std::optional<std::pair<std::size_t, StoreError>> first_bad, first_bad_attributes;
  const auto failed = [&](auto& first, std::size_t at, StoreError error) {
    std::lock_guard lock(failed_mutex);
    if (!first || at < first->first) first.emplace(at, std::move(error));
  };
  support::in_shares(order.size(), kListedShare, 4, [&](std::size_t from, std::size_t to) {
    const auto id = [&](std::size_t at) { return stretches[order[at].first].id(order[at].second); };
    std::optional<WalkedAttributes::Walk> attributes_walk;
    if (walked && from < to) attributes_walk.emplace(*walked, id(from));
    for (std::size_t at = from; at < to; ++at) {
      auto made = stretches[order[at].first].candidate(order[at].second);
      if (!made) return failed(first_bad, at, std::move(made.error()));
      out[at] = std::move(*made);
      if (!attributes_walk) continue;
      auto attributes = attributes_walk->take(id(at));
      if (attributes)
        out[at].attributes = std::move(*attributes);
      else
        failed(first_bad_attributes, at, std::move(attributes.error()));
    }
  });
  if (first_bad) return std::unexpected(std::move(first_bad->second));

  // A part no candidate of the workspace has is not looked up candidate by candidate: each
  // statement below seeks every candidate of the decision, 100,000 of them just imported.
  const auto any_in = [&](std::string_view table) -> Result<bool> {
    auto stmt = TRY(query::bound(conn_, fmt::format("SELECT 1 FROM {} LIMIT 1", table)));
    return TRY(stmt.step());
  };
  std::map<std::string, std::vector<std::string>, std::less<>> tags;
  if (TRY(any_in("candidate_tags"))) {
    auto tag_rows = TRY(query::bound(conn_,
                                     "SELECT t.candidate_id, t.tag FROM candidate_tags t JOIN "
                                     "candidates c ON c.id = t.candidate_id WHERE "
                                     "c.decision_id = ?1 ORDER BY t.candidate_id, t.tag",
                                     decision));
    while (TRY(tag_rows.step())) {
      std::string candidate = TRY(tag_rows.text(0));
      tags[std::move(candidate)].push_back(TRY(tag_rows.text(1)));
    }
  }
  // Read beside the rows where the table was walked.
  if (first_bad_attributes) return std::unexpected(std::move(first_bad_attributes->second));
  std::map<std::string, model::AttributeList, std::less<>> attributes;
  if (!walked && TRY(any_in("attribute_values")))
    attributes = TRY(Attributes(conn_).attributes_by_candidate(decision));
  std::map<std::string, std::vector<MediaItem>, std::less<>> media;
  if (TRY(any_in("media_items"))) media = TRY(Media(conn_).media_by_candidate(decision));
  std::map<std::string, std::vector<model::HeldBlock>, std::less<>> blocks;
  if (TRY(any_in("block_owners"))) blocks = TRY(Blocks(conn_).blocks_by_candidate(decision));
  hand_over(out, tags, &Candidate::tags);
  hand_over(out, attributes, &Candidate::attributes);
  hand_over(out, media, &Candidate::media);
  hand_over(out, blocks, &Candidate::blocks);
  return out;
}

using support::TextHash;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

bool by_id(const Candidate& a, const Candidate& b) { return a.id < b.id; }

// The candidates a connection has listed, by decision, and those it read one at a time,
// kept exact the way the answers are (store/answers.cpp): every row written to a table a
// whole candidate is read from names its candidate before it changes (so a deleted row
// names it too), and the next listing reads those candidates again, one by one, and
// nothing else; one read alone is dropped and read at its next asking. A rewritten
// document block names the candidates holding it. A rollback, a commit by another
// connection, a deleted decision or more changed candidates than are worth reading one
// by one forget everything, and the next listing reads the file afresh.
class Memory : public ConnectionMemory {
 public:
  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // The decision's listing, brought up to date with the file.
  Result<std::shared_ptr<std::vector<Candidate>>> current(sqlite::Connection& conn,
                                                          std::string_view decision) {
    TRY(bring_up_to_date(conn));
    auto it = listings_.find(decision);
    if (it == listings_.end()) {
      auto listed = std::make_shared<std::vector<Candidate>>(TRY(read_listing(conn, decision)));
      if (text_bytes(*listed) > kMostBytes) return listed;
      it = listings_.emplace(std::string(decision), std::move(listed)).first;
    } else if (text_bytes(*it->second) > kMostBytes) {
      // Grown past the bound since: handed over, and read afresh next time.
      std::shared_ptr<std::vector<Candidate>> listed = std::move(it->second);
      listings_.erase(it);
      return listed;
    }
    return it->second;
  }

  // The decision's listing if one is kept, brought up to date with the file.
  Result<std::shared_ptr<std::vector<Candidate>>> kept(sqlite::Connection& conn,
                                                       std::string_view decision) {
    TRY(bring_up_to_date(conn));
    const auto it = listings_.find(decision);
    if (it == listings_.end()) return nullptr;
    return it->second;
  }

  // One candidate as get_candidate reads it, brought up to date with the file.
  Result<Candidate> one(sqlite::Connection& conn, std::string_view id) {
    TRY(bring_up_to_date(conn));
    if (const auto it = singles_.find(id); it != singles_.end()) return it->second;
    Candidate read = TRY(read_one(conn, id));
    // A failed read keeps nothing, and a large one is not worth its copy.
    if (singles_.size() < kMostSingles && text_bytes(read) <= kMostSingleBytes)
      singles_.emplace(std::string(id), read);
    return read;
  }

 private:
  // Past this many, a listing read afresh costs less than reading them one by one.
  static constexpr std::size_t kMostChanged = 512;
  // A listing holding more text than this (documents read whole into their candidates)
  // is not kept: a second copy of it would cost more memory than its reading costs time.
  static constexpr std::size_t kMostBytes = std::size_t{16} << 20;

  // Every candidate read one at a time is remembered, up to this many, each up to this size.
  static constexpr std::size_t kMostSingles = 4096;
  static constexpr std::size_t kMostSingleBytes = std::size_t{64} << 10;

  static std::size_t text_bytes(const Candidate& c) {
    std::size_t bytes = c.title.size() + c.notes.size() + (c.content ? c.content->size() : 0);
    for (const model::HeldBlock& b : c.blocks) bytes += b.block.text.size();
    return bytes;
  }
  static std::size_t text_bytes(const std::vector<Candidate>& listing) {
    std::size_t bytes = 0;
    for (const Candidate& c : listing) bytes += text_bytes(c);
    return bytes;
  }

  Result<void> bring_up_to_date(sqlite::Connection& conn) {
    if (TRY(must_forget(conn))) {
      listings_.clear();
      singles_.clear();
      changed_.clear();
      changed_blocks_.clear();
    }
    if (auto read_again = read_changed(conn); !read_again) {
      listings_.clear();
      singles_.clear();
      return std::unexpected(std::move(read_again.error()));
    }
    return {};
  }

  void before_row(std::string_view table, const Change& change) override {
    // Nothing to keep exact.
    if ((listings_.empty() && singles_.empty()) || forget_) return;
    int column = -1;
    if (table == "candidates" || table == "candidate_tags" || table == "attribute_values") {
      column = 0;
    } else if (table == "media_items" || table == "block_owners") {
      column = 1;
    } else if (table == "document_blocks") {
      // A new block has no holder yet; its holders are named as they are written.
      if (change.op() != Op::Insert) name(changed_blocks_, change.old_text(0));
      return;
    } else if (table == "decisions") {
      if (change.op() == Op::Delete) forget_ = true;
      return;
    } else {
      return;
    }
    name(changed_, change.old_text(column));
    name(changed_, change.new_text(column));
  }

  void name(TextSet& set, std::optional<std::string_view> id) {
    if (!id || forget_) return;
    if (set.size() >= kMostChanged) {
      forget_ = true;
      changed_.clear();
      changed_blocks_.clear();
      return;
    }
    set.emplace(*id);
  }

  // Every changed candidate read again into the listing of its decision, if that is kept.
  Result<void> read_changed(sqlite::Connection& conn) {
    for (const std::string& block : changed_blocks_) {
      auto holders = TRY(
          query::bound(conn, "SELECT candidate_id FROM block_owners WHERE block_id = ?1", block));
      while (TRY(holders.step())) changed_.emplace(TRY(holders.text_view(0)));
    }
    changed_blocks_.clear();
    if (changed_.empty()) return {};
    for (const std::string& id : changed_) singles_.erase(id);
    for (auto& [decision, listing] : listings_) {
      std::erase_if(own(listing),
                    [&](const Candidate& c) { return changed_.contains(c.id.view()); });
    }
    std::vector<std::string> unreadable;  // decisions whose candidate no longer reads
    for (const std::string& id : changed_) {
      auto owner = TRY(query::bound(conn, "SELECT decision_id FROM candidates WHERE id = ?1", id));
      auto decision = TRY(query::first(owner, [](sqlite::Statement& s) { return s.text(0); }));
      if (!decision) continue;  // gone
      const auto listing = listings_.find(*decision);
      if (listing == listings_.end()) continue;
      auto stmt = TRY(query::bound(conn, kColumns + "WHERE id = ?1", id));
      auto row = TRY(query::first(stmt, read_row));
      if (!row) continue;
      auto whole = with_tokens(std::move(*row));
      if (whole) whole = with_parts(conn, std::move(*whole));
      if (!whole) {
        // The plain listing answers which failure comes first.
        unreadable.push_back(*decision);
        continue;
      }
      std::vector<Candidate>& candidates = own(listing->second);
      candidates.insert(std::upper_bound(candidates.begin(), candidates.end(), *whole, by_id),
                        std::move(*whole));
    }
    changed_.clear();
    for (const std::string& d : unreadable) listings_.erase(d);
    return {};
  }

  // A listing to change, a copy of its own if a caller still holds it. A holder that let go
  // on another thread did so with a release the fence pairs with.
  static std::vector<Candidate>& own(std::shared_ptr<std::vector<Candidate>>& listing) {
    if (listing.use_count() > 1)
      listing = std::make_shared<std::vector<Candidate>>(*listing);
    else
      std::atomic_thread_fence(std::memory_order_acquire);
    return *listing;
  }

  TextSet changed_;
  TextSet changed_blocks_;
  std::unordered_map<std::string, std::shared_ptr<std::vector<Candidate>>, TextHash,
                     std::equal_to<>>
      listings_;
  std::unordered_map<std::string, Candidate, TextHash, std::equal_to<>> singles_;
};

}  // namespace

Result<Candidate> Candidates::get_candidate(std::string_view candidate) {
  return conn_.kept<Memory>().one(conn_, candidate);
}

Result<Candidate> Candidates::read_candidate(std::string_view candidate) {
  return read_one(conn_, candidate);
}

Result<std::vector<Candidate>> Candidates::list_candidates(std::string_view decision) {
  const auto listed = TRY(conn_.kept<Memory>().current(conn_, decision));
  // A listing not kept is handed over as it is.
  if (listed.use_count() == 1) return std::move(*listed);
  return *listed;
}

Result<Candidates::SharedListing> Candidates::shared_candidates(std::string_view decision) {
  return conn_.kept<Memory>().current(conn_, decision);
}

Result<Candidates::SharedListing> Candidates::kept_candidates(std::string_view decision) {
  return conn_.kept<Memory>().kept(conn_, decision);
}

Result<std::vector<Candidate>> Candidates::read_candidates(std::string_view decision) {
  return read_listing(conn_, decision);
}

}  // namespace parimonde::store
