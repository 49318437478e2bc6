// The ways Base64Encode and Base64Decode can run: the portable one, which is the reference, and wide ones
// (SSSE3, AVX2, AVX-512 VBMI) that take whole blocks at a time and give the same text and bytes. Base64Encode
// and Base64Decode use the widest one that the processor and the system run, chosen at the first call.
// Named here so that tests compare each path with the portable one, and benchmarks time each.
#pragma once

#include <string>
#include <string_view>

namespace QuorRender::Base64Paths {

enum class Path { Portable, Ssse3, Avx2, Avx512Vbmi };

bool Supported(Path path);
Path Widest();
const char* Name(Path path);

// Base64Encode and Base64Decode by the given path, which must be supported.
std::string Encode(Path path, std::string_view bytes);
std::string Decode(Path path, std::string_view text);
// The same into `out`, whose contents they replace, using again the memory it holds: for measurements that
// leave out the cost of fresh memory.
void EncodeInto(Path path, std::string_view bytes, std::string& out);
void DecodeInto(Path path, std::string_view text, std::string& out);

}  // namespace QuorRender::Base64Paths
