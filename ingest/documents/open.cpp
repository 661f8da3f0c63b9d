/*
 * Opens a document by choosing a reader from its file extension, then puts every reader's result
 * through the same clean-up. Folders and special files are turned away first, the reader runs
 * where its exceptions become refusals, and the text is then freed of null characters and given
 * uniform line ends. If the result has neither a refusal nor text worth reading, a refusal is
 * added last.
 */
#include "ingest/documents/open.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/documents/docx.hpp"
#include "ingest/documents/html.hpp"
#include "ingest/documents/pages_preview.hpp"
#include "ingest/documents/pdf_reader.hpp"
#include "ingest/documents/rtf.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/pictures/picture_file.hpp"
#include "ingest/pictures/recogniser.hpp"
#include "ingest/sheets/sheet_read.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

bool one_of(std::string_view ext, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (ext == s) return true;
  return false;
}

// Compares `ext` exactly, so it has to arrive in lower case and without its dot. Formats known but
// not read get advice on exporting, and other extensions reach the general refusal at the end.
Opened dispatch(const std::filesystem::path& path, const std::string& ext) {
  if (one_of(ext, {"md", "markdown", "txt", "csv", "tsv"})) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::move(bytes.error());
    Opened o;
    o.text = decode_text(*bytes);
    return o;
  }
  if (ext == "rtf") return read_rtf(path);
  if (ext == "htm" || ext == "html") return read_html(path);
  if (ext == "pdf") return from_pdf(path);
  if (ext == "docx") return from_docx(path);
  if (one_of(ext, {"xlsx", "xlsm", "xls", "ods"})) return from_sheet(path);
  if (one_of(ext, {"png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff", "webp"}))
    return read_picture_file(path, shared_recogniser);
  if (ext == "pages") return read_pages_preview(path, from_pdf);
  if (ext == "doc")
    return Opened::refused(
        "This is the old Word format. Open it in Word and save as .docx, or export a PDF.");
  if (ext == "key" || ext == "numbers")
    return Opened::refused(
        "Keynote and Numbers files cannot be read directly. Export to PDF and try again.");
  return Opened::refused(fmt::format("nothing here reads a .{} file", ext));
}

// Builds a new string in one pass, so replaced text is not searched again. `from` must not be
// empty, as the position would then stop advancing.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (auto hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out.append(text, at);
  text = std::move(out);
}

}  // namespace

Opened guarded(std::string_view ext, const std::function<Opened()>& read) {
  std::string why;
  try {
    return read();
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  // Reached after an exception that is not a std::exception, or one with an empty message.
  if (why.empty()) why = "it gave no reason";
  return Opened::refused(fmt::format(
      "the reader for .{} files stopped part way through this one ({}), so nothing has been "
      "taken from it. Re-saving or re-exporting it from the application that made it usually "
      "produces a file this can read.",
      ext, why));
}

namespace {

// U+0000 is never text, and cuts what follows it short in every C string downstream: it
// goes, and the offsets into the text move with what stood after it.
void drop_nul(Opened& opened) {
  std::vector<std::uint64_t> nul;
  for (auto at = opened.text.find('\0'); at != std::string::npos;
       at = opened.text.find('\0', at + 1))
    nul.push_back(at);
  if (nul.empty()) return;
  // Moves an offset back by the number of nulls before it. With nulls at 1 and 3, offset 4 becomes
  // 2, which is where that character stands once both are gone.
  auto moved = [&](std::uint64_t& offset) {
    offset -=
        static_cast<std::uint64_t>(std::lower_bound(nul.begin(), nul.end(), offset) - nul.begin());
  };
  for (auto& r : opened.regions) {
    moved(r.start);
    moved(r.end);
  }
  for (auto& p : opened.inline_pictures) moved(p.at);
  std::erase(opened.text, '\0');
}

}  // namespace

void finish(Opened& opened) {
  // Nulls go first, so that a carriage return and line feed with a null between them are joined in
  // time to count as one line end.
  drop_nul(opened);
  if (opened.text.find('\r') != std::string::npos) {
    // The pair is replaced before the single carriage return, or each Windows line end would
    // become two.
    replace_all(opened.text, "\r\n", "\n");
    replace_all(opened.text, "\r", "\n");
  }
  // A reader's own refusal is more exact than the general one below and is kept.
  if (opened.refusal || Opened::worth_reading(opened.text)) return;
  const auto pictures = opened.inline_pictures.size();
  opened.refusal =
      pictures > 0
          ? fmt::format("no text came out of this, only {} image{}. It is most likely a scan.",
                        pictures, pictures == 1 ? "" : "s")
          : std::string(
                "no text came out of this, and nothing on it could be recognised as text "
                "either.");
}

Opened open(const std::filesystem::path& path) {
  const std::string ext = lowered_extension(path).value_or("");
  struct stat st {};
  // If stat fails, the path still goes to its reader, whose result then tells what happened. It
  // follows symbolic links, so a link to a folder is refused as a folder.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Opened::refused(kFolderRefusal);
    // Reading a pipe or device could block or never end, so these are refused before a reader
    // opens them.
    if (!S_ISREG(st.st_mode)) return Opened::refused(NOT_ORDINARY);
  }
  Opened opened = guarded(ext, [&] { return dispatch(path, ext); });
  finish(opened);
  return opened;
}

}  // namespace parimonde::ingest
