// The recognition model's output head, in floats and in 8 bits, on one thread:
//   forms  hand-made heads of the model's size (120 features to 6,625 characters, a bias and
//          a softmax) spelt in each of the runtime's ways of an 8-bit matrix product, at 40
//          to 600 steps (a line of the recogniser's benchmark page has about 130): the best
//          of a few runs;
//   lines  the installed recognition model as the recogniser loads it, its backbone in 8
//          bits, with its head in floats and in 8 bits, over every line of the benchmark's
//          first page, the two in turns line by line: ms a line (each line's best run over
//          the rounds, and the median round), and how far the 8-bit head's answers stray
//          (steps whose best character differs; the largest difference of a step's best
//          probability, of which a line's confidence is the mean, and of any probability).
// Asserts nothing. Needs the installed models (scripts/ocr-runtime.sh) or PARIMONDE_MODELS.
//   bench_ocr_head [rounds]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "best_seconds.hpp"
#include "ingest/pictures/head_rewrite.hpp"
#include "ingest/pictures/model_rewrite.hpp"
#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/ocr_pipeline.hpp"
#include "ingest/pictures/onnx_runtime.hpp"
#include "ingest/pictures/picture.hpp"
#include "ingest/pictures/recognition_ranges.hpp"
#include "ingest/pictures/tests/model_bytes.hpp"
#include "ocr_pages.hpp"

namespace {

using namespace parimonde;
using namespace parimonde::ingest::onnx::testing;
using ingest::onnx::Session;

constexpr std::int64_t kFeatures = 120, kClasses = 6625;
// ONNX's own numbers for tensor element types. They go straight into the hand-written bytes, so
// they must stay as they are.
constexpr std::uint64_t kFloat = 1, kUint8 = 2, kInt8 = 3;

// Sets axis to 2, the characters of a 1 × steps × characters tensor, so the probabilities of each
// step sum to one.
std::string softmax(const std::string& from, const std::string& to) {
  return node("Softmax", {from}, {to},
              field(5, field(1, std::string("axis")) + field(3, std::uint64_t{2}) +
                           field(20, std::uint64_t{2})));
}

// Puts a node in the runtime's own operator domain by appending one more field to its finished
// bytes, which works because a protobuf message is just its fields in a row. It has to happen
// before head_model wraps the node with its length.
std::string contrib(std::string n) { return n + field(7, std::string("com.microsoft")); }

// Wraps nodes into a complete model in the order given, so a constant or result must stand before
// the node that reads it. The nodes must read "x" and write "y". The middle dimension of -1 leaves
// the number of steps open, so one session serves every length timed.
std::string head_model(const std::vector<std::string>& nodes) {
  std::string graph;
  for (const auto& n : nodes) graph += field(1, n);
  graph += field(2, std::string("head")) + field(11, value_info("x", {1, -1, kFeatures})) +
           field(12, value_info("y", {1, -1, kClasses}));
  // Both operator sets are declared, the standard one at 13 and com.microsoft at 1; a node from
  // contrib needs the second to be found.
  return field(1, std::uint64_t{8}) + field(7, graph) +
         field(8, field(1, std::string("")) + field(2, std::uint64_t{13})) +
         field(8, field(1, std::string("com.microsoft")) + field(2, std::uint64_t{1}));
}

// The model is held as serialised bytes, and the name points at a string literal, so copying a
// Form is enough to keep it.
struct Form {
  const char* name;
  std::string model;
};

// Builds every form from one set of made-up weights, so that the times differ by the operators and
// not by the data.
std::vector<Form> forms() {
  std::vector<float> w(static_cast<std::size_t>(kFeatures * kClasses));
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = 0.2f * std::sin(0.61f * static_cast<float>(i));
  const std::vector<float> b(kClasses, 0.01f);
  // Every weight a step of 0.2 / 127, the largest of each character's column.
  const float step = 0.2f / 127;
  // The same weights in both signs. A weight of -0.05 is -31.75 steps, rounded to -32 in s8 and
  // stored as 96 in u8; less the zero point of 128 that is -32 again. As no weight passes 0.2 in
  // size, s8 stays within -127 to 127 and u8 within 1 to 255.
  std::vector<std::int8_t> s8(w.size());
  std::vector<std::uint8_t> u8(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    s8[i] = static_cast<std::int8_t>(std::lround(w[i] / step));
    u8[i] = static_cast<std::uint8_t>(s8[i] + 128);
  }
  const std::vector<std::int64_t> wd{kFeatures, kClasses}, cd{kClasses};
  const std::vector<float> scales(kClasses, step);
  // Gives the weights Q with a scale S and a zero point Z for each character's column. The zero
  // point must match the sign chosen: 128 for u8, 0 for s8.
  const auto weights = [&](bool is_unsigned) {
    return is_unsigned
               ? std::vector{constant("Q", wd, u8, kUint8), constant("S", cd, scales),
                             constant("Z", cd, std::vector<std::uint8_t>(kClasses, 128), kUint8)}
               : std::vector{constant("Q", wd, s8, kInt8), constant("S", cd, scales),
                             constant("Z", cd, std::vector<std::int8_t>(kClasses, 0), kInt8)};
  };
  // A fixed range for the forms that take one: features as the model's last swish gives them.
  const std::vector<std::string> fixed = {
      constant("xs", {}, std::vector<float>{2.0f / 255}),
      constant("xz", {}, std::vector<std::uint8_t>{32}, kUint8)};
  // Appends to its own copy of the first list, which keeps the constants ahead of the nodes that
  // use them.
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const std::string bias = constant("B", cd, b);
  std::vector<Form> out;
  out.push_back({"floats: MatMul, Add, Softmax",
                 head_model({constant("W", wd, w), bias, node("MatMul", {"x", "W"}, {"m"}),
                             node("Add", {"m", "B"}, {"z"}), softmax("z", "y")})});
  // This operator finds the input's range anew at each run, and takes the bias itself, so no Add
  // follows.
  for (const bool is_unsigned : {true, false})
    out.push_back(
        {is_unsigned ? "DynamicQuantizeMatMul, weights u8, Softmax (kept)"
                     : "DynamicQuantizeMatMul, weights s8, Softmax",
         head_model(
             with(weights(is_unsigned),
                  {bias, contrib(node("DynamicQuantizeMatMul", {"x", "Q", "S", "Z", "B"}, {"z"})),
                   softmax("z", "y")}))});
  // The u8 form again with the product written straight to "y"; its distance from the row that has
  // a Softmax is what the Softmax costs.
  out.push_back(
      {"DynamicQuantizeMatMul, weights u8, no Softmax",
       head_model(with(weights(true), {bias, contrib(node("DynamicQuantizeMatMul",
                                                          {"x", "Q", "S", "Z", "B"}, {"y"}))}))});
  out.push_back({"QuantizeLinear (fixed range), MatMulIntegerToFloat, Softmax",
                 head_model(with(with(weights(false), fixed),
                                 {bias, node("QuantizeLinear", {"x", "xs", "xz"}, {"xq"}),
                                  contrib(node("MatMulIntegerToFloat",
                                               {"xq", "Q", "xs", "S", "xz", "Z", "B"}, {"z"})),
                                  softmax("z", "y")}))});
  // The integer product has its zero points taken off already, so turning it into floats takes one
  // factor a column: the input's scale found at this run times the weights' scale.
  out.push_back({"DynamicQuantizeLinear, MatMulInteger, Cast, Mul, Add, Softmax",
                 head_model(with(weights(false),
                                 {bias, node("DynamicQuantizeLinear", {"x"}, {"xq", "qs", "qz"}),
                                  node("MatMulInteger", {"xq", "Q", "qz", "Z"}, {"i"}),
                                  node("Cast", {"i"}, {"f"},
                                       field(5, field(1, std::string("to")) + field(3, kFloat) +
                                                    field(20, std::uint64_t{2}))),
                                  node("Mul", {"qs", "S"}, {"s"}), node("Mul", {"f", "s"}, {"m"}),
                                  node("Add", {"m", "B"}, {"z"}), softmax("z", "y")}))});
  // Here the product itself is squeezed into 8 bits. A scale of 16/255 with zero at 128 covers
  // about -8.03 to 7.97, and anything beyond is clipped. The bias is added afterwards, in floats.
  out.push_back({"QuantizeLinear (fixed range), QLinearMatMul, DequantizeLinear, Add, Softmax",
                 head_model(with(
                     with(weights(false), fixed),
                     {bias, constant("ys", {}, std::vector<float>{16.0f / 255}),
                      constant("yz", {}, std::vector<std::uint8_t>{128}, kUint8),
                      node("QuantizeLinear", {"x", "xs", "xz"}, {"xq"}),
                      node("QLinearMatMul", {"xq", "xs", "xz", "Q", "S", "Z", "ys", "yz"}, {"mq"}),
                      node("DequantizeLinear", {"mq", "ys", "yz"}, {"m"}),
                      node("Add", {"m", "B"}, {"z"}), softmax("z", "y")}))});
  return out;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorts its own copy. An even count gives the upper of the two middle values: of 10 rounds, the
// sixth smallest.
double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!std::getenv("PARIMONDE_MODELS"))
    ::setenv("PARIMONDE_MODELS", ingest::installed_models().c_str(), 1);
  const auto folder = ingest::weights();
  // Built first, so that the heads below run with the memory settings the recogniser makes.
  auto pipeline = ingest::OcrPipeline::build(folder / ingest::kDetectionModel,
                                             folder / ingest::kRecognitionModel,
                                             folder / ingest::kCharacterList);
  auto runtime = ingest::onnx::Runtime::get();
  // The runtime's error is read only when the pipeline was built, since error() may be asked only
  // of a result that failed.
  if (!pipeline || !runtime) {
    fmt::print(stderr, "{}\n", pipeline ? runtime.error() : pipeline.error());
    return 1;
  }
  fmt::print("the output head on one thread, runtime {}\n", (*runtime)->version());
  const std::vector<std::int64_t> steps{40, 130, 300, 600};
  fmt::print("{:<76}", "form, ms at steps");
  for (auto t : steps) fmt::print(" {:>7}", t);
  fmt::print("\n");
  // A form the runtime refuses gets its error as its row, and the others are still timed.
  for (const Form& f : forms()) {
    auto session = Session::from_bytes(**runtime, f.model, 1);
    if (!session) {
      fmt::print("{:<76} {}\n", f.name, session.error());
      continue;
    }
    fmt::print("{:<76}", f.name);
    for (const auto t : steps) {
      std::vector<float> x(static_cast<std::size_t>(t * kFeatures));
      // A wave from -0.28 to 1.62. The fixed range of the forms above covers about -0.25 to 1.75,
      // so its lowest values clip to 0 there.
      for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = -0.28f + 1.9f * (0.5f + 0.5f * std::sin(0.37f * static_cast<float>(i)));
      bool ok = true;
      // One failed run spoils the cell, which then shows -1, because a run that stops early could
      // pass for the fastest.
      const double s = bench::best_seconds(25, [&] {
        ok = ok && session->run({1, t, kFeatures}, x);
      });
      fmt::print(" {:>7.3f}", ok ? s * 1e3 : -1.0);
    }
    fmt::print("\n");
    std::fflush(stdout);
  }

  const auto page = bench::ocr_page(0);
  const auto picture = ingest::decode_rgb(page.png);
  if (!picture) {
    fmt::print(stderr, "the benchmark's page could not be decoded\n");
    return 1;
  }
  auto lines = pipeline->line_inputs(*picture);
  if (!lines || lines->empty()) {
    fmt::print(stderr, "the page's lines: {}\n", lines ? "none found" : lines.error());
    return 1;
  }
  const std::string bytes = slurp(folder / ingest::kRecognitionModel);
  // The 8-bit head is made from this model and not from the installed file, so the two sessions
  // differ in the head alone.
  const std::string floats_head =
      ingest::onnx::fold_activations(bytes, ingest::recognition_ranges(bytes)).model;
  const auto eight_bit_head = ingest::onnx::head_in_eight_bits(floats_head);
  if (eight_bit_head.eight_bit != 1) {
    fmt::print(stderr, "the installed model's head could not be put in 8 bits\n");
    return 1;
  }
  // Floats at 0 and 8 bits at 1; the index k below relies on this order.
  std::vector<Session> sessions;
  for (const std::string* model : {&floats_head, &eight_bit_head.model}) {
    auto s = Session::from_bytes(**runtime, *model, 1);
    if (!s) {
      fmt::print(stderr, "{}\n", s.error());
      return 1;
    }
    sessions.push_back(std::move(*s));
  }
  const std::size_t n = lines->size();
  std::vector<std::vector<double>> best(2, std::vector<double>(n, 1e300));
  std::vector<std::vector<double>> per_round(2);
  std::size_t all_steps = 0, changed = 0;
  float best_moved = 0, any_moved = 0;
  // Both heads read a line before the next line begins, so a drift in the machine's speed falls on
  // both alike.
  for (int r = 0; r < rounds; ++r) {
    double sum[2] = {0, 0};
    for (std::size_t l = 0; l < n; ++l) {
      std::vector<float> answers[2];
      std::int64_t classes = 0;
      for (int k = 0; k < 2; ++k) {
        auto& in = (*lines)[l];
        const double s = bench::best_seconds(1, [&] {
          auto out = sessions[k].run(in.shape, in.values);
          if (!out) return;
          classes = out->shape.back();
          // The output lives only inside this lambda, so the first round copies it out for the
          // comparison; later rounds time the run without the copy.
          if (r == 0) answers[k].assign(out->values.begin(), out->values.end());
        });
        best[k][l] = std::min(best[k][l], s);
        sum[k] += s;
      }
      // Answers are compared in the first round only. The checks keep the stride below from being
      // zero and the second array from being read past its end.
      if (r != 0 || classes <= 0 || answers[0].size() != answers[1].size()) continue;
      // The values lie step after step: 130 steps of 6,625 characters are 861,250 values and give
      // 130 passes.
      for (std::size_t at = 0; at < answers[0].size(); at += static_cast<std::size_t>(classes)) {
        const float* a = &answers[0][at];
        const float* b = &answers[1][at];
        const auto ia = std::max_element(a, a + classes) - a;
        const auto ib = std::max_element(b, b + classes) - b;
        ++all_steps;
        changed += ia != ib;
        // Each head's own best is compared, even when they chose different characters. If floats
        // give A 0.90 and B 0.10, and 8 bits give A 0.15 and B 0.85, this moves by 0.05 while the
        // loop below finds 0.75. It can never exceed the largest difference of any probability.
        best_moved = std::max(best_moved, std::abs(a[ia] - b[ia]));
        for (std::int64_t c = 0; c < classes; ++c)
          any_moved = std::max(any_moved, std::abs(a[c] - b[c]));
      }
    }
    for (int k = 0; k < 2; ++k) per_round[k].push_back(sum[k] / static_cast<double>(n));
  }
  fmt::print(
      "the installed model, backbone in 8 bits, {} lines of the benchmark's page, {} rounds\n", n,
      rounds);
  // The first figure averages each line's fastest run, which may come from different rounds, so it
  // is never above the second, the median of whole rounds.
  for (int k = 0; k < 2; ++k) {
    double sum = 0;
    for (double s : best[k]) sum += s;
    fmt::print("head in {:<7} {:>7.2f} ms a line (best runs), {:>7.2f} (median round)\n",
               k == 0 ? "floats" : "8 bits", sum / static_cast<double>(n) * 1e3,
               median(per_round[k]) * 1e3);
  }
  fmt::print(
      "8-bit head against floats: {} of {} steps read another character; largest difference of "
      "a step's best probability {:.4f}, of any probability {:.4f}\n",
      changed, all_steps, best_moved, any_moved);
  return 0;
}
