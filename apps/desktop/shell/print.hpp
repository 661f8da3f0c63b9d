// Printing a report page to a PDF with the web engine's own printing. A page of more than
// 24 MiB is refused before anything is written. The page is written to the system's
// temporary folder as "parimonde-report-{pid}-{id}.html", loaded into a hidden window
// "parimonde-report-{id}" of its own (the A4 sheet, 595.28 × 841.89 points, as logical
// pixels) whose web view has no command bridge, runs none of the page's scripts, follows
// no navigation away from the page and loads nothing but the data: addresses inside it;
// once it has loaded and every picture has decoded (or failed to), it is printed through
// the toolkit's file printer (found by enumeration) on A4 paper without margins. Success
// means the destination holds a file that begins "%PDF-". The window and the temporary
// page are gone when an answer is given.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "support/result.hpp"

namespace parimonde::desktop::shell::print {

// Blocks the calling worker (at most 30 s for the page to load and 120 s for the printer's
// answer) while the main loop does the work. Must not be called on the main thread, whose
// loop must keep running. `output` must be an absolute path; else "that path cannot be
// written to". Every failure is one sentence; a page over 24 MiB says its size in MB.
support::Result<void, std::string> to_pdf(std::string_view html,
                                          const std::filesystem::path& output);

// The sending end of the channel one print answers on; only the first answer counts.
class Done {
 public:
  virtual ~Done() = default;
  virtual void send(support::Result<void, std::string> result) = 0;
};

// On the main thread, inside the report window's view: prints `view` to `output` and
// answers through `done`, which must live until it has been answered.
void start(WebKitWebView* view, const std::filesystem::path& output, std::shared_ptr<Done> done);

}  // namespace parimonde::desktop::shell::print
