// PDF files made in the tests: text pages drawn through cairo's PDF surface, and
// documents built object by object with qpdf, their stream data written exactly as given.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "ingest/tests/rendered_text.hpp"

namespace parimonde::ingest::testing {

// `length` zero bytes deflated into one zlib stream, without holding them.
inline std::string zeros_deflated(std::uint64_t length) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string in(1 << 20, '\0'), out;
  std::string chunk(1 << 16, '\0');
  for (std::uint64_t left = length;;) {
    const auto take = static_cast<uInt>(std::min<std::uint64_t>(left, in.size()));
    left -= take;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = take;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      rc = deflate(&z, flush);
      out.append(chunk.data(), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

inline std::string deflated(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// A stream holding `raw` as stored, its dictionary naming `filter` (null for none).
inline QPDFObjectHandle raw_stream(QPDF& pdf, const std::string& raw,
                                   QPDFObjectHandle filter = QPDFObjectHandle::newNull(),
                                   QPDFObjectHandle parms = QPDFObjectHandle::newNull()) {
  auto s = QPDFObjectHandle::newStream(&pdf);
  s.replaceStreamData(raw, filter, parms);
  return s;
}

inline QPDFObjectHandle name(const char* n) { return QPDFObjectHandle::newName(n); }
inline QPDFObjectHandle names(std::initializer_list<const char*> ns) {
  auto a = QPDFObjectHandle::newArray();
  for (auto n : ns) a.appendItem(QPDFObjectHandle::newName(n));
  return a;
}

// Writes `pdf` with every stream's data exactly as it is held.
inline void write_pdf(QPDF& pdf, const std::filesystem::path& to, bool object_streams = false) {
  QPDFWriter w(pdf, to.c_str());
  w.setStreamDataMode(qpdf_s_preserve);
  w.setDecodeLevel(qpdf_dl_none);
  w.setCompressStreams(false);
  if (object_streams) w.setObjectStreamMode(qpdf_o_generate);
  w.write();
}

// A page of `width` x `height` points whose content stream is `content`, with the given
// resources dictionary (or none).
inline QPDFObjectHandle add_page(QPDF& pdf, const std::string& content,
                                 QPDFObjectHandle resources = QPDFObjectHandle::newNull(),
                                 double width = 612, double height = 792) {
  auto page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", name("/Page"));
  page.replaceKey("/MediaBox",
                  QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
  if (!resources.isNull()) page.replaceKey("/Resources", resources);
  auto indirect = pdf.makeIndirectObject(page);
  auto pages = pdf.getRoot().getKey("/Pages");
  indirect.replaceKey("/Parent", pages);
  pages.getKey("/Kids").appendItem(indirect);
  pages.replaceKey("/Count", QPDFObjectHandle::newInteger(pages.getKey("/Kids").getArrayNItems()));
  return indirect;
}

// One line of text drawn at a size, at a height from the top of the page.
struct Drawn {
  std::string text;
  double size = 10;
  double top = 72;
};

// A PDF of US-letter pages drawn by cairo in DejaVu Sans, one list of lines a page.
inline void cairo_pdf(const std::filesystem::path& to,
                      const std::vector<std::vector<Drawn>>& pages) {
  auto* surface = cairo_pdf_surface_create(to.c_str(), 612, 792);
  auto* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (const auto& page : pages) {
    for (const auto& line : page) {
      cairo_set_font_size(cr, line.size);
      cairo_move_to(cr, 72, line.top);
      cairo_show_text(cr, line.text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

}  // namespace parimonde::ingest::testing

namespace parimonde::ingest::testing {

// `from` copied to `to`, encrypted with AES-256 under the given user password.
inline void encrypt_pdf(const std::filesystem::path& from, const std::filesystem::path& to,
                        const char* user_password) {
  QPDF pdf;
  pdf.processFile(from.c_str());
  QPDFWriter w(pdf, to.c_str());
  w.setR6EncryptionParameters(user_password, "owner", true, true, true, true, true, true,
                              qpdf_r3p_full, true);
  w.write();
}

}  // namespace parimonde::ingest::testing

#include <vips/vips.h>

namespace parimonde::ingest::testing {

// A JPEG of a white `width` x `height` picture with `text` drawn on it in black, at
// `size` pixels (a twelfth of the height unless given).
inline std::string jpeg_of_text(int width, int height, const std::string& text, double size = 0) {
  vips_init("test");
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size > 0 ? size : height / 12.0);
  cairo_move_to(cr, width / 10.0, height / 5.0);
  cairo_show_text(cr, text.c_str());
  cairo_destroy(cr);
  const std::string png = png_bytes(surface);
  cairo_surface_destroy(surface);
  VipsImage* image = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
  void* out = nullptr;
  size_t length = 0;
  vips_jpegsave_buffer(image, &out, &length, nullptr);
  g_object_unref(image);
  std::string jpeg(static_cast<const char*>(out), length);
  g_free(out);
  return jpeg;
}

// The pixels of a picture file: width, height, bands and the samples row by row.
struct Decoded {
  int width = 0, height = 0, bands = 0;
  std::string samples;
};
inline Decoded decode_picture(const std::string& bytes) {
  vips_init("test");
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) return {};
  Decoded d{
      vips_image_get_width(image), vips_image_get_height(image), vips_image_get_bands(image), {}};
  size_t size = 0;
  void* memory = vips_image_write_to_memory(image, &size);
  d.samples.assign(static_cast<const char*>(memory), size);
  g_free(memory);
  g_object_unref(image);
  return d;
}

// An image XObject holding `raw` under `filter` with the given dictionary entries.
inline QPDFObjectHandle image_stream(
    QPDF& pdf, const std::string& raw, QPDFObjectHandle filter,
    std::initializer_list<std::pair<const char*, QPDFObjectHandle>> entries) {
  auto s = raw_stream(pdf, raw, filter);
  auto d = s.getDict();
  d.replaceKey("/Type", name("/XObject"));
  d.replaceKey("/Subtype", name("/Image"));
  for (auto& [k, v] : entries) d.replaceKey(k, v);
  return s;
}

inline QPDFObjectHandle integer(long long v) { return QPDFObjectHandle::newInteger(v); }

}  // namespace parimonde::ingest::testing
