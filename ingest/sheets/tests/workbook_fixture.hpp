// The members of small Office Open XML and OpenDocument workbooks for tests, written as
// plainly as the guards and readers need them.
#pragma once

#include <string>
#include <vector>

#include "ingest/tests/zip_fixture.hpp"

namespace parimonde::ingest::testing {

// The target has to match the name xlsx_members gives the workbook part, since the guard finds the
// workbook through this link.
inline const std::string kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"r\"><Relationship "
    "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

struct XlsxSheet {
  // Copied into an attribute as it stands, so quotes, ampersands and angle brackets must already
  // be escaped.
  std::string name;
  std::string xml;  // the worksheet part
};

// The rows go in unchanged, which lets a test pass cut-off or very large content. An empty string
// gives a sheet without cells.
inline std::string worksheet(const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"m\"><sheetData>" + rows +
         "</sheetData></worksheet>";
}

// A workbook.xml listing `sheet_elements` (whole "<sheet .../>" elements).
inline std::string workbook_xml(const std::string& sheet_elements) {
  // The r prefix is declared here because the sheet elements refer to their parts through r:id.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"m\" xmlns:r=\"r\"><sheets>" +
         sheet_elements + "</sheets></workbook>";
}

// `type` is only the last segment of the type address. The target is not escaped, so a test can
// pass a character reference in it.
inline std::string relationship(const std::string& id, const std::string& type,
                                const std::string& target) {
  return "<Relationship Id=\"" + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
         "\" Target=\"" + target + "\"/>";
}

// A whole package: root relationships, workbook, its relationships, one part per sheet
// ("xl/worksheets/sheetN.xml") and, when given, shared strings and `more` members.
inline std::vector<Member> xlsx_members(const std::vector<XlsxSheet>& sheets,
                                        const std::string& shared_strings = {},
                                        std::vector<Member> more = {}) {
  std::string listed, rels;
  std::vector<Member> parts;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number ties together the sheet's id, its relationship and its part name, so the first
    // sheet is rId1 and sheet1.xml. The target leaves out xl/ because it is relative to the
    // workbook's folder.
    const std::string n = std::to_string(i + 1);
    listed += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n +
              "\"/>";
    rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
    parts.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i].xml});
  }
  // This test and the one before the part is added must agree, or the list would name a part that
  // is not there. The id rIdS cannot clash with the numbered ones.
  if (!shared_strings.empty()) rels += relationship("rIdS", "sharedStrings", "sharedStrings.xml");
  // Tests change these members by index, so the order is fixed: root relationships 0, workbook 1,
  // its relationships 2, sheets from 3 on, then shared strings and the extra members.
  std::vector<Member> out = {
      {"_rels/.rels", kRootRels},
      {"xl/workbook.xml", workbook_xml(listed)},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"r\">" + rels +
           "</Relationships>"},
  };
  out.insert(out.end(), parts.begin(), parts.end());
  if (!shared_strings.empty()) out.push_back({"xl/sharedStrings.xml", shared_strings});
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// The body and styles may use only the four prefixes bound here: office, table, text and style.
// Both are inserted unescaped.
inline std::string ods_content(const std::string& body, const std::string& styles = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
         "xmlns:office=\"o\" xmlns:table=\"t\" xmlns:text=\"x\" xmlns:style=\"s\">"
         "<office:automatic-styles>" +
         styles + "</office:automatic-styles><office:body><office:spreadsheet>" + body +
         "</office:spreadsheet></office:body></office:document-content>";
}

inline std::vector<Member> ods_members(const std::string& content, std::vector<Member> more = {}) {
  // OpenDocument wants the mimetype entry first in the package, so further members are added at
  // the end.
  std::vector<Member> out = {
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true},
      {"META-INF/manifest.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest xmlns:manifest=\"m\"/>"},
      {"content.xml", content},
  };
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

}  // namespace parimonde::ingest::testing
