// Counting set bits over rows of 64-bit words, the inner loop of the kernel's searches.
// The portable build has no population-count instruction and the library's stand-in is a
// call per word, so a processor that has the instruction gets a version built for it,
// chosen once. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parimonde::kernel {

// Whether the processor has a population-count instruction (asked once).
bool has_popcount_instruction();
// Whether it also counts eight words an instruction (AVX-512 VPOPCNTDQ, beside the word
// forms of AVX-512 BW; asked once).
bool has_wide_popcount_instruction();
// Bits set in a AND b over n words.
std::uint64_t count_and(const std::uint64_t* a, const std::uint64_t* b, std::size_t n);

// The ways of counting, each giving the same answers: plain arithmetic, the population-count
// instruction, and eight words an instruction.
enum class Counting : std::uint8_t { Portable, Instruction, Wide };
bool can_count(Counting counting);
using CountAnd = std::uint64_t (*)(const std::uint64_t* a, const std::uint64_t* b, std::size_t n);
// count_and by one way, for a caller that chose once (and for tests); the processor must
// have it.
CountAnd count_and_by(Counting counting);
// The same while writing a AND b to `out` (which may be a or b).
std::uint64_t and_into(std::uint64_t* out, const std::uint64_t* a, const std::uint64_t* b,
                       std::size_t n);
// Bits set in n words.
std::uint64_t count_bits(const std::uint64_t* a, std::size_t n);
// Bits set in row[at[k]] AND words[k] over k < n.
std::uint64_t count_and_at(const std::uint64_t* row, const std::uint32_t* at,
                           const std::uint64_t* words, std::size_t n);
// The sum over j < count of 2^j times the bits set in plane j AND row over n words, plane
// j being the n words at planes + j * stride.
std::uint64_t weighted_count_and(const std::uint64_t* planes, std::size_t stride, std::size_t count,
                                 const std::uint64_t* row, std::size_t n);

}  // namespace parimonde::kernel
