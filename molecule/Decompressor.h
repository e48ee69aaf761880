#pragma once
// Compressed input, known by its first bytes and never by its name, read as
// the text inside it: gzip (zlib), xz (liblzma), zstd (libzstd) and bzip2
// (libbz2). Concatenated gzip members, xz and bzip2 streams and zstd frames
// read as one text. Memory stays bounded: the text is made as the reader asks
// for it, into the reader's own window.
//   "\x1f\x8b\x08..."        -> gzip
//   "\xfd" "7zXZ\0..."       -> xz
//   "\x28\xb5\x2f\xfd..."    -> zstd (also a leading skippable frame)
//   "BZh9" "1AY&SY..."       -> bzip2
//   "3\nwater\n..."          -> none

#include <memory>
#include <string_view>

#include "molecule/InputSource.h"

namespace vantrel {

enum class TCompression { None, Gzip, Xz, Zstd, Bzip2 };

// The bytes CompressionOf wants to see; fewer at the end of a short input.
inline constexpr std::size_t kCompressionMagicBytes = 10;

TCompression CompressionOf(std::string_view head);

// Reads the text inside compressed, which holds data of the given format.
// Damage is found where the format's checks find it, at the latest at the
// checksum that ends a member, so text read before may be garbled. Errors,
// raised once the text before them has been read (later reads give 0):
//   damaged data, or data of another kind after the end  "The <format> data is damaged"
//   the input ends inside the data                       "The <format> data is cut short"
//   a zstd frame asking for an outsized window            "The zstd data needs a window larger than 128 MiB"
//   no memory                                             std::bad_alloc
std::unique_ptr<TByteStream> Decompress(TCompression format, std::unique_ptr<TByteStream> compressed);

}  // namespace vantrel
