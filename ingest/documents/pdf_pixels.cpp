/*
 * Takes one image stream through `pixels`, which checks the declared size, looks at the last
 * filter and then goes one of two ways: `stored_jpeg` hands back a JPEG, or `decode_stream`
 * unpacks samples that `png` encodes with libvips. The pixel cap is held to the declared size
 * before anything is unpacked, and for a JPEG again to the size in its own header. Refusals travel
 * back as sentence endings, so a new one has to start with a verb.
 */
#include "ingest/documents/pdf_pixels.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "ingest/open_file.hpp"
#include "ingest/pictures/picture_size.hpp"

namespace parimonde::ingest {
namespace {

constexpr std::string_view kAgain =
    "Re-export the PDF, or export the page as a picture and drop that in instead.";

std::string unpacks_too_far() {
  return fmt::format(
      "unpacks to more than {} MB out of a stream a fraction of that size, which is more than "
      "this will hold in memory, so it has been left unread. Export the page as a picture and "
      "drop that in instead.",
      kPdfStreamCap / 1'048'576);
}

std::string undecoded(const PdfFailure& failure) {
  return failure.over_cap ? unpacks_too_far()
                          : fmt::format("could not be decompressed: {}", failure.message);
}

// The pixel size a JPEG file's header gives.
std::optional<PictureSize> jpeg_size(const std::string& jpeg) {
  // `picture_size` reads from an open file, so the bytes go into an anonymous one in memory. A
  // failure here gives no size rather than a refusal, and `pixels` then goes by the dictionary's
  // size alone.
  const int fd = ::memfd_create("pdf-jpeg", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  OpenFile file(fd);
  for (std::size_t at = 0; at < jpeg.size();) {
    const auto n = ::write(fd, jpeg.data() + at, jpeg.size() - at);
    if (n <= 0) return std::nullopt;
    at += static_cast<std::size_t>(n);
  }
  if (!file.rewind()) return std::nullopt;
  return picture_size(file);
}

support::Result<std::string, std::string> png(const std::string& samples, std::uint64_t w,
                                            std::uint64_t h, int bands) {
  static std::once_flag once;
  std::call_once(once, [] { vips_init("parimonde"); });
  // libvips reads `samples` in place, so they must outlive the image, which is let go before this
  // returns. Both sides fit an int, since `pixels` has held w * h to 2^28 with neither zero.
  VipsImage* image = vips_image_new_from_memory(samples.data(), samples.size(), static_cast<int>(w),
                                                static_cast<int>(h), bands, VIPS_FORMAT_UCHAR);
  void* out = nullptr;
  size_t length = 0;
  const bool saved = image != nullptr && vips_pngsave_buffer(image, &out, &length, nullptr) == 0;
  if (image != nullptr) g_object_unref(image);
  if (!saved) {
    // The libvips error buffer gathers messages until it is cleared, so the text is copied out
    // first and the buffer then emptied, or the next failure would repeat this one.
    std::string why = vips_error_buffer();
    vips_error_clear();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return std::unexpected(fmt::format("could not be turned back into a picture: {}", why));
  }
  std::string bytes(static_cast<const char*>(out), length);
  g_free(out);
  return bytes;
}

std::string without_slash(const std::string& name) {
  return name.starts_with('/') ? name.substr(1) : name;
}

}  // namespace

std::string too_many_pixels(std::uint64_t width, std::uint64_t height) {
  // Dividing first finds an overflow before it can happen, and the product then stays at the
  // largest value. 20000 by 20000 gives 400 megapixels.
  const std::uint64_t product =
      height != 0 && width > std::numeric_limits<std::uint64_t>::max() / height
          ? std::numeric_limits<std::uint64_t>::max()
          : width * height;
  return fmt::format(
      "says it is {} by {} pixels, which is {} megapixels and more than this will build as one "
      "picture, so it has been left unread. Export the page as a picture and drop that in "
      "instead.",
      width, height, product / 1'000'000);
}

std::uint64_t image_dimension(QPDFObjectHandle dict, const char* key) {
  auto v = dict.getKey(key);
  if (v.isIndirect() || !v.isInteger()) return 0;
  // A negative number wraps to a huge one: -1 ends up as 4294967295, which `pixels` refuses as too
  // many. The cap also keeps the product of two dimensions inside 64 bits.
  const auto u = static_cast<std::uint64_t>(v.getIntValue());
  return std::min<std::uint64_t>(u, 4'294'967'295);
}

support::Result<std::string, PdfFailure> stored_jpeg(QPDFObjectHandle stream) {
  try {
    auto filters = stream_filters(stream);
    const auto raw = stream.getRawStreamData();
    std::string data(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    if (filters.size() <= 1) return data;
    // A copy that carries only the filters before DCTDecode, with their parameters.
    filters.pop_back();
    auto before = QPDFObjectHandle::newArray();
    for (const auto& f : filters) before.appendItem(QPDFObjectHandle::newName(f));
    auto parms = QPDFObjectHandle::newNull();
    // /DecodeParms runs parallel to the filters, so the copy takes the same leading entries, with
    // null for any that are missing: [/FlateDecode /DCTDecode] keeps the first entry alone.
    if (auto all = stream.getDict().getKey("/DecodeParms"); all.isArray()) {
      parms = QPDFObjectHandle::newArray();
      for (std::size_t i = 0; i < filters.size(); ++i)
        parms.appendItem(static_cast<int>(i) < all.getArrayNItems()
                             ? all.getArrayItem(static_cast<int>(i))
                             : QPDFObjectHandle::newNull());
    }
    auto copy = QPDFObjectHandle::newStream(stream.getOwningQPDF());
    copy.replaceStreamData(data, before, parms);
    return decode_stream(copy);
  } catch (const std::exception& e) {
    return std::unexpected(PdfFailure{false, false, pdf_error_text(e)});
  }
}

support::Result<std::string, std::string> pixels(QPDFObjectHandle image) {
  auto fail = [](std::string why) { return std::unexpected(std::move(why)); };
  auto dict = image.getDict();
  const std::uint64_t w = image_dimension(dict, "/Width"), h = image_dimension(dict, "/Height");
  if (w == 0 || h == 0) return fail("has no size on it");
  if (w * h > kPdfPicturePixels) return fail(too_many_pixels(w, h));

  const auto filters = stream_filters(image);
  const std::string last = filters.empty() ? "" : without_slash(filters.back());
  if (last == "CCITTFaxDecode" || last == "JBIG2Decode" || last == "JPXDecode")
    return fail(fmt::format("is stored as {}, which this cannot open. {}", last, kAgain));
  if (last == "DCTDecode") {
    auto jpeg = stored_jpeg(image);
    if (!jpeg) return fail(undecoded(jpeg.error()));
    if (auto size = jpeg_size(*jpeg);
        size && std::uint64_t{size->width} * size->height > kPdfPicturePixels)
      return fail(too_many_pixels(size->width, size->height));
    return std::move(*jpeg);
  }

  // An /Indexed sample is a position in a palette, so taking it for a grey level would give a
  // wrong picture.
  if (auto space = dict.getKey("/ColorSpace");
      !space.isIndirect() && space.isArray() && space.getArrayNItems() > 0) {
    auto first = space.getArrayItem(0);
    if (!first.isIndirect() && first.isName() && first.getName() == "/Indexed")
      return fail(
          fmt::format("is stored against a colour palette, which this cannot open. {}", kAgain));
  }

  const auto data = decode_stream(image);
  if (!data) return fail(undecoded(data.error()));

  auto bits_value = dict.getKey("/BitsPerComponent");
  const long long bits = bits_value.isInteger() ? bits_value.getIntValue() : 8;
  if (bits == 1) {
    bool invert = false;
    // /Decode [1 0] swaps black and white and [0 1] leaves them, so the first number is enough to
    // tell.
    if (auto decode = dict.getKey("/Decode"); decode.isArray() && decode.getArrayNItems() > 0)
      if (auto first = decode.getArrayItem(0); first.isNumber())
        invert = static_cast<float>(first.getNumericValue()) > 0.5f;
    // Each row starts on a byte boundary: 10 pixels take 2 bytes. The size check keeps the loop
    // inside the data, and bytes after the last row are ignored.
    const std::uint64_t row = (w + 7) / 8;
    if (data->size() < row * h) return fail("is truncated");
    std::string grey(w * h, '\0');
    for (std::uint64_t y = 0; y < h; ++y)
      for (std::uint64_t x = 0; x < w; ++x) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 of its row, shifted right by
        // 5.
        const bool bit = (static_cast<unsigned char>((*data)[y * row + x / 8]) >> (7 - x % 8)) & 1;
        grey[y * w + x] = bit != invert ? '\xFF' : '\0';
      }
    return png(grey, w, h, 1);
  }
  if (bits == 8) {
    // The channel count comes from the data's length, not from /ColorSpace: 100 by 100 pixels in
    // 30000 bytes make 3. The division rounds down, so a few trailing bytes are let through and
    // cut off below, while too few give 0 and are refused.
    const std::uint64_t components = data->size() / (w * h);
    if (components != 1 && components != 3)
      return fail(
          fmt::format("has {} colour channels a page, which this does not read", components));
    return png(data->substr(0, components * w * h), w, h, static_cast<int>(components));
  }
  return fail(fmt::format("is {} bits a channel, which this does not read", bits));
}

}  // namespace parimonde::ingest
