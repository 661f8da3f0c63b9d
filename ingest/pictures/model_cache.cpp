/*
 * Keeps rewritten models on disk between runs, one file for each name, and hands one back only if
 * its header proves it fits. cached_rewrite asks kept first and otherwise runs the rewrite and
 * passes the result to keep. Both build the same path and the same key, a digest of the build's
 * identity and `made_from`, so a new build or a new source misses the old entry and overwrites it.
 * Failure to read or write is silent: the caller then simply gets a freshly made model.
 */
#include "ingest/pictures/model_cache.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "ingest/documents/text_file.hpp"
#include "ingest/vetted.hpp"
#include "support/sha256.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;

// An entry: this line, the key and the body's SHA-256 each on a line, then the body.
constexpr std::string_view kMagic = "parimonde rewritten model\n";
// As large as a model file may be: anything larger is no entry, and is not read.
constexpr std::uint64_t kEntryCap = 512 << 20;

std::string digest_of(std::string_view bytes) {
  return support::sha256_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// Uses its own address as a probe: of all the objects loaded into the process, the one with a
// segment covering that address is the one this code was linked into, be it the program or a
// shared library. Its notes are then searched for the build ID.
std::string build_id_here() {
  struct Search {
    ElfW(Addr) code;
    std::string id;
  } search{reinterpret_cast<ElfW(Addr)>(&build_id_here), {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* object, std::size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        bool here = false;
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const auto& h = object->dlpi_phdr[i];
          const ElfW(Addr) start = object->dlpi_addr + h.p_vaddr;
          here = here || (h.p_type == PT_LOAD && s.code >= start && s.code < start + h.p_memsz);
        }
        // Zero makes dl_iterate_phdr go on to the next object; the 1 below ends the walk once the
        // right object was searched, with or without an ID.
        if (!here) return 0;
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const auto& h = object->dlpi_phdr[i];
          if (h.p_type != PT_NOTE) continue;
          const auto* at = reinterpret_cast<const char*>(object->dlpi_addr + h.p_vaddr);
          const char* const end = at + h.p_memsz;
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof(ElfW(Nhdr));
            // Names and descriptors are padded to 4 bytes: a name of 4 takes 4, one of 5 takes 8.
            // The sizes in the note header leave the padding out.
            const char* desc = name + ((note->n_namesz + 3) & ~3u);
            if (desc + note->n_descsz > end) break;
            // The length of 4 counts the terminating NUL, which is why the comparison also spans 4
            // characters.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::string_view(name, 4) == std::string_view("GNU", 4))
              for (std::size_t b = 0; b < note->n_descsz; ++b)
                s.id += fmt::format("{:02x}", static_cast<unsigned char>(desc[b]));
            at = desc + ((note->n_descsz + 3) & ~3u);
          }
        }
        return 1;
      },
      &search);
  return search.id;
}

std::string key_of(std::string_view made_from) {
  return digest_of(fmt::format("{}\n{}", build_identity(), made_from));
}

// "a b/c" gives "a-b-c.model". The name is no part of the key, so `made_from` has to tell apart
// entries whose names fall together.
fs::path entry_path(const fs::path& folder, std::string_view name) {
  std::string file(name);
  for (char& c : file)
    if (c == ' ' || c == '/') c = '-';
  return folder / (file + ".model");
}

// The entry's body when it is whole and made from `key`.
std::optional<std::string> read_entry(const fs::path& path, std::string_view key) {
  auto file = open_ordinary(path);
  if (!file) return std::nullopt;
  const auto status = file->status();
  if (!status || static_cast<std::uint64_t>(status->st_size) > kEntryCap) return std::nullopt;
  auto bytes = read_up_to(*file, kEntryCap);
  // Checked again because the file may have grown since its status was taken.
  if (!bytes || bytes->size() > kEntryCap) return std::nullopt;
  std::string_view rest = *bytes;  // what is left after the lines taken
  const auto line = [&]() -> std::optional<std::string_view> {
    const auto nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    const auto taken = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    return taken;
  };
  if (!rest.starts_with(kMagic)) return std::nullopt;
  rest.remove_prefix(kMagic.size());
  // Each call moves `rest` past one line, so the key must be taken before the digest, and only
  // after both is `rest` the bare body that gets hashed.
  const auto made_from = line();
  const auto body_digest = line();
  if (!made_from || *made_from != key || !body_digest || *body_digest != digest_of(rest))
    return std::nullopt;
  // `rest` points into these bytes and is not usable after the erase; its size is read before
  // that.
  bytes->erase(0, bytes->size() - rest.size());  // in place: a model's size is no small copy
  return std::move(*bytes);
}

// Best effort: a cache that cannot be written only costs the next start its time.
void write_entry(const fs::path& folder, const fs::path& path, std::string_view key,
                 std::string_view body) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;
  // Made in the same folder so that the rename stays within one file system, where it replaces the
  // old entry in a single step.
  std::string part = (folder / (path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(part.data(), O_CLOEXEC);
  if (fd < 0) return;
  const std::string head = fmt::format("{}{}\n{}\n", kMagic, key, digest_of(body));
  bool written = true;
  for (std::string_view chunk : {std::string_view(head), body}) {
    while (written && !chunk.empty()) {
      // A write may take only part of the chunk, so the loop goes on with what is left. An
      // interrupted call is repeated; any other error, or no progress, gives up.
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) chunk.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // close stands first so that the descriptor is released even after a failed write.
  written = ::close(fd) == 0 && written;
  if (written) fs::rename(part, path, ec);
  if (!written || ec) fs::remove(part, ec);
}

}  // namespace

// Worked out on the first call only; the view stays valid because the string is static.
std::string_view build_identity() {
  static const std::string id = build_id_here();
  return id;
}

// Takes the first line of each kind, so the first processor listed speaks for all, and stops
// reading once it has both. With either missing the answer is empty rather than half an identity.
std::string_view processor_identity() {
  static const std::string id = [] {
    std::ifstream in("/proc/cpuinfo");
    std::string model, flags;
    for (std::string line; std::getline(in, line) && (model.empty() || flags.empty());) {
      if (model.empty() && line.starts_with("model name")) model = line;
      if (flags.empty() && line.starts_with("flags")) flags = line;
    }
    return model.empty() || flags.empty() ? std::string() : model + "\n" + flags;
  }();
  return id;
}

std::optional<std::string> kept(const std::optional<fs::path>& folder, std::string_view name,
                                std::string_view made_from) {
  // Without an identity, different builds would share one key and could read each other's entries.
  if (!folder || build_identity().empty()) return std::nullopt;
  return read_entry(entry_path(*folder, name), key_of(made_from));
}

void keep(const std::optional<fs::path>& folder, std::string_view name, std::string_view made_from,
          std::string_view body) {
  if (!folder || build_identity().empty()) return;
  write_entry(*folder, entry_path(*folder, name), key_of(made_from), body);
}

std::string cached_rewrite(const std::optional<fs::path>& folder, std::string_view name,
                           std::string_view made_from, std::string_view model,
                           const std::function<std::string(std::string_view)>& rewrite) {
  if (auto entry = kept(folder, name, made_from)) return std::move(*entry);
  std::string made = rewrite(model);
  keep(folder, name, made_from, made);
  return made;
}

}  // namespace parimonde::ingest
