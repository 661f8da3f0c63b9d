// Reading a generated workbook of 100,000 rows and 10 columns (five of shared texts, five of
// numbers) through `open`, beside python3-openpyxl in read-only mode reading every cell of
// the same file; best of three runs each, the file in the page cache. Prints a table with
// the ratio and this process's peak resident size; asserts nothing.
//   bench_sheets                make a file under the temporary folder and compare
//   bench_sheets make PATH      only write the file
//   bench_sheets read PATH      only read it with open (for timing whole processes)
//   bench_sheets sheet PATH     only read it with from_sheet, without open's word count
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/best_seconds.hpp"
#include "ingest/documents/open.hpp"
#include "ingest/sheets/sheet_read.hpp"

namespace {

namespace fs = std::filesystem;
using parimonde::bench::best_seconds;

// The cell references in make use one letter per column, so kColumns can go no higher than 26. The
// shared text table's count is a literal that depends on both numbers.
constexpr int kRows = 100'000;
constexpr int kColumns = 10;

// Summing over the values makes openpyxl produce each cell, since read-only mode parses rows only
// as they are iterated.
const char* kOpenpyxl =
    "import sys, openpyxl\n"
    "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
    "n = 0\n"
    "for ws in wb.worksheets:\n"
    "    for row in ws.iter_rows(values_only=True):\n"
    "        n += sum(1 for v in row if v is not None)\n"
    "print(n)\n";

// The last argument of zip_source_buffer is 0, so libzip neither copies nor frees the bytes and
// reads them only in zip_close. The string must stay alive and unchanged until then; the non-const
// reference keeps temporaries out.
void add(zip_t* zip, const char* name, std::string& bytes) {
  zip_source_t* src = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
  if (zip_file_add(zip, name, src, ZIP_FL_ENC_UTF_8) < 0) std::abort();
}

void make(const fs::path& path) {
  // 500000 is 100,000 rows times the five even columns, and 1000 is the number of texts the loop
  // below adds. Change these with kRows, kColumns or the loop.
  std::string shared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"500000\" uniqueCount=\"1000\">";
  for (int i = 0; i < 1000; ++i) shared += fmt::format("<si><t>item number {} of the list</t></si>", i);
  shared += "</sst>";
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // Sheet rows are numbered from 1, so r serves both as the row's number and in its cell
  // references.
  for (int r = 1; r <= kRows; ++r) {
    sheet += fmt::format("<row r=\"{}\">", r);
    for (int c = 0; c < kColumns; ++c) {
      const char column = static_cast<char>('A' + c);
      if (c % 2 == 0) {
        // With t="s" the value is a zero-based index into the shared texts, and the modulus keeps
        // it within the 1000 there. Cell C1 has r = 1 and c = 2, so it holds 9, "item number 9 of
        // the list"; A143 wraps from 1001 to 1.
        sheet += fmt::format("<c r=\"{}{}\" t=\"s\"><v>{}</v></c>", column, r, (r * 7 + c) % 1000);
      } else {
        // Without a t attribute the value is a plain number: D2 has r = 2 and c = 3, giving 3.5.
        sheet += fmt::format("<c r=\"{}{}\"><v>{}</v></c>", column, r, r * 0.25 + c);
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "</Types>";
  // A reader starts here, follows the target to the workbook, and from there resolves the sheet's
  // r:id through the workbook's own links. The ids and targets must therefore agree with the part
  // names added below.
  std::string root =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  std::string workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
      "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  std::string links =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "</Relationships>";
  int code = 0;
  // ZIP_TRUNCATE discards the contents of a file already at this path, so no old entries remain.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) std::abort();
  add(zip, "[Content_Types].xml", types);
  add(zip, "_rels/.rels", root);
  add(zip, "xl/workbook.xml", workbook);
  add(zip, "xl/_rels/workbook.xml.rels", links);
  add(zip, "xl/sharedStrings.xml", shared);
  add(zip, "xl/worksheets/sheet1.xml", sheet);
  // Compression and writing happen here, while all the part strings are still in scope.
  if (zip_close(zip) != 0) std::abort();
}

// Counts the non-empty cells over all sheets, a walk that also puts the result to use.
std::size_t read(const fs::path& path, bool through_open = true) {
  const auto opened =
      through_open ? parimonde::ingest::open(path) : parimonde::ingest::from_sheet(path);
  std::size_t cells = 0;
  for (const auto& sheet : opened.sheets)
    for (const auto& row : sheet.rows)
      for (const auto& cell : row) cells += !cell.empty();
  return cells;
}

// VmHWM is the kernel's high-water mark of resident memory, which does not fall when memory is
// freed. std::stol skips the blanks after the label and stops before the unit; without such a line
// the answer is -1.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") {
    make(argv[2]);
    return 0;
  }
  if (argc == 3 && (std::string(argv[1]) == "read" || std::string(argv[1]) == "sheet")) {
    const std::size_t cells = read(argv[2], std::string(argv[1]) == "read");
    std::printf("%zu cells, peak %ld KiB\n", cells, peak_kib());
    return 0;
  }
  const fs::path path = fs::temp_directory_path() / fmt::format("parimonde-bench-{}.xlsx", ::getpid());
  make(path);
  const std::string script = fs::temp_directory_path() / fmt::format("parimonde-bench-{}.py", ::getpid());
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script) << kOpenpyxl;
  const std::string command = fmt::format("/usr/bin/python3 '{}' '{}' > /dev/null", script, path.string());
  // An untimed run first: it shows that Python and openpyxl work, as the timed runs ignore the
  // exit status, and it warms the page cache.
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "python3-openpyxl could not read the file\n");
    return 1;
  }
  std::size_t cells = 0;
  const double ours = best_seconds(3, [&] { cells = read(path); });
  // Taken for the whole process so far, so building the workbook in make counts too; the read mode
  // gives the figure without it. Python is a separate process and adds nothing.
  const long peak = peak_kib();
  // Times the whole command, including the shell, Python's start and the import of openpyxl.
  const double theirs = best_seconds(3, [&] { (void)std::system(command.c_str()); });
  fmt::print("{:<34} {:>9} {:>12}\n", "what", "wall s", "x openpyxl");
  // The ratio is our time over openpyxl's, so 0.50 means half its time.
  fmt::print("{:<34} {:>9.3f} {:>12.2f}\n", "open (guard and reader)", ours, ours / theirs);
  fmt::print("{:<34} {:>9.3f} {:>12.2f}\n", "openpyxl read-only, every cell", theirs, 1.0);
  fmt::print("{} rows x {} columns, {} cells read, file {:.1f} MB, our peak {} KiB\n", kRows,
             kColumns, cells, fs::file_size(path) / 1e6, peak);
  // Removed only now because the line above still asks for the file's size.
  fs::remove(path);
  fs::remove(script);
}
