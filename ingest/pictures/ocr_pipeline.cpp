#include "ingest/pictures/ocr_pipeline.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ingest/documents/text_file.hpp"
#include "ingest/path_names.hpp"
#include "ingest/pictures/detection_ranges.hpp"
#include "ingest/pictures/head_rewrite.hpp"
#include "ingest/pictures/model_cache.hpp"
#include "ingest/pictures/model_rewrite.hpp"
#include "ingest/pictures/recognition_ranges.hpp"
#include "ingest/pictures/resample.hpp"
#include "ingest/pictures/text_boxes.hpp"
#include "ingest/vetted.hpp"
#include "support/sha256.hpp"
#include "support/side_by_side.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {
namespace {

// Pictures are detected at most this long on their longer side; the sides are multiples of
// 32, as the detection model's strides need. Longer, and the large type of an enlarged small
// picture is split at its spaces; shorter, and small type on a full page is lost.
constexpr std::uint32_t kDetectionLongest = 1536;
constexpr std::uint32_t kStride = 32;
// The recognition model reads lines 48 pixels high, at least 320 wide, one at a time: a
// batch of several is padded to its widest line, and its feature maps (tens of megabytes)
// outgrow the processor's caches, so that each line took half as long again. Its
// operators are too small to share out among threads (waking them cost a sixth more
// processor time than the work), so the model runs on one thread and a page read alone has
// its lines read two at a time: each reader holds a line's working memory, and with four a
// page's peak rose from about 300 MB to as much as 460 MB.
constexpr std::uint32_t kLineHeight = 48;
constexpr std::uint32_t kLineWidth = 320;
constexpr std::size_t kLineReaders = 2;
// More readers join a page's lines while cores stand idle, as when the pages read beside it
// have finished: 8-bit lines hold little working memory, and without them the last pages of
// a batch were read two lines at a time on a machine otherwise idle.
constexpr std::size_t kMostLineReaders = 4;
// Detected boxes hug the letters; the recognition model drops the spaces of a line cut that
// tight, so each line is cut with this fraction of its height to spare on every side.
constexpr float kLineMargin = 0.15f;
// A line read with less confidence than this is noise rather than text.
constexpr float kDropBelow = 0.5f;
constexpr std::uint64_t kCharacterListCap = 16 << 20;
constexpr std::uint64_t kModelCap = 512 << 20;

std::atomic<MomentWatcher> watcher{nullptr};

void moment(std::string_view what) {
  if (const MomentWatcher w = watcher.load(std::memory_order_relaxed)) w(what);
}

// Both models were trained on pictures in blue, green, red order.
constexpr int kBgr[3] = {2, 1, 0};

support::Result<std::vector<std::string>, std::string> read_characters(
    const std::filesystem::path& path) {
  auto file = open_ordinary(path);
  if (!file) {
    if (file.error().is_invalid_input())
      return std::unexpected(std::string("the character list is not a regular file"));
    return std::unexpected(
        fmt::format("the character list could not be read: {}", file.error().message()));
  }
  auto bytes = read_up_to(*file, kCharacterListCap);
  if (!bytes)
    return std::unexpected(
        fmt::format("the character list could not be read: {}", bytes.error().message()));
  if (bytes->size() > kCharacterListCap)
    return std::unexpected(std::string("the character list is far too long to be one"));
  std::vector<std::string> chars{""};  // index 0 is the model's blank
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    chars.push_back(support::lossy_text(line));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  chars.push_back(" ");  // the model also reads spaces, after the listed characters
  return chars;
}

// A model read whole and loaded with its activations folded (ingest/pictures/model_rewrite.hpp),
// to run on `threads` threads (0: every usable core) on `memory`; in 8 bits where `ranges`
// were measured on these bytes. The rewrite is taken from `cache` when it holds one.
support::Result<onnx::Session, std::string> load_model(
    const onnx::Runtime& runtime, const std::filesystem::path& path, int threads,
    onnx::Memory memory, const RecognitionRanges* ranges, bool detection,
    const std::optional<std::filesystem::path>& cache) {
  auto file = open_ordinary(path);
  if (!file)
    return std::unexpected(file.error().is_invalid_input() ? std::string("it is not a regular file")
                                                           : file.error().message());
  auto bytes = read_up_to(*file, kModelCap);
  if (!bytes) return std::unexpected(bytes.error().message());
  if (bytes->size() > kModelCap)
    return std::unexpected(std::string("it is far too large to be one"));
  const std::string_view kind = detection ? "detection" : "recognition";
  moment(fmt::format("{} model read", kind));
  const std::string digest =
      support::sha256_hex({reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()});
  const auto measured = ranges ? ranges_for(*ranges, digest) : std::span<const onnx::Range>{};
  moment(fmt::format("{} model hashed", kind));
  // A later start takes the runtime's own optimised form, which makes a session in a fifth of
  // the time; failing that, this build's rewrite, kept or made, from which the session is made
  // and its optimised form kept.
  const auto made = [&](std::string_view form,
                        const std::function<std::string(std::string_view)>& rewrite) {
    const std::string name = fmt::format("{} {}", kind, form);
    const std::string made_from = fmt::format("{}\n{}", name, digest);
    const int on = threads > 0 ? threads : onnx::usable_cores();
    const std::string optimised = fmt::format("{} on {} threads", name, on);
    const std::string optimised_from = fmt::format("{}\nONNX Runtime {}\n{}\n{} threads", made_from,
                                                   runtime.version(), processor_identity(), on);
    const bool keeps = cache && !processor_identity().empty();
    if (auto kept_form = keeps ? kept(cache, optimised, optimised_from) : std::nullopt) {
      moment(fmt::format("{} rewrite ready", kind));
      auto session =
          onnx::Session::from_bytes(runtime, *kept_form, threads, memory, {.already = true});
      moment(fmt::format("{} session made", kind));
      if (session) return session;
    }
    const std::string model = cached_rewrite(cache, name, made_from, *bytes, rewrite);
    moment(fmt::format("{} rewrite ready", kind));
    // Written by the runtime beside the entries, then kept as one of them.
    std::error_code ec;
    std::filesystem::path saved;
    if (keeps && (std::filesystem::create_directories(*cache, ec), !ec))
      saved = *cache / fmt::format("{}.{}.saving", optimised, ::getpid());
    bool saving = !saved.empty();
    auto session = [&] {
      if (saving)
        if (auto made =
                onnx::Session::from_bytes(runtime, model, threads, memory, {.save_to = saved}))
          return made;
      saving = false;  // what cannot be saved is still loaded
      return onnx::Session::from_bytes(runtime, model, threads, memory);
    }();
    moment(fmt::format("{} session made", kind));
    if (session && saving)
      if (auto file = open_ordinary(saved))
        if (auto written = read_up_to(*file, kModelCap); written && written->size() <= kModelCap)
          keep(cache, optimised, optimised_from, *written);
    if (!saved.empty()) std::filesystem::remove(saved, ec);
    return session;
  };
  if (!measured.empty()) {
    // The weights' form is the processor's, so it is part of what a kept rewrite is made from:
    // a cache folder shared with a processor without VNNI must not hand it signed weights.
    const bool signed_weights = onnx::signed_weights_exact();
    auto eight_bit = made(signed_weights ? "8-bit" : "8-bit unsigned", [&](std::string_view model) {
      return onnx::head_in_eight_bits(
                 onnx::fold_activations(std::string(model), measured, detection, signed_weights)
                     .model)
          .model;
    });
    if (eight_bit) return eight_bit;
  }  // a runtime without the 8-bit operators still reads with floats
  return made("floats", [&](std::string_view model) {
    return onnx::fold_activations(std::string(model), {}, detection).model;
  });
}

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// One detected line, cut straight out of the picture. Tall narrow lines are read turned a
// quarter to the left, as vertical text.
struct Line {
  Box found;                   // as detected: where the text was read
  Box box;                     // with the margin it is cut with
  float across = 0, down = 0;  // the cut box's own width and height
  bool turned = false;
  float width() const { return turned ? down : across; }
  float height() const { return turned ? across : down; }
};

// The box grown by `m` on every side.
Box with_margin(Box b, float m) {
  const float w = std::max(distance(b[0], b[1]), distance(b[3], b[2]));
  const float h = std::max(distance(b[0], b[3]), distance(b[1], b[2]));
  if (w < 1 || h < 1) return b;
  const Point along{(b[1].x - b[0].x) / w * m, (b[1].y - b[0].y) / w * m};
  const Point down{(b[3].x - b[0].x) / h * m, (b[3].y - b[0].y) / h * m};
  const float sx[] = {-1, 1, 1, -1}, sy[] = {-1, -1, 1, 1};
  for (int k = 0; k < 4; ++k) {
    b[k].x += sx[k] * along.x + sy[k] * down.x;
    b[k].y += sx[k] * along.y + sy[k] * down.y;
  }
  return b;
}

// Writes the line, scaled to `w` × kLineHeight, into one batch slot of width `stride`.
void cut(const RgbPicture& p, const Line& line, std::uint32_t w, std::uint32_t stride,
         float* slot) {
  std::vector<float> rgb;
  sample_box(p, line.box, line.across, line.down, line.turned, w, kLineHeight, rgb);
  const std::size_t plane = static_cast<std::size_t>(kLineHeight) * stride;
  const std::size_t sampled = static_cast<std::size_t>(kLineHeight) * w;
  for (int c = 0; c < 3; ++c)
    for (std::uint32_t ty = 0; ty < kLineHeight; ++ty) {
      const float* from = &rgb[kBgr[c] * sampled + static_cast<std::size_t>(ty) * w];
      float* to = &slot[c * plane + static_cast<std::size_t>(ty) * stride];
      for (std::uint32_t tx = 0; tx < w; ++tx) to[tx] = (from[tx] / 255.0f - 0.5f) / 0.5f;
    }
}

// The recognition model's input for one line.
LineInput line_input(const RgbPicture& p, const Line& l) {
  const float proportion =
      std::max(static_cast<float>(kLineWidth) / kLineHeight, l.width() / l.height());
  const auto stride = static_cast<std::uint32_t>(kLineHeight * proportion);
  LineInput in{{1, 3, kLineHeight, stride},
               std::vector<float>(3 * static_cast<std::size_t>(kLineHeight) * stride, 0.0f)};
  const auto w = std::min<std::uint32_t>(
      stride, static_cast<std::uint32_t>(std::ceil(kLineHeight * l.width() / l.height())));
  cut(p, l, std::max<std::uint32_t>(w, 1), stride, in.values.data());
  return in;
}

// The lines to read among the boxes found, each cut with its margin.
std::vector<Line> lines_in(const std::vector<Box>& boxes) {
  std::vector<Line> lines;
  for (const Box& found : boxes) {
    const float across = std::max(distance(found[0], found[1]), distance(found[3], found[2]));
    const float down = std::max(distance(found[0], found[3]), distance(found[1], found[2]));
    if (across < 1 || down < 1) continue;
    // A turned line's height is the box's width: a margin measured along its length took in
    // the lines beside it, and nothing of it was read.
    const bool turned = down / across >= 1.5f;
    const Box b = with_margin(found, kLineMargin * (turned ? across : down));
    Line line{found, b, std::max(distance(b[0], b[1]), distance(b[3], b[2])),
              std::max(distance(b[0], b[3]), distance(b[1], b[2]))};
    line.turned = turned;
    lines.push_back(line);
  }
  return lines;
}

// Reads one line: its text and the mean confidence of its characters.
support::Result<std::pair<std::string, float>, std::string> recognise(
    const onnx::Session& model, const std::vector<std::string>& characters, const RgbPicture& p,
    const Line& l) {
  LineInput in = line_input(p, l);
  auto out = model.run(in.shape, in.values);
  if (!out) return std::unexpected(out.error());
  const std::size_t classes = characters.size();
  if (out->shape.size() != 3 || out->shape[0] != 1 ||
      out->shape[2] != static_cast<std::int64_t>(classes))
    return std::unexpected("the recognition model answered oddly");
  const auto steps = static_cast<std::size_t>(out->shape[1]);
  std::string text;
  float sum = 0;
  std::size_t kept = 0, previous = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* probs = &out->values[t * classes];
    const std::size_t best = first_highest({probs, classes});
    if (best != 0 && (t == 0 || best != previous)) {
      text += characters[best];
      sum += probs[best];
      ++kept;
    }
    previous = best;
  }
  return std::pair{std::move(text), kept ? sum / static_cast<float>(kept) : 0.0f};
}

}  // namespace

struct OcrPipeline::Models {
  const onnx::Runtime& runtime;
  onnx::Session detection;
  onnx::Session recognition;
  std::vector<std::string> characters;
  std::atomic<int> in_hand{0};  // pictures being read
  // Threads reading a line, and pictures at their lines, over every picture in hand: the
  // others in hand are detecting or waiting to, and will need a core of their own.
  std::atomic<int> reading_lines{0};
  std::atomic<int> pages_at_lines{0};
  // The detection model's working memory is most of what reading a picture takes. Two
  // pictures in hand take turns on `detection`'s threads. From three on, every picture in
  // hand detects at once, up to the cores: its operators scale poorly past a few threads, and
  // letting in one more for every two in hand left seven of fifteen cores idle while the
  // first eight detected, the pages let in last being the last to finish. In 8 bits, on
  // mapped memory, a detection beside the others adds some 35 MB.
  std::mutex gate{};
  std::condition_variable turn{};
  int detecting = 0;  // under gate
  std::atomic<int> awaiting_detection{0};
  // Pictures detected side by side run on a session of one thread each: sharing the
  // threads of `detection`, eight at once took as long as one after another, and more
  // processor time.
  // Loaded the first time it is needed, so that a page read alone holds no second copy.
  std::filesystem::path detection_path{};
  const RecognitionRanges* ranges = nullptr;  // detection's
  std::optional<std::filesystem::path> cache{};
  std::mutex loading_side{};
  std::optional<onnx::Session> side_detection{};  // under loading_side until loaded
  std::atomic<int> coming{0};                     // pictures on their way to predict

  // Called with loading_side held.
  support::Result<void, std::string> load_beside() {
    if (side_detection) return {};
    auto loaded = load_model(runtime, detection_path, 1, onnx::Memory::mapped, ranges, true, cache);
    if (!loaded)
      return std::unexpected("the detection model could not be loaded: " + loaded.error());
    side_detection.emplace(std::move(*loaded));
    return {};
  }

  support::Result<const onnx::Session*, std::string> detection_beside() {
    const std::lock_guard lock(loading_side);
    if (auto loaded = load_beside(); !loaded) return std::unexpected(std::move(loaded.error()));
    return &*side_detection;
  }
};

namespace {

// The runtime allocates each operator's output, up to tens of megabytes, and frees it a few
// operators later, hundreds of times a page. By default glibc serves each from a fresh
// mapping whose pages the kernel faults in and zeroes: a third of a page's time went there.
// Served from the heap they are reused instead (a setting of the whole process: blocks of up
// to 32 MiB come from the heap, and up to 128 MiB of its free top is kept); the heap is given
// back once no picture is being read (see Reading).
void reuse_working_memory() {
  static const bool once = [] {
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
  }();
  (void)once;
}

int detections_allowed(int in_hand) {
  return in_hand <= 2 ? 1 : std::min(in_hand, static_cast<int>(support::usable_cores()));
}

// Counts a picture in hand for as long as it is read; the last one out trims the heap.
class Reading {
 public:
  explicit Reading(std::atomic<int>& count) : count_(count) { ++count_; }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading() {
    if (--count_ == 0) ::malloc_trim(0);
  }

 private:
  std::atomic<int>& count_;
};

}  // namespace

void watch_moments(MomentWatcher w) { watcher.store(w); }

std::size_t first_highest(std::span<const float> values) {
  // A step's answer holds thousands of classes: searched one comparison after another, a
  // line's answer took 0.7 ms of its 21. Each block's highest is found in lanes the compiler
  // makes vector ones, and only the first block to hold the highest is searched one by one.
  // A NaN is passed over, as the plain search does, unless it comes first.
  constexpr std::size_t kBlock = 64, kLanes = 16;
  if (values.empty() || std::isnan(values[0])) return 0;
  const std::size_t n = values.size();
  float best = -std::numeric_limits<float>::infinity();
  std::size_t block = 0;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    float lane[kLanes];
    std::fill_n(lane, kLanes, -std::numeric_limits<float>::infinity());
    for (std::size_t k = 0; k < kBlock; k += kLanes)
      for (std::size_t j = 0; j < kLanes; ++j) {
        const float v = values[i + k + j];
        lane[j] = v > lane[j] ? v : lane[j];
      }
    float high = lane[0];
    for (std::size_t j = 1; j < kLanes; ++j) high = lane[j] > high ? lane[j] : high;
    if (high > best) {
      best = high;
      block = i;
    }
  }
  for (std::size_t k = i; k < n; ++k)
    if (values[k] > best) {
      best = values[k];
      block = i;
    }
  // Only a block whose highest beats every earlier one is taken, so it holds the first.
  for (std::size_t k = block; k < std::min(block + kBlock, n); ++k)
    if (values[k] == best) return k;
  return 0;  // not reached: values[0] is no NaN, so some value is the highest
}

OcrPipeline::Coming::Coming(const OcrPipeline& pipeline) : count_(&pipeline.models_->coming) {
  // Loaded here, it is ready by the time the pictures decoded meanwhile reach detection; they
  // waited for it a tenth of a second. A failure is told by the detection that needs it.
  if (detections_allowed(++*count_) > 1) {
    Models& models = *pipeline.models_;
    const std::unique_lock lock(models.loading_side, std::try_to_lock);
    if (lock) (void)models.load_beside();
  }
}

OcrPipeline::Coming::~Coming() { --*count_; }

OcrPipeline::Coming OcrPipeline::coming() const { return Coming(*this); }

OcrPipeline::OcrPipeline(std::unique_ptr<Models> models) : models_(std::move(models)) {}
OcrPipeline::OcrPipeline(OcrPipeline&&) noexcept = default;
OcrPipeline::~OcrPipeline() = default;

support::Result<OcrPipeline, std::string> OcrPipeline::build(
    const std::filesystem::path& detection, const std::filesystem::path& recognition,
    const std::filesystem::path& characters, const std::optional<std::filesystem::path>& cache,
    bool floats_only) {
  auto chars = read_characters(characters);
  if (!chars) return std::unexpected(chars.error());
  auto runtime = onnx::Runtime::get();
  if (!runtime) return std::unexpected(runtime.error());
  moment("runtime loaded");
  // Detection's feature maps are what a page's peak is made of; they are mapped (see
  // onnx::Memory). Recognition's are small.
  const RecognitionRanges* detection_measured = floats_only ? nullptr : &kDetectionRanges;
  // Side by side: every page waits for both, on a machine otherwise idle.
  std::optional<support::Result<onnx::Session, std::string>> det, rec;
  std::atomic<int> next{0};
  support::side_by_side(2, [&](std::size_t) {
    for (int model; (model = next++) < 2;) {
      if (model == 0)
        det.emplace(load_model(**runtime, detection, 0, onnx::Memory::mapped, detection_measured,
                               true, cache));
      else
        rec.emplace(load_model(**runtime, recognition, 1, onnx::Memory::heap,
                               floats_only ? nullptr : &kRecognitionRanges, false, cache));
    }
  });
  if (!*det) return std::unexpected("the detection model could not be loaded: " + det->error());
  if (!*rec) return std::unexpected("the recognition model could not be loaded: " + rec->error());
  auto shape = (*rec)->output_shape();
  if (!shape) return std::unexpected("the recognition model could not be loaded: " + shape.error());
  if (shape->size() != 3 || (*shape)[2] != static_cast<std::int64_t>(chars->size()))
    return std::unexpected(
        fmt::format("the character list holds {} characters where the recognition model reads {}",
                    chars->size() - 2, shape->size() == 3 ? (*shape)[2] - 2 : 0));
  reuse_working_memory();
  // Loading freed several copies of each model (read, rewritten, parsed, laid out for the
  // kernels); left in the heap, they stayed resident under every page.
  ::malloc_trim(0);
  auto models = std::unique_ptr<Models>(
      new Models{**runtime, std::move(**det), std::move(**rec), std::move(*chars)});
  models->detection_path = detection;
  models->ranges = detection_measured;
  models->cache = cache;
  moment("ready");
  return OcrPipeline(std::move(models));
}

support::Result<std::vector<std::vector<TextRegion>>, std::string> OcrPipeline::predict(
    const std::vector<const RgbPicture*>& pictures) const {
  const Reading reading(models_->in_hand);
  std::vector<std::vector<TextRegion>> results;
  for (const RgbPicture* p : pictures) {
    auto regions = read(*p);
    if (!regions) return std::unexpected(regions.error());
    results.push_back(std::move(*regions));
  }
  return results;
}

LineInput OcrPipeline::detection_input(const RgbPicture& p) {
  const std::uint32_t longest = std::max(p.width, p.height);
  const float ratio =
      longest > kDetectionLongest ? static_cast<float>(kDetectionLongest) / longest : 1.0f;
  const auto side = [&](std::uint32_t n) {
    const auto rounded = static_cast<std::uint32_t>(
        std::lround(static_cast<float>(n) * ratio / static_cast<float>(kStride)));
    return std::max(kStride, rounded * kStride);
  };
  const std::uint32_t dw = side(p.width), dh = side(p.height);
  const std::size_t plane = static_cast<std::size_t>(dw) * dh;
  LineInput input{{1, 3, dh, dw}, {}};
  const RgbPicture scaled = lanczos3(p, dw, dh);
  input.values.resize(3 * plane);
  constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
  // A byte's value in each channel is looked up, not worked out with two divisions a value.
  for (int c = 0; c < 3; ++c) {
    std::array<float, 256> normalised;
    for (int v = 0; v < 256; ++v)
      normalised[v] = (static_cast<float>(v) / 255.0f - kMean[c]) / kStd[c];
    const std::uint8_t* from = scaled.rgb.data() + kBgr[c];
    float* to = &input.values[c * plane];
    for (std::size_t i = 0; i < plane; ++i) to[i] = normalised[from[3 * i]];
  }
  return input;
}

support::Result<std::vector<Box>, std::string> OcrPipeline::detect(const RgbPicture& p) const {
  // Each copy of the page is let go as soon as the next one is made: the scaled picture once
  // it is the model's input, the input once the model has answered, the answer once its
  // boxes are drawn. The input is taken after scaling, into the room that scaling's own
  // working copy (as large) has just freed, which would otherwise stay resident beside it.
  ++models_->awaiting_detection;
  // Counted with the pictures still on their way, the first to arrive detects beside them
  // rather than alone on every thread; and the gate widens as pictures arrive, not only as
  // others finish.
  const auto allowed = [&] {
    return detections_allowed(std::max(models_->in_hand.load(), models_->coming.load()));
  };
  models_->turn.notify_all();
  {
    std::unique_lock lock(models_->gate);
    models_->turn.wait(lock, [&] { return models_->detecting < allowed(); });
    ++models_->detecting;
  }
  moment("detection let in");
  const bool beside = allowed() > 1;
  --models_->awaiting_detection;
  auto found = [&]() -> support::Result<std::vector<Box>, std::string> {
    LineInput input = detection_input(p);
    const auto dw = static_cast<std::uint32_t>(input.shape[3]);
    const auto dh = static_cast<std::uint32_t>(input.shape[2]);
    auto session = beside ? models_->detection_beside()
                          : support::Result<const onnx::Session*, std::string>(&models_->detection);
    if (!session) return std::unexpected(std::move(session.error()));
    auto map = (*session)->run(input.shape, input.values);
    std::vector<float>().swap(input.values);
    if (!map) return std::unexpected(map.error());
    if (map->values.size() != static_cast<std::size_t>(dw) * dh)
      return std::unexpected("the detection model answered oddly");
    return text_boxes(map->values.data(), dw, dh, static_cast<float>(p.width) / dw,
                      static_cast<float>(p.height) / dh, p.width, p.height);
  }();
  // The model's mapped pages are handed to the picture waiting next, if any, instead of being
  // faulted in afresh; the last one in line gives them back, whether or not this one's
  // detection failed. While pictures take turns to detect, each also gives back what its
  // detection left in the heap, for its peak. Detecting side by side, the heap stays: trimming
  // every thread's heap after each detection made their next lines fault their working memory in
  // afresh (a tenth of the processor time went to the kernel), and this thread reuses what it
  // keeps.
  if (models_->awaiting_detection.load() == 0) models_->runtime.release_mapped();
  if (allowed() == 1) ::malloc_trim(0);
  {
    const std::lock_guard lock(models_->gate);
    --models_->detecting;
  }
  models_->turn.notify_all();
  if (!found) return std::unexpected(std::move(found.error()));
  moment("detected");
  std::vector<Box> boxes = std::move(*found);
  reading_order(boxes);
  return boxes;
}

support::Result<std::vector<LineInput>, std::string> OcrPipeline::line_inputs(
    const RgbPicture& p) const {
  if (p.width == 0 || p.height == 0) return std::vector<LineInput>{};
  const Reading reading(models_->in_hand);
  auto boxes = detect(p);
  if (!boxes) return std::unexpected(boxes.error());
  std::vector<LineInput> out;
  for (const Line& l : lines_in(*boxes)) out.push_back(line_input(p, l));
  return out;
}

support::Result<std::vector<TextRegion>, std::string> OcrPipeline::read(const RgbPicture& p) const {
  if (p.width == 0 || p.height == 0) return std::vector<TextRegion>{};
  auto boxes = detect(p);
  if (!boxes) return std::unexpected(boxes.error());
  const std::vector<Line> lines = lines_in(*boxes);

  // The page's share of the cores, up to kLineReaders.
  const auto in_hand = static_cast<std::size_t>(std::max(1, models_->in_hand.load()));
  const std::size_t readers = std::clamp<std::size_t>(
      static_cast<std::size_t>(onnx::usable_cores()) / in_hand, 1,
      std::min<std::size_t>(kLineReaders, std::max<std::size_t>(lines.size(), 1)));
  std::vector<std::optional<std::pair<std::string, float>>> read(lines.size());
  std::atomic<std::size_t> next{0};
  std::mutex failing;
  std::optional<std::string> failure;
  std::atomic<std::size_t> readers_here{readers};
  const auto cores = static_cast<int>(support::usable_cores());
  std::vector<std::jthread> joined;  // joined before anything they write is read
  const auto idle_cores = [&] {
    const int waiting = models_->in_hand.load() - models_->pages_at_lines.load();
    return cores - models_->reading_lines.load() - std::max(waiting, 0);
  };
  std::function<void(bool)> read_lines;
  // A reader beside those there while a core is idle and lines are left for it; only one of
  // the page's first readers calls them in, so that it alone adds to `joined`.
  const auto call_in = [&] {
    while (readers_here.load() < kMostLineReaders && idle_cores() > 0 &&
           next.load() + readers_here.load() < lines.size()) {
      ++readers_here;
      try {
        joined.emplace_back(read_lines, false);
      } catch (const std::system_error&) {
        --readers_here;
        return;
      }
    }
  };
  read_lines = [&](bool calls_in) {
    ++models_->reading_lines;
    for (std::size_t i; (i = next++) < lines.size();) {
      auto line = recognise(models_->recognition, models_->characters, p, lines[i]);
      if (!line) {
        const std::lock_guard lock(failing);
        if (!failure) failure = std::move(line.error());
        next = lines.size();
        break;
      }
      read[i] = std::move(*line);
      if (calls_in) call_in();
    }
    --models_->reading_lines;
  };
  ++models_->pages_at_lines;
  support::side_by_side(readers, [&](std::size_t slot) { read_lines(slot == 0); });
  joined.clear();
  --models_->pages_at_lines;
  if (failure) return std::unexpected(std::move(*failure));
  moment("lines read");

  std::vector<TextRegion> regions;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!read[i] || read[i]->second < kDropBelow) continue;
    const Box& b = lines[i].found;
    regions.push_back({Polygon(b.begin(), b.end()), std::move(read[i]->first), read[i]->second});
  }
  return regions;
}

}  // namespace parimonde::ingest
