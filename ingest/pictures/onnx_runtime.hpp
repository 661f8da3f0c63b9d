// ONNX Runtime, loaded once per process from libonnxruntime.so.1 (first the copy the
// installer puts in the program's resource folder, then wherever the system's loader finds
// one), with one environment shared by every session. Sessions may run on several threads
// at once. Not copyable.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/pictures/onnx_api.hpp"
#include "support/result.hpp"

namespace parimonde::ingest::onnx {

class Mappings;

class Runtime {
 public:
  // The process's runtime, loaded on the first call; a failure is the same sentence for
  // every later call.
  static support::Result<const Runtime*, std::string> get();
  // Loads the library at `library` (or by the loader's search when it names no folder);
  // the handle stays open for the life of the process.
  static support::Result<std::unique_ptr<Runtime>, std::string> load(const std::string& library);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  const OrtApi& api() const { return *api_; }
  OrtEnv* env() const { return env_; }
  std::string_view version() const { return version_; }
  // The message of a failed call, releasing the status; empty for success.
  std::string take_error(OrtStatus* status) const;

  // Whether sessions can be given Memory::mapped (a library too old to take an allocator
  // runs them on the heap).
  bool maps_memory() const { return mappings_ != nullptr; }
  // Unmaps what runs on mapped memory have freed and left for the next buffer.
  void release_mapped() const;
  // Bytes of mapped memory, in use and left for the next buffer.
  std::size_t mapped_bytes() const;
  // The domain of kTableOp, which sessions are given.
  OrtCustomOpDomain* tables() const { return tables_; }

 private:
  Runtime();
  const OrtApi* api_ = nullptr;
  OrtEnv* env_ = nullptr;
  std::string version_;
  std::unique_ptr<Mappings> mappings_;   // outlives env_, which may still hold it
  OrtCustomOpDomain* tables_ = nullptr;  // given to every session; outlives them all
};

// Where the installer puts the library.
std::filesystem::path installed_runtime();

// One float tensor as a session gives it back, read in place in the runtime's own buffer
// (the recognition model's answer for a batch of lines is tens of megabytes).
struct Tensor {
  std::vector<std::int64_t> shape;
  std::span<const float> values;  // in `owner`, valid while the tensor lives
  std::unique_ptr<OrtValue, void (*)(OrtValue*)> owner{nullptr, nullptr};
};

// The cores this process may use (its affinity, not the machine's count), at most eight.
int usable_cores();

// Where a session's buffers come from.
enum class Memory {
  heap,
  // Each buffer of a megabyte or more in a mapping of its own; a freed one is kept for the
  // next buffer (grown when too small) until Runtime::release_mapped(), never more mapped
  // than the most that was alive at once. A model whose feature maps are tens of megabytes
  // each and change size from layer to layer leaves the heap about twice the size of what is
  // alive at once; mapped, a run holds what is alive, mostly on pages already faulted in.
  mapped,
};

// The runtime's own graph optimisations: made as a session is created, which took most of its
// time, and then written out to `save_to` when given (the form holds operators of this
// processor's kind: it is for this runtime on this machine only); or `already` made, by a
// session that saved the model given.
struct Optimising {
  bool already = false;
  std::filesystem::path save_to{};
};

// One loaded model, run on `threads` threads (0: usable_cores()), one operator at a time,
// its idle threads sleeping rather than spinning, holding no memory arena between runs.
// Run may be called from several threads at once.
class Session {
 public:
  static support::Result<Session, std::string> open(const Runtime& runtime,
                                                    const std::filesystem::path& model,
                                                    int threads = 0, Memory memory = Memory::heap);
  static support::Result<Session, std::string> from_bytes(const Runtime& runtime,
                                                          std::string_view model, int threads = 0,
                                                          Memory memory = Memory::heap,
                                                          const Optimising& optimising = {});
  Session(Session&& other) noexcept;
  Session& operator=(Session&&) = delete;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // The first input is given `values` in `shape`; answers the first output.
  support::Result<Tensor, std::string> run(const std::vector<std::int64_t>& shape,
                                           std::vector<float>& values) const;
  // The same run answering the outputs named, in their order.
  support::Result<std::vector<Tensor>, std::string> run(
      const std::vector<std::int64_t>& shape, std::vector<float>& values,
      const std::vector<std::string>& outputs) const;
  // The declared shape of the first output (-1 for a free dimension).
  support::Result<std::vector<std::int64_t>, std::string> output_shape() const;

 private:
  Session(const Runtime& runtime, OrtSession* session) : runtime_(&runtime), session_(session) {}
  support::Result<void, std::string> read_names();
  const Runtime* runtime_;
  OrtSession* session_;
  std::string input_, output_;
};

}  // namespace parimonde::ingest::onnx
