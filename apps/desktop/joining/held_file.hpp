// A held content handed over as a file in the session folder, for the measuring of sound
// recordings. The file is written once: whole into a hidden part file beside it, flushed,
// then renamed into place, under the content's own lock, so a failed write leaves nothing
// at its name and nobody opening the same content meets it half written. No other lock is
// held while it is written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "apps/desktop/joining/joining.hpp"
#include "support/io_error.hpp"

namespace parimonde::desktop::joining {

// Writes a whole file into a folder that exists (writing::bytes_into).
using WriteWhole =
    std::function<support::IoResult<void>(const std::filesystem::path&, std::string_view)>;

// The path of the file holding the held bytes of `key`, named after the pair in hand's
// holding of it ("track" when it holds none); none when the key is not held, or when the
// judge left or joined anew meanwhile (a file written then stays). A file already at
// that path is used as it is. A folder or file that cannot be made answers the system's
// sentence.
Result<std::optional<std::filesystem::path>> held_as_file(Joining& joining, std::string_view key);
// The same, writing through `write`.
Result<std::optional<std::filesystem::path>> held_as_file(Joining& joining, std::string_view key,
                                                          const WriteWhole& write);

}  // namespace parimonde::desktop::joining
