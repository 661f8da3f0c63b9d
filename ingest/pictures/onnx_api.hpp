// The part of ONNX Runtime's C API that the recogniser calls. The library ships without
// headers, so the entries are declared here: OrtApi is a table of function pointers whose
// order is fixed by the library's ABI (entries are only ever appended), and the unused
// entries between the ones declared are kept as padding so that each declared entry sits
// at its index. ingest/tests/onnx_api_test.cpp checks the table against the installed
// library. Every entry declared has existed since API version 5, but RegisterAllocator.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct OrtEnv;
struct OrtStatus;  // null means success
struct OrtSession;
struct OrtSessionOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtRunOptions;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtCustomOpDomain;
struct OrtKernelContext;
struct OrtKernelInfo;
struct OrtApi;

enum OrtLoggingLevel : int { ORT_LOGGING_LEVEL_WARNING = 2, ORT_LOGGING_LEVEL_ERROR = 3 };
enum OrtAllocatorType : int { OrtDeviceAllocator = 0, OrtArenaAllocator = 1 };
enum OrtMemType : int { OrtMemTypeDefault = 0 };
enum ONNXTensorElementDataType : int {
  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8 = 2,
};
enum GraphOptimizationLevel : int { ORT_DISABLE_ALL = 0, ORT_ENABLE_ALL = 99 };

// An allocator the caller implements; the runtime's own are handed out as pointers to it.
struct OrtAllocator {
  std::uint32_t version;  // the API version it was written against
  void* (*Alloc)(OrtAllocator* self, std::size_t size);
  void (*Free)(OrtAllocator* self, void* p);
  const OrtMemoryInfo* (*Info)(const OrtAllocator* self);
};

// An operator the caller implements, in the form of version 14. The runtime reads the
// entries after it from later versions only, and treats a null one there as absent.
enum OrtCustomOpInputOutputCharacteristic : int { INPUT_OUTPUT_REQUIRED = 0 };
struct OrtCustomOp {
  std::uint32_t version;
  void* (*CreateKernel)(const OrtCustomOp* op, const OrtApi* api, const OrtKernelInfo* info);
  const char* (*GetName)(const OrtCustomOp* op);
  const char* (*GetExecutionProviderType)(const OrtCustomOp* op);  // null: the processor's
  ONNXTensorElementDataType (*GetInputType)(const OrtCustomOp* op, std::size_t index);
  std::size_t (*GetInputTypeCount)(const OrtCustomOp* op);
  ONNXTensorElementDataType (*GetOutputType)(const OrtCustomOp* op, std::size_t index);
  std::size_t (*GetOutputTypeCount)(const OrtCustomOp* op);
  void (*KernelCompute)(void* kernel, OrtKernelContext* context);
  void (*KernelDestroy)(void* kernel);
  OrtCustomOpInputOutputCharacteristic (*GetInputCharacteristic)(const OrtCustomOp* op,
                                                                 std::size_t index);
  OrtCustomOpInputOutputCharacteristic (*GetOutputCharacteristic)(const OrtCustomOp* op,
                                                                  std::size_t index);
  OrtMemType (*GetInputMemoryType)(const OrtCustomOp* op, std::size_t index);
  int (*GetVariadicInputMinArity)(const OrtCustomOp* op);
  int (*GetVariadicInputHomogeneity)(const OrtCustomOp* op);
  int (*GetVariadicOutputMinArity)(const OrtCustomOp* op);
  int (*GetVariadicOutputHomogeneity)(const OrtCustomOp* op);
  void* later[11];  // null
};

struct OrtApi {
  OrtStatus* (*CreateStatus)(int code, const char* msg);  // 0
  int (*GetErrorCode)(const OrtStatus* status);           // 1
  const char* (*GetErrorMessage)(const OrtStatus* status);
  OrtStatus* (*CreateEnv)(OrtLoggingLevel level, const char* logid, OrtEnv** out);
  void* unused_4_6[3];
  OrtStatus* (*CreateSession)(const OrtEnv* env, const char* model_path,  // 7
                              const OrtSessionOptions* options, OrtSession** out);
  OrtStatus* (*CreateSessionFromArray)(const OrtEnv* env, const void* model_data,
                                       std::size_t model_data_length,
                                       const OrtSessionOptions* options, OrtSession** out);
  OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* run_options,
                    const char* const* input_names, const OrtValue* const* inputs,
                    std::size_t input_len, const char* const* output_names,
                    std::size_t output_names_len, OrtValue** outputs);
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);         // 10
  OrtStatus* (*SetOptimizedModelFilePath)(OrtSessionOptions* options,  // 11
                                          const char* optimized_model_filepath);
  void* unused_12_16[5];
  OrtStatus* (*DisableMemPattern)(OrtSessionOptions* options);  // 17
  void* unused_18;
  OrtStatus* (*DisableCpuMemArena)(OrtSessionOptions* options);  // 19
  void* unused_20_22[3];
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions* options,  // 23
                                                 GraphOptimizationLevel level);
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);
  OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions* options, int threads);
  OrtStatus* (*CreateCustomOpDomain)(const char* domain, OrtCustomOpDomain** out);  // 26
  OrtStatus* (*CustomOpDomain_Add)(OrtCustomOpDomain* domain, const OrtCustomOp* op);
  OrtStatus* (*AddCustomOpDomain)(OrtSessionOptions* options, OrtCustomOpDomain* domain);
  void* unused_29;
  OrtStatus* (*SessionGetInputCount)(const OrtSession* session, std::size_t* out);  // 30
  OrtStatus* (*SessionGetOutputCount)(const OrtSession* session, std::size_t* out);
  void* unused_32;
  OrtStatus* (*SessionGetInputTypeInfo)(const OrtSession* session, std::size_t index,  // 33
                                        OrtTypeInfo** out);
  OrtStatus* (*SessionGetOutputTypeInfo)(const OrtSession* session, std::size_t index,
                                         OrtTypeInfo** out);
  void* unused_35;
  OrtStatus* (*SessionGetInputName)(const OrtSession* session, std::size_t index,  // 36
                                    OrtAllocator* allocator, char** out);
  OrtStatus* (*SessionGetOutputName)(const OrtSession* session, std::size_t index,
                                     OrtAllocator* allocator, char** out);
  void* unused_38_48[11];
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data,  // 49
                                               std::size_t data_bytes, const std::int64_t* shape,
                                               std::size_t shape_len,
                                               ONNXTensorElementDataType type, OrtValue** out);
  void* unused_50;
  OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);  // 51
  void* unused_52_54[3];
  OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo* type_info,  // 55
                                         const OrtTensorTypeAndShapeInfo** out);
  void* unused_56_59[4];
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info,  // 60
                                     ONNXTensorElementDataType* out);
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, std::size_t* out);
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, std::int64_t* dims,
                              std::size_t dims_length);
  void* unused_63_64[2];
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value,  // 65
                                      OrtTensorTypeAndShapeInfo** out);
  void* unused_66_68[3];
  OrtStatus* (*CreateCpuMemoryInfo)(OrtAllocatorType type, OrtMemType mem_type,  // 69
                                    OrtMemoryInfo** out);
  void* unused_70_75[6];
  OrtStatus* (*AllocatorFree)(OrtAllocator* allocator, void* p);  // 76
  void* unused_77;
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);  // 78
  void* unused_79_89[11];
  OrtStatus* (*KernelContext_GetInput)(const OrtKernelContext* context, std::size_t index,  // 90
                                       const OrtValue** out);
  OrtStatus* (*KernelContext_GetOutput)(OrtKernelContext* context, std::size_t index,
                                        const std::int64_t* dims, std::size_t dims_count,
                                        OrtValue** out);
  void (*ReleaseEnv)(OrtEnv* p);  // 92
  void (*ReleaseStatus)(OrtStatus* p);
  void (*ReleaseMemoryInfo)(OrtMemoryInfo* p);
  void (*ReleaseSession)(OrtSession* p);
  void (*ReleaseValue)(OrtValue* p);
  void (*ReleaseRunOptions)(OrtRunOptions* p);
  void (*ReleaseTypeInfo)(OrtTypeInfo* p);
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* p);
  void (*ReleaseSessionOptions)(OrtSessionOptions* p);  // 100
  void (*ReleaseCustomOpDomain)(OrtCustomOpDomain* p);
  void* unused_102_129[28];
  OrtStatus* (*AddSessionConfigEntry)(OrtSessionOptions* options, const char* key,  // 130
                                      const char* value);
  void* unused_131_175[45];
  // Called only where the library serves kRegisterAllocatorVersion; sessions take the
  // allocator in place of their own CPU one when their options say "session.use_env_allocators".
  OrtStatus* (*RegisterAllocator)(OrtEnv* env, OrtAllocator* allocator);  // 176
};

struct OrtApiBase {
  const OrtApi* (*GetApi)(std::uint32_t version);  // null when the version is not served
  const char* (*GetVersionString)();
};

// The library's one exported entry.
using OrtGetApiBaseFn = const OrtApiBase* (*)();
}

namespace parimonde::ingest::onnx {

inline constexpr std::uint32_t kApiVersion = 5;
// Every library serving this API version has RegisterAllocator (it came a few versions before).
inline constexpr std::uint32_t kRegisterAllocatorVersion = 13;
inline constexpr const char* kEntryPoint = "OrtGetApiBase";
// The operator every session knows beside the runtime's own: each byte of its first input
// replaced by the entry it indexes in its second, a table of 256 bytes (onnx_runtime.cpp).
inline constexpr const char* kTableDomain = "parimonde";
inline constexpr const char* kTableOp = "ByteTable";

static_assert(offsetof(OrtApi, CreateSession) == 7 * sizeof(void*));
static_assert(offsetof(OrtApi, CreateSessionOptions) == 10 * sizeof(void*));
static_assert(offsetof(OrtApi, SetOptimizedModelFilePath) == 11 * sizeof(void*));
static_assert(offsetof(OrtApi, SetSessionGraphOptimizationLevel) == 23 * sizeof(void*));
static_assert(offsetof(OrtApi, SessionGetInputCount) == 30 * sizeof(void*));
static_assert(offsetof(OrtApi, DisableCpuMemArena) == 19 * sizeof(void*));
static_assert(offsetof(OrtApi, AddSessionConfigEntry) == 130 * sizeof(void*));
static_assert(offsetof(OrtApi, SessionGetInputTypeInfo) == 33 * sizeof(void*));
static_assert(offsetof(OrtApi, SessionGetInputName) == 36 * sizeof(void*));
static_assert(offsetof(OrtApi, CreateTensorWithDataAsOrtValue) == 49 * sizeof(void*));
static_assert(offsetof(OrtApi, GetTensorMutableData) == 51 * sizeof(void*));
static_assert(offsetof(OrtApi, CastTypeInfoToTensorInfo) == 55 * sizeof(void*));
static_assert(offsetof(OrtApi, GetTensorElementType) == 60 * sizeof(void*));
static_assert(offsetof(OrtApi, GetTensorTypeAndShape) == 65 * sizeof(void*));
static_assert(offsetof(OrtApi, CreateCpuMemoryInfo) == 69 * sizeof(void*));
static_assert(offsetof(OrtApi, AllocatorFree) == 76 * sizeof(void*));
static_assert(offsetof(OrtApi, GetAllocatorWithDefaultOptions) == 78 * sizeof(void*));
static_assert(offsetof(OrtApi, CreateCustomOpDomain) == 26 * sizeof(void*));
static_assert(offsetof(OrtApi, AddCustomOpDomain) == 28 * sizeof(void*));
static_assert(offsetof(OrtApi, KernelContext_GetInput) == 90 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseCustomOpDomain) == 101 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseEnv) == 92 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseSessionOptions) == 100 * sizeof(void*));
static_assert(offsetof(OrtApi, RegisterAllocator) == 176 * sizeof(void*));

}  // namespace parimonde::ingest::onnx
