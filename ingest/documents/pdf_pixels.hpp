// One image object of a PDF made into a picture file the text recogniser can decode: a
// JPEG as stored (any filters before its DCTDecode undone under the stream cap), or plain
// 1-bit and 8-bit samples made into a PNG. Every image it cannot make into a picture is
// refused with the end of a sentence that follows "page {n} " (it starts with a verb).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "support/result.hpp"
#include "ingest/documents/pdf_objects.hpp"

namespace parimonde::ingest {

inline constexpr std::uint64_t kPdfPicturePixels = 268'435'456;  // 2^28

// "says it is {w} by {h} pixels, which is {w*h/10^6} megapixels and more than ...".
std::string too_many_pixels(std::uint64_t width, std::uint64_t height);

// /Width or /Height as an image gives it: an integer written in the dictionary itself,
// taken as unsigned and capped at 2^32 - 1; 0 for anything else.
std::uint64_t image_dimension(QPDFObjectHandle dict, const char* key);

// The JPEG file inside a stream whose last filter is DCTDecode: its data as stored, or with
// the filters before DCTDecode undone under kPdfStreamCap.
support::Result<std::string, PdfFailure> stored_jpeg(QPDFObjectHandle stream);

// Picture bytes, or the sentence ending that says why there are none.
support::Result<std::string, std::string> pixels(QPDFObjectHandle image);

}  // namespace parimonde::ingest
