// Shared by the hosting tests: a workspace with the decision "d1" of three candidates, a
// picture on c-pic, a text document on c-doc and another file on c-other, and "d2" with
// c-far holding a file of its own; both offered by a `Hosted` over the real store and a
// corpus state. Asks go in as the server hands them over, with the asker it names.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/decisions/tests/guarded_workspace.hpp"
#include "apps/desktop/hosting/hosted.hpp"
#include "comparators/compose.hpp"
#include "store/media.hpp"
#include "support/sha256.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::hosting::testing {

using comparators::Judge;
using comparators::JudgeKind;
using comparators::Purpose;
using comparators::Sense;
using comparators::Verdict;

inline Judge judge(std::string id, std::vector<Sense> senses, JudgeKind kind = JudgeKind::Person,
                   std::string identity = "Reviewer", std::uint64_t concurrency = 3) {
  return Judge{std::move(id), std::move(identity), kind, std::move(senses), concurrency};
}

inline Asker as(const std::string& judge, const std::string& decision = "d1") {
  return Asker{judge, decision};
}

// The refusal's sentence, or the reply's kind in brackets.
inline std::string refusal(const Reply& reply) {
  if (const auto* r = std::get_if<Reply::Refused>(&reply.kind)) return r->because;
  return "(" + std::string(reply.kind_name()) + ")";
}

class Hosting : public decisions::testing::GuardedWorkspace {
 protected:
  void SetUp() override {
    GuardedWorkspace::SetUp();
    add_decision("d1");
    add_decision("d2");
    for (const char* id : {"c-pic", "c-doc", "c-other"}) add_candidate("d1", id);
    add_candidate("d2", "c-far");
    picture = file("picture.png", "\x89PNG pixels of a picture");
    document = file("notes.txt", "a text document");
    other = file("data.bin", "bytes of another kind");
    far = file("far.bin", "a file of another decision");
    attach("c-pic", "m-pic", picture, store::model::MediaKind::Image);
    attach("c-doc", "m-doc", document, store::model::MediaKind::Text);
    attach("c-other", "m-other", other, store::model::MediaKind::Other);
    attach("c-far", "m-far", far, store::model::MediaKind::Other);
    hosted = std::make_shared<Hosted>(shared_store(), gathered,
                                      [this](const std::filesystem::path& path) {
                                        ++cuts;
                                        return ingest::chunks::chunk(path);
                                      });
    ASSERT_TRUE(hosted->offer("d1", "Which one"));
    ASSERT_TRUE(hosted->offer("d2", "Elsewhere"));
  }

  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file of `size` bytes that takes no room on disk.
  std::filesystem::path sparse(const std::string& name, std::uint64_t size) {
    const auto path = file(name, "");
    std::filesystem::resize_file(path, size);
    return path;
  }
  void attach(const std::string& candidate, const std::string& media,
              const std::filesystem::path& path, store::model::MediaKind kind) {
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE(store::Media(**lock).append_item(candidate, media, path.string(), kind,
                                                 store::model::MediaRole::Primary, std::nullopt));
  }
  static std::string hash_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    support::Sha256 hasher;
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
      hasher.update(std::span(reinterpret_cast<const unsigned char*>(block.data()),
                              static_cast<std::size_t>(in.gcount())));
    return hasher.hex();
  }

  Reply ask(Ask::Kind kind, const std::optional<Asker>& asker) {
    return hosted->answer(Ask{std::move(kind)}, asker);
  }
  // The join a confirmation makes: in the judge's own name.
  Reply join(const Judge& who, const std::string& decision = "d1",
             std::optional<ingest::manifest::Instance> machine = std::nullopt) {
    return ask(Ask::Join{decision, who, "", std::move(machine)}, as(who.id, decision));
  }
  std::optional<Lease> next(const Judge& who, const std::string& decision = "d1") {
    const Reply reply = ask(Ask::Next{decision, who.id, who.senses}, as(who.id, decision));
    const auto* comparison = std::get_if<Reply::Comparison>(&reply.kind);
    if (!comparison) return std::nullopt;
    return comparison->lease;
  }
  // A pair handed to a joined judge at the desk of its senses, as `next` hands one, but of
  // the test's choosing; answers the handed id.
  std::string hand(const Judge& who, const std::string& left, const std::string& right,
                   Purpose purpose = Purpose::Inform, const std::string& decision = "d1") {
    const std::string layer = comparators::compose::name_of(who.senses);
    const std::string n = std::to_string(++handed_);
    const std::string id = "L-" + std::string(32 - n.size(), '0') + n;
    Lease lease{"desk-lease-" + n, left, right, "Which one", 1, who.senses, who.id, who.identity, 0};
    auto desks = hosted->desks.lock();
    EXPECT_TRUE(desks);
    (*desks)->desks[{decision, layer}].leases.insert_or_assign(lease.id, std::pair{lease, purpose});
    Handed handed{decision, layer, lease.id, lease, {}};
    handed.lease.id = id;
    (*desks)->handed.insert_or_assign(id, std::move(handed));
    return id;
  }
  // How many leases the desk of (decision, layer) has out.
  std::size_t out_at(const std::string& decision, const std::string& layer) {
    auto desks = hosted->desks.lock();
    const auto desk = (*desks)->desks.find({decision, layer});
    return desk == (*desks)->desks.end() ? 0 : desk->second.leases.size();
  }
  bool still_handed(const std::string& lease) {
    auto desks = hosted->desks.lock();
    return desks && (*desks)->handed.contains(lease);
  }

  support::testing::TempFolder folder;
  std::filesystem::path picture, document, other, far;
  std::shared_ptr<gathering::Gathered> gathered = std::make_shared<gathering::Gathered>();
  std::shared_ptr<Hosted> hosted;
  std::atomic<int> cuts{0};

 private:
  std::atomic<int> handed_{0};  // judges may be handed pairs on threads of their own
};

}  // namespace parimonde::desktop::hosting::testing
