/*
 * Loads ONNX Runtime through dlopen and runs models by calling the library's table of C functions.
 * Runtime::get loads once for the process; load then makes the environment and adds two optional
 * extras, the byte table operator and the mapping allocator, whose failure is not an error.
 * Session::open and Session::from_bytes both build their options in create, then read the names of
 * the model's first input and output, which run needs. run hands the caller's floats to the
 * library and returns tensors that point into memory the library owns. A failing call's status
 * goes through Runtime::take_error, which frees it and gives its text, empty meaning success. A
 * Session points at its Runtime, so the Runtime must outlive it.
 */
#include "ingest/pictures/onnx_runtime.hpp"

#include <dlfcn.h>
#include <immintrin.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "ingest/resources.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::ingest::onnx {
namespace {

constexpr const char* kLibrary = "libonnxruntime.so.1";

// Releases what the runtime handed out, through the runtime's own entries.
template <class T, void (*OrtApi::*Release)(T*)>
struct Owned {
  const OrtApi* api;
  // Callers pass the address of this member as the library's out parameter, so a call that fails
  // before writing it leaves null and the destructor then has nothing to release.
  T* p = nullptr;
  Owned(const OrtApi* a, T* v = nullptr) : api(a), p(v) {}
  // A copy would release the same object twice.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) (api->*Release)(p);
  }
};

}  // namespace

// The allocator behind Memory::mapped. Smaller buffers come from the heap.
//
// What is mapped never exceeds the most that was alive at once since the last release: below
// that, a freed mapping is kept whole for the next buffer, whose pages the kernel has then
// already faulted in and zeroed; above it, kept mappings are unmapped and the unused tails of
// those in use cut off.
class Mappings {
 public:
  // When the memory description cannot be made, info_ stays null and allocator() answers null,
  // which load() takes as a reason to go on without mappings.
  explicit Mappings(const OrtApi& api) : api_(api) {
    hook_.owner = this;
    if (OrtStatus* failed =
            api.CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &info_)) {
      api.ReleaseStatus(failed);
      info_ = nullptr;
    }
  }
  // The library is given the address of hook_, and hook_ points back at this object, so neither
  // may move while the environment is alive.
  Mappings(const Mappings&) = delete;
  Mappings& operator=(const Mappings&) = delete;
  ~Mappings() {
    release();
    if (info_) api_.ReleaseMemoryInfo(info_);
  }

  OrtAllocator* allocator() { return info_ ? &hook_ : nullptr; }

  // Buffers under kMappedFrom go to the heap without taking the lock; larger ones are served from
  // a kept mapping or a new one. The result is null when no memory can be had, and the counters
  // then leave the failed request out.
  void* take(std::size_t size) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128, and
    // a request for 0 is raised to 1 and then to 64.
    if (size < kMappedFrom)
      return std::aligned_alloc(
          kAlignment, (std::max<std::size_t>(size, 1) + kAlignment - 1) / kAlignment * kAlignment);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, so that a tail cut off later starts on a page boundary, as munmap
    // requires. With pages of 4096 bytes, 1,048,577 becomes 1,052,672.
    const std::size_t bytes = (size + page - 1) / page * page;
    const std::lock_guard lock(mutex_);
    // The smallest kept mapping that holds it; else the largest, grown.
    auto fits = kept_.end(), grows = kept_.end();
    // With 2, 6 and 10 MiB kept, a request for 4 MiB takes the one of 6 whole, while a request for
    // 12 MiB grows the one of 10.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->second >= bytes) {
        if (fits == kept_.end() || it->second < fits->second) fits = it;
      } else if (grows == kept_.end() || it->second > grows->second) {
        grows = it;
      }
    }
    void* p = MAP_FAILED;
    std::size_t mapped = bytes;
    if (fits != kept_.end()) {
      p = fits->first;
      // The whole mapping goes along, even when larger than asked. It was already counted in
      // mapped_ while kept, so this branch leaves mapped_ alone.
      mapped = fits->second;
      kept_.erase(fits);
    } else {
      if (grows != kept_.end()) {
        const auto [at, n] = *grows;
        kept_.erase(grows);
        // The old size is taken off first because every way on from here ends in a mapping of the
        // new size, added below, or in failure with the old one gone.
        mapped_ -= n;
        // Growing keeps the pages already present, and the mapping may change address since no
        // buffer lives in a kept one. If it cannot grow it is unmapped, and a fresh mapping is
        // tried instead.
        if (p = ::mremap(at, n, bytes, MREMAP_MAYMOVE); p == MAP_FAILED) ::munmap(at, n);
      }
      if (p == MAP_FAILED)
        p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return nullptr;
      mapped_ += bytes;
    }
    // The two sizes differ when a larger kept mapping was reused: 2 MiB asked for and served from
    // 8 gives mapped 8 and used 2, and only the 2 count as live.
    in_use_.emplace(p, Block{mapped, bytes});
    live_ += bytes;
    // The peak must be raised before trimming, or the new buffer itself would count as excess.
    most_ = std::max(most_, live_);
    keep_under_most();
    return p;
  }

  // Takes back both kinds of buffer: an address found in in_use_ is a mapping, and one not found
  // there came from aligned_alloc and goes to free. The lock is dropped before free, which needs
  // none of the shared state.
  void give_back(void* p) {
    if (!p) return;
    {
      const std::lock_guard lock(mutex_);
      if (const auto it = in_use_.find(p); it != in_use_.end()) {
        // The block is kept at its full mapped size, unused tail included, so mapped_ does not
        // change; only live_ falls, by what had been asked for.
        kept_.emplace_back(p, it->second.mapped);
        live_ -= it->second.used;
        in_use_.erase(it);
        keep_under_most();
        return;
      }
    }
    std::free(p);
  }

  // Unmaps what is kept and leaves buffers in use alone. The peak restarts from what is live now,
  // so an unusually large page no longer sets how much may be kept for those after it.
  void release() {
    const std::lock_guard lock(mutex_);
    for (const auto& [at, bytes] : kept_) {
      ::munmap(at, bytes);
      mapped_ -= bytes;
    }
    kept_.clear();
    most_ = live_;
  }

  std::size_t bytes() const {
    const std::lock_guard lock(mutex_);
    return mapped_;
  }

 private:
  // A request of exactly this size, 1 MiB, is already mapped.
  static constexpr std::size_t kMappedFrom = 1 << 20;
  static constexpr std::size_t kAlignment = 64;  // what the runtime's kernels assume
  // Both are whole pages in bytes, and used is at most mapped; the difference is a tail that can
  // be unmapped while the buffer is in use.
  struct Block {
    std::size_t mapped, used;
  };

  // Called with the lock held.
  void keep_under_most() {
    // Kept mappings go first, largest first, since no buffer needs them. Say 8 MiB was the peak
    // and its mapping now serves a buffer of 2. A new buffer of 4 finds nothing kept and brings
    // mapped_ to 12; the loop below then cuts 6 off the first, leaving 6 mapped for 6 live.
    while (mapped_ > most_ && !kept_.empty()) {
      const auto largest =
          std::ranges::max_element(kept_, {}, &std::pair<void*, std::size_t>::second);
      ::munmap(largest->first, largest->second);
      mapped_ -= largest->second;
      kept_.erase(largest);
    }
    // Reached with mapped_ still too high only once nothing is kept. With every tail cut, mapped_
    // equals live_, which most_ is never below, so the two loops together are enough to get under
    // the peak.
    for (auto it = in_use_.begin(); mapped_ > most_ && it != in_use_.end(); ++it) {
      auto& [at, block] = *it;
      if (block.mapped == block.used) continue;
      ::munmap(static_cast<char*>(at) + block.used, block.mapped - block.used);
      mapped_ -= block.mapped - block.used;
      block.mapped = block.used;
    }
  }

  // The library passes its callbacks nothing but the OrtAllocator pointer. Deriving from it lets
  // them cast back and find the owner, which holds because hook_ is the only allocator handed out
  // with these callbacks.
  struct Hook : OrtAllocator {
    Mappings* owner = nullptr;
  };
  static void* alloc(OrtAllocator* self, std::size_t size) {
    return static_cast<Hook*>(self)->owner->take(size);
  }
  static void let_go(OrtAllocator* self, void* p) { static_cast<Hook*>(self)->owner->give_back(p); }
  static const OrtMemoryInfo* info(const OrtAllocator* self) {
    return static_cast<const Hook*>(self)->owner->info_;
  }

  const OrtApi& api_;
  OrtMemoryInfo* info_ = nullptr;
  Hook hook_{{kApiVersion, &alloc, &let_go, &info}};
  // Guards the two containers and the three counters below; mutable so that bytes() can lock it.
  mutable std::mutex mutex_;
  // Keyed by the address the buffer starts at, which is how give_back tells a mapping from a heap
  // buffer.
  std::unordered_map<void*, Block> in_use_;
  std::vector<std::pair<void*, std::size_t>> kept_;
  std::size_t mapped_ = 0;  // in use and kept
  std::size_t live_ = 0;    // asked for by the buffers in use
  std::size_t most_ = 0;    // the most live since the last release
};

namespace {

// kTableOp. An 8-bit activation of one input, as hard swish's gate and product are, is a
// table of 256 answers: one pass that reads a byte and writes one, where the runtime's
// addition and product each took about 0.7 ns an element.
// Each half of the table is two registers the byte's low seven bits index; its top bit picks
// the half.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i look_up_64(
    __m512i x, const __m512i t[4]) {
  // Byte 200 has its top bit set and low seven bits of 72, so the second pair answers: 72 is entry
  // 8 of t[3], which was loaded from table + 192, giving table[200].
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), _mm512_permutex2var_epi8(t[0], x, t[1]),
                                _mm512_permutex2var_epi8(t[2], x, t[3]));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void look_up_wide(
    const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* table) {
  const __m512i t[4] = {_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64),
                        _mm512_loadu_si512(table + 128), _mm512_loadu_si512(table + 192)};
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64)
    _mm512_storeu_si512(out + i, look_up_64(_mm512_loadu_si512(in + i), t));
  if (i < n) {
    // Between 1 and 63 bytes are left here, so the shift stays below 64. For n = 70, six are left
    // and the mask is 63, six set bits; the masked load and store do not touch memory past the end
    // of either buffer.
    const __mmask64 tail = (std::uint64_t{1} << (n - i)) - 1;
    _mm512_mask_storeu_epi8(out + i, tail, look_up_64(_mm512_maskz_loadu_epi8(tail, in + i), t));
  }
}

void look_up(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* table) {
  // Tested once and remembered. look_up_wide is compiled for these three extensions whatever the
  // build targets, so calling it on a processor lacking one would stop the process with an illegal
  // instruction.
  static const bool wide = __builtin_cpu_supports("avx512f") != 0 &&
                           __builtin_cpu_supports("avx512bw") != 0 &&
                           __builtin_cpu_supports("avx512vbmi") != 0;
  if (wide) return look_up_wide(in, out, n, table);
  for (std::size_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

// The kernel is the runtime's API table; it holds nothing else. A failed call leaves the
// output unmade, which fails the run.
void table_compute(void* kernel, OrtKernelContext* context) {
  const OrtApi& api = *static_cast<const OrtApi*>(kernel);
  const auto ok = [&](OrtStatus* status) {
    if (status) api.ReleaseStatus(status);
    return status == nullptr;
  };
  const OrtValue* values[2] = {};
  std::vector<std::int64_t> dims[2];
  void* data[2] = {};
  std::size_t counts[2] = {1, 1};
  for (std::size_t k = 0; k < 2; ++k) {
    if (!ok(api.KernelContext_GetInput(context, k, &values[k])) || !values[k]) return;
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (!ok(api.GetTensorTypeAndShape(values[k], &info))) return;
    std::size_t rank = 0;
    // The rank must be known before dims is sized, and dims sized before it is filled; the comma
    // keeps that order within one condition, so that info is released at one place whether or not
    // a step failed.
    const bool shaped = ok(api.GetDimensionsCount(info, &rank)) &&
                        (dims[k].resize(rank), ok(api.GetDimensions(info, dims[k].data(), rank)));
    api.ReleaseTensorTypeAndShapeInfo(info);
    if (!shaped) return;
    for (const auto d : dims[k])
      counts[k] *= static_cast<std::size_t>(std::max<std::int64_t>(d, 0));
    if (!ok(api.GetTensorMutableData(const_cast<OrtValue*>(values[k]), &data[k]))) return;
  }
  // A byte can index any of 256 entries and look_up checks no bounds, so a table of another size
  // must be turned away here. Any shape with that many entries passes, such as 256 or 1 by 256.
  if (counts[1] != 256) return;
  OrtValue* answer = nullptr;
  void* into = nullptr;
  if (!ok(api.KernelContext_GetOutput(context, 0, dims[0].data(), dims[0].size(), &answer)) ||
      !answer || !ok(api.GetTensorMutableData(answer, &into)))
    return;
  look_up(static_cast<const std::uint8_t*>(data[0]), static_cast<std::uint8_t*>(into), counts[0],
          static_cast<const std::uint8_t*>(data[1]));
}

// It needs to last as long as the domain it is added to, since the library keeps the pointer and
// not a copy. The kernel it creates is the API table itself, which the library owns, so
// KernelDestroy has nothing to free.
const OrtCustomOp kByteTable{
    .version = 14,
    .CreateKernel = [](const OrtCustomOp*, const OrtApi* api, const OrtKernelInfo*) -> void* {
      return const_cast<OrtApi*>(api);
    },
    .GetName = [](const OrtCustomOp*) { return kTableOp; },
    .GetExecutionProviderType = [](const OrtCustomOp*) -> const char* { return nullptr; },
    .GetInputType = [](const OrtCustomOp*,
                       std::size_t) { return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8; },
    .GetInputTypeCount = [](const OrtCustomOp*) -> std::size_t { return 2; },
    .GetOutputType = [](const OrtCustomOp*,
                        std::size_t) { return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8; },
    .GetOutputTypeCount = [](const OrtCustomOp*) -> std::size_t { return 1; },
    .KernelCompute = table_compute,
    .KernelDestroy = [](void*) {},
    .GetInputCharacteristic = [](const OrtCustomOp*, std::size_t) { return INPUT_OUTPUT_REQUIRED; },
    .GetOutputCharacteristic = [](const OrtCustomOp*,
                                  std::size_t) { return INPUT_OUTPUT_REQUIRED; },
    .GetInputMemoryType = [](const OrtCustomOp*, std::size_t) { return OrtMemTypeDefault; },
    .GetVariadicInputMinArity = [](const OrtCustomOp*) { return 1; },
    .GetVariadicInputHomogeneity = [](const OrtCustomOp*) { return 1; },
    .GetVariadicOutputMinArity = [](const OrtCustomOp*) { return 1; },
    .GetVariadicOutputHomogeneity = [](const OrtCustomOp*) { return 1; },
    .later = {},
};

}  // namespace

std::filesystem::path installed_runtime() { return resource_folder() / "onnxruntime" / kLibrary; }

// Takes ownership of the status. The text is copied before the status is released, because it
// belongs to it, and an empty one is replaced so that a failure can't be mistaken for success.
std::string Runtime::take_error(OrtStatus* status) const {
  if (!status) return {};
  std::string message = api_->GetErrorMessage(status);
  api_->ReleaseStatus(status);
  if (message.empty()) message = "the runtime gave no reason";
  return message;
}

support::Result<std::unique_ptr<Runtime>, std::string> Runtime::load(const std::string& library) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    return std::unexpected(fmt::format("ONNX Runtime could not be loaded ({})", ::dlerror()));
  // A library without the entry point, or one that doesn't serve kApiVersion, ends with a null api
  // and is closed again before anything was made from it.
  const auto entry = reinterpret_cast<OrtGetApiBaseFn>(::dlsym(handle, kEntryPoint));
  const OrtApiBase* base = entry ? entry() : nullptr;
  const OrtApi* api = base ? base->GetApi(kApiVersion) : nullptr;
  if (!api) {
    ::dlclose(handle);
    return std::unexpected(fmt::format("{} is not an ONNX Runtime library this can use", library));
  }
  std::unique_ptr<Runtime> runtime(new Runtime);
  runtime->api_ = api;
  runtime->version_ = base->GetVersionString();
  // On failure the half-made Runtime is destroyed on return, and its destructor skips whatever is
  // still null.
  if (auto why =
          runtime->take_error(api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "parimonde", &runtime->env_));
      !why.empty())
    return std::unexpected(fmt::format("ONNX Runtime could not start: {}", why));
  // Without it, a model holding kTableOp fails to load, and the recogniser reads with floats.
  if (runtime->take_error(api->CreateCustomOpDomain(kTableDomain, &runtime->tables_)).empty() &&
      !runtime->take_error(api->CustomOpDomain_Add(runtime->tables_, &kByteTable)).empty()) {
    // Reached only when the domain was made but the operator could not be added; an empty domain
    // is of no use, so tables_ goes back to null and create() leaves it out of the options.
    api->ReleaseCustomOpDomain(runtime->tables_);
    runtime->tables_ = nullptr;
  }
  // Without it, mapped sessions run on the heap as every other.
  if (base->GetApi(kRegisterAllocatorVersion)) {
    // Held by pointer so that the hook's address stays the same when ownership passes to the
    // Runtime. If registering fails, the object is destroyed at the end of this block.
    auto mappings = std::make_unique<Mappings>(*api);
    if (OrtAllocator* allocator = mappings->allocator();
        allocator && runtime->take_error(api->RegisterAllocator(runtime->env_, allocator)).empty())
      runtime->mappings_ = std::move(mappings);
  }
  return runtime;  // the library stays loaded for the life of the process
}

Runtime::Runtime() = default;

// The environment goes first, while the allocator registered with it still exists: mappings_ is a
// member, destroyed only after this body has run.
Runtime::~Runtime() {
  if (env_) api_->ReleaseEnv(env_);
  if (tables_) api_->ReleaseCustomOpDomain(tables_);
}

void Runtime::release_mapped() const {
  if (mappings_) mappings_->release();
}

std::size_t Runtime::mapped_bytes() const { return mappings_ ? mappings_->bytes() : 0; }

// The first call does the loading and its outcome, good or bad, is kept, so a failure isn't
// retried. The installed copy is tried before the loader's own search by bare name. When both
// fail, the error for the installed copy is the one reported.
support::Result<const Runtime*, std::string> Runtime::get() {
  static const auto loaded = []() -> support::Result<std::unique_ptr<Runtime>, std::string> {
    auto installed = load(installed_runtime().string());
    if (installed) return installed;
    auto anywhere = load(kLibrary);
    if (anywhere) return anywhere;
    return std::unexpected(installed.error());
  }();
  if (!loaded) return std::unexpected(loaded.error());
  return loaded->get();
}

int usable_cores() {
  // At least 1 and at most 8 threads: a count of 0 gives 1, and 64 gives 8.
  return static_cast<int>(std::clamp<std::size_t>(support::usable_cores(), 1, 8));
}

namespace {

// Idle threads sleep instead of spinning, so that a session waiting for work takes nothing
// from the pages read beside it.
support::Result<OrtSession*, std::string> create(const Runtime& rt, int threads, Memory memory,
                                                 const Optimising& optimising, const auto& make) {
  // The options are needed only until make() returns and are released on every way out. The
  // session returned is a bare pointer that the caller must own at once.
  const OrtApi& api = rt.api();
  Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions> options(&api);
  if (auto why = rt.take_error(api.CreateSessionOptions(&options.p)); !why.empty())
    return std::unexpected(why);
  // A model that has been optimised already is loaded as it stands, so that the work isn't done
  // again.
  if (auto why = rt.take_error(api.SetSessionGraphOptimizationLevel(
          options.p, optimising.already ? ORT_DISABLE_ALL : ORT_ENABLE_ALL));
      !why.empty())
    return std::unexpected(why);
  if (!optimising.save_to.empty())
    if (auto why =
            rt.take_error(api.SetOptimizedModelFilePath(options.p, optimising.save_to.c_str()));
        !why.empty())
      return std::unexpected(why);
  if (auto why = rt.take_error(
          api.SetIntraOpNumThreads(options.p, threads > 0 ? threads : usable_cores()));
      !why.empty())
    return std::unexpected(why);
  // Both models are one chain of operators: nothing for a second pool to run beside it.
  if (auto why = rt.take_error(api.SetInterOpNumThreads(options.p, 1)); !why.empty())
    return std::unexpected(why);
  // The arena and the planned memory pattern keep a page's largest buffers for the life of
  // the session; without them a session holds what the page in hand needs.
  for (auto* step : {api.DisableCpuMemArena, api.DisableMemPattern})
    if (auto why = rt.take_error(step(options.p)); !why.empty()) return std::unexpected(why);
  for (const char* key : {"session.intra_op.allow_spinning", "session.inter_op.allow_spinning"})
    if (auto why = rt.take_error(api.AddSessionConfigEntry(options.p, key, "0")); !why.empty())
      return std::unexpected(why);
  if (rt.tables())
    if (auto why = rt.take_error(api.AddCustomOpDomain(options.p, rt.tables())); !why.empty())
      return std::unexpected(why);
  // A request for mapped memory is quietly dropped when no allocator was registered, and the
  // session opens all the same.
  if (memory == Memory::mapped && rt.maps_memory())
    if (auto why =
            rt.take_error(api.AddSessionConfigEntry(options.p, "session.use_env_allocators", "1"));
        !why.empty())
      return std::unexpected(why);
  OrtSession* session = nullptr;
  if (auto why = rt.take_error(make(options.p, &session)); !why.empty())
    return std::unexpected(why);
  return session;
}

}  // namespace

support::Result<Session, std::string> Session::open(const Runtime& runtime,
                                                    const std::filesystem::path& model, int threads,
                                                    Memory memory) {
  auto made = create(runtime, threads, memory, {}, [&](OrtSessionOptions* o, OrtSession** s) {
    return runtime.api().CreateSession(runtime.env(), model.c_str(), o, s);
  });
  if (!made) return std::unexpected(made.error());
  // The Session owns the pointer from here on, so a failure to read the names releases it too.
  Session session(runtime, *made);
  if (auto named = session.read_names(); !named) return std::unexpected(named.error());
  return session;
}

support::Result<Session, std::string> Session::from_bytes(const Runtime& runtime,
                                                          std::string_view model, int threads,
                                                          Memory memory,
                                                          const Optimising& optimising) {
  auto made =
      create(runtime, threads, memory, optimising, [&](OrtSessionOptions* o, OrtSession** s) {
        // The model is passed with its length, so it may contain zero bytes and needs no
        // terminator.
        return runtime.api().CreateSessionFromArray(runtime.env(), model.data(), model.size(), o,
                                                    s);
      });
  if (!made) return std::unexpected(made.error());
  Session session(runtime, *made);
  if (auto named = session.read_names(); !named) return std::unexpected(named.error());
  return session;
}

// The source is left with a null session, so that only one of the two destructors releases it.
Session::Session(Session&& other) noexcept
    : runtime_(other.runtime_),
      session_(std::exchange(other.session_, nullptr)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)) {}

Session::~Session() {
  if (session_) runtime_->api().ReleaseSession(session_);
}

support::Result<void, std::string> Session::read_names() {
  const OrtApi& api = runtime_->api();
  std::size_t inputs = 0, outputs = 0;
  if (auto why = runtime_->take_error(api.SessionGetInputCount(session_, &inputs)); !why.empty())
    return std::unexpected(why);
  if (auto why = runtime_->take_error(api.SessionGetOutputCount(session_, &outputs)); !why.empty())
    return std::unexpected(why);
  // Index 0 is asked for below, on both sides, so there must be at least one of each.
  if (inputs < 1 || outputs < 1) return std::unexpected("the model has no input or no output");
  OrtAllocator* allocator = nullptr;
  if (auto why = runtime_->take_error(api.GetAllocatorWithDefaultOptions(&allocator)); !why.empty())
    return std::unexpected(why);
  for (auto [get, into] : {std::pair{api.SessionGetInputName, &input_},
                           std::pair{api.SessionGetOutputName, &output_}}) {
    char* name = nullptr;
    if (auto why = runtime_->take_error(get(session_, 0, allocator, &name)); !why.empty())
      return std::unexpected(why);
    *into = name;
    // The name was allocated by the library and has just been copied, so it goes back through the
    // same allocator. An error here is dropped, though its status is still freed.
    runtime_->take_error(api.AllocatorFree(allocator, name));
  }
  return {};
}

// The shape the model declares, not that of an actual answer: a dimension the model leaves open is
// reported as -1.
support::Result<std::vector<std::int64_t>, std::string> Session::output_shape() const {
  const OrtApi& api = runtime_->api();
  Owned<OrtTypeInfo, &OrtApi::ReleaseTypeInfo> info(&api);
  if (auto why = runtime_->take_error(api.SessionGetOutputTypeInfo(session_, 0, &info.p));
      !why.empty())
    return std::unexpected(why);
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;  // owned by `info`
  if (auto why = runtime_->take_error(api.CastTypeInfoToTensorInfo(info.p, &tensor)); !why.empty())
    return std::unexpected(why);
  if (!tensor) return std::unexpected("the model's output is not a tensor");
  std::size_t rank = 0;
  if (auto why = runtime_->take_error(api.GetDimensionsCount(tensor, &rank)); !why.empty())
    return std::unexpected(why);
  std::vector<std::int64_t> dims(rank);
  if (auto why = runtime_->take_error(api.GetDimensions(tensor, dims.data(), rank)); !why.empty())
    return std::unexpected(why);
  return dims;
}

support::Result<Tensor, std::string> Session::run(const std::vector<std::int64_t>& shape,
                                                  std::vector<float>& values) const {
  // One name is asked for, so on success there is exactly one tensor and front() exists.
  auto out = run(shape, values, {output_});
  if (!out) return std::unexpected(std::move(out.error()));
  return std::move(out->front());
}

support::Result<std::vector<Tensor>, std::string> Session::run(
    const std::vector<std::int64_t>& shape, std::vector<float>& values,
    const std::vector<std::string>& outputs) const {
  const OrtApi& api = runtime_->api();
  Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo> memory(&api);
  if (auto why = runtime_->take_error(
          api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory.p));
      !why.empty())
    return std::unexpected(why);
  Owned<OrtValue, &OrtApi::ReleaseValue> input(&api);
  // The tensor uses the caller's buffer directly, without a copy, so values must not be resized or
  // freed until Run has returned.
  if (auto why = runtime_->take_error(api.CreateTensorWithDataAsOrtValue(
          memory.p, values.data(), values.size() * sizeof(float), shape.data(), shape.size(),
          ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input.p));
      !why.empty())
    return std::unexpected(why);

  const char* in_name = input_.c_str();
  std::vector<const char*> out_names;
  for (const auto& o : outputs) out_names.push_back(o.c_str());
  const OrtValue* inputs[] = {input.p};
  // Null entries ask the library to allocate the outputs itself, so their sizes needn't be known
  // beforehand.
  std::vector<OrtValue*> answers(outputs.size(), nullptr);
  const auto why_not = runtime_->take_error(api.Run(
      session_, nullptr, &in_name, inputs, 1, out_names.data(), out_names.size(), answers.data()));
  std::vector<Tensor> out;
  // Each answer gets its owner before the error is looked at, so that any value already made is
  // released when the run, or a check below, fails.
  for (OrtValue* a : answers) out.push_back({{}, {}, {a, api.ReleaseValue}});
  if (!why_not.empty()) return std::unexpected(why_not);

  for (Tensor& t : out) {
    OrtValue* value = t.owner.get();
    if (!value) return std::unexpected("the model gave no answer");
    Owned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo> info(&api);
    if (auto why = runtime_->take_error(api.GetTensorTypeAndShape(value, &info.p)); !why.empty())
      return std::unexpected(why);
    ONNXTensorElementDataType type{};
    if (auto why = runtime_->take_error(api.GetTensorElementType(info.p, &type)); !why.empty())
      return std::unexpected(why);
    // The data is read as floats further down, so any other element type has to be refused first.
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
      return std::unexpected("the model's output is not a float tensor");
    std::size_t rank = 0;
    if (auto why = runtime_->take_error(api.GetDimensionsCount(info.p, &rank)); !why.empty())
      return std::unexpected(why);
    std::vector<std::int64_t> dims(rank);
    if (auto why = runtime_->take_error(api.GetDimensions(info.p, dims.data(), rank)); !why.empty())
      return std::unexpected(why);
    // Dimensions 1, 40 and 97 give 3880 values, and a zero dimension gives none. With no
    // dimensions the product stays 1, the single value of a scalar.
    std::size_t count = 1;
    for (auto d : dims) count *= static_cast<std::size_t>(std::max<std::int64_t>(d, 0));
    void* data = nullptr;
    if (auto why = runtime_->take_error(api.GetTensorMutableData(value, &data)); !why.empty())
      return std::unexpected(why);
    t.shape = std::move(dims);
    // A pointer into the library's own buffer and a count, not a copy: the values can be read only
    // as long as the tensor's owner is alive.
    t.values = {static_cast<const float*>(data), count};
  }
  return out;
}

}  // namespace parimonde::ingest::onnx
