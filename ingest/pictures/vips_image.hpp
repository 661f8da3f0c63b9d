// An owned libvips image and the one way a conversion step is chained onto it, shared by
// every reader and writer of pictures. Include only where libvips is called.
#pragma once

#include <vips/vips.h>

#include <memory>

namespace parimonde::ingest {

struct VipsUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
  void operator()(VipsRegion* region) const { g_object_unref(region); }
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

// The image `step(in, &out)` makes of `in`, or none when `in` is none or the step fails
// (its error cleared); `in` is dropped either way.
template <class Step>
VipsPtr then(VipsPtr in, Step step) {
  if (!in) return nullptr;
  VipsImage* out = nullptr;
  if (step(in.get(), &out) != 0) {
    vips_error_clear();
    return nullptr;
  }
  return VipsPtr(out);
}

}  // namespace parimonde::ingest
