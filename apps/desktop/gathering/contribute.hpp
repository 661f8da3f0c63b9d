// A folder of this machine brought into a decision's corpus, under this installation's own
// name and id, in the two passes every machine makes: its files with their lengths, then
// the content hashes of the lengths the ledger asks for. For a decision this window owns
// both passes and the union happen here; for one joined on another host the passes run
// here and the union on the host, over the joined connection, so the folder meets what
// every other machine contributed. Folder walks and hashing run on the blocking pool; no
// lock of the corpora is held across a pass, an ask or a wait.
//
// Letting a machine go: the ledger stops waiting for it (whatever it contributed stays),
// it is remembered as gone without so hosting again does not wait for it, and this
// machine's own listed folders are hashed at once when the ledger is now ready.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "apps/desktop/gathering/error.hpp"
#include "apps/desktop/gathering/view.hpp"

namespace parimonde::desktop::gathering {

// How long a joined contribution waits for the host to hear from every machine: `asks`
// hashing asks, `every` apart.
struct Waiting {
  std::size_t asks = 240;
  std::chrono::milliseconds every{500};
};

// The decision's view after `path` (unchanged, the manifests' root) was contributed, its
// subfolders too when `recursive`. `me` is this installation; with no name nothing is read.
boost::asio::awaitable<Result<CorpusView>> contribute(Gathered& gathered, Instance me,
                                                     std::string decision,
                                                     std::filesystem::path path, bool recursive,
                                                     Waiting waiting = {});

// contribute() run on the network runtime and waited for, by a caller on a worker thread
// of its own (never the window's).
Result<CorpusView> add_local_folder(Gathered& gathered, Instance me, std::string decision,
                                    std::filesystem::path path, bool recursive,
                                    Waiting waiting = {});

// Goes ahead without the machine `id` (a placeholder's id too) and answers the view once
// this machine's own listed folders were hashed, when the ledger allowed it. Waits for the
// blocking pool: call it on a worker thread of its own.
Result<CorpusView> forget_machine(Gathered& gathered, std::string_view decision,
                                  std::string_view id);

}  // namespace parimonde::desktop::gathering
