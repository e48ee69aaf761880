#include "io/PngFile.h"

#include <png.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Error.h"
#include "io/BitmapFile.h"

namespace vantrel {
namespace {

constexpr std::uint8_t kUpFilter = 2;  // flat fills and white: the row above predicts a row best
constexpr std::size_t kBandBytes = std::size_t{1} << 16;
// A chunk holds fewer than 2^31 bytes; a band of one huge row is cut into several.
constexpr std::size_t kLargestChunk = std::size_t{1} << 30;

[[noreturn]] void FailZlib(int status, const z_stream& stream) {
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  Fail(std::string("PNG encoder error: ") + (stream.msg != nullptr ? stream.msg : zError(status)));
}

// The rows [First, First + Rows) of the picture and, once encoded, their
// filtered bytes deflated as a stream that the next band's bytes continue.
struct TBand {
  std::int32_t First = 0, Rows = 0;
  bool Last = false;
  std::vector<std::uint8_t> Deflated;
  std::uint32_t Adler = 1;  // of the filtered bytes
  std::size_t FilteredBytes = 0;
};

// PNG's "up" filter: each byte less the one above it (0 above the first row),
// red, green, blue and with four channels alpha, after the row's filter byte.
template <std::size_t kChannels>
void FilterRows(const TPixel* pixels, std::size_t width, const TBand& band, std::uint8_t* out) {
  for (std::int32_t y = band.First; y < band.First + band.Rows; ++y) {
    const TPixel* row = pixels + static_cast<std::size_t>(y) * width;
    const TPixel* above = y > 0 ? row - width : nullptr;
    *out++ = kUpFilter;
    for (std::size_t x = 0; x < width; ++x) {
      const TPixel p = row[x];
      const TPixel q = above != nullptr ? above[x] : 0;
      out[0] = static_cast<std::uint8_t>((p >> 16) - (q >> 16));
      out[1] = static_cast<std::uint8_t>((p >> 8) - (q >> 8));
      out[2] = static_cast<std::uint8_t>(p - q);
      if constexpr (kChannels == 4) out[3] = static_cast<std::uint8_t>((p >> 24) - (q >> 24));
      out += kChannels;
    }
  }
}

class TBandEncoder {
 public:
  explicit TBandEncoder(int level) {
    // Raw deflate: the file's one zlib header and checksum are written around the bands.
    const int status = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) FailZlib(status, stream_);
  }
  ~TBandEncoder() { deflateEnd(&stream_); }
  TBandEncoder(const TBandEncoder&) = delete;
  TBandEncoder& operator=(const TBandEncoder&) = delete;

  void Encode(const TPixel* pixels, std::int32_t width, bool transparent, TBand& band) {
    const std::size_t channels = transparent ? 4 : 3;
    const auto w = static_cast<std::size_t>(width);
    const std::size_t rowBytes = 1 + channels * w;
    band.FilteredBytes = rowBytes * static_cast<std::size_t>(band.Rows);
    filtered_.resize(band.FilteredBytes);
    if (transparent) {
      FilterRows<4>(pixels, w, band, filtered_.data());
    } else {
      FilterRows<3>(pixels, w, band, filtered_.data());
    }
    band.Adler = static_cast<std::uint32_t>(adler32_z(1, filtered_.data(), band.FilteredBytes));

    // A fresh window for every band, so a band's bytes never refer to another's.
    int status = deflateReset(&stream_);
    if (status != Z_OK) FailZlib(status, stream_);
    band.Deflated.resize(deflateBound(&stream_, static_cast<uLong>(band.FilteredBytes)) + 16);
    stream_.next_in = filtered_.data();
    std::size_t input = band.FilteredBytes;
    std::size_t written = 0;
    // A band that is not the last ends on a byte boundary (the sync flush's
    // empty stored block), where the next band's blocks begin.
    const int flush = band.Last ? Z_FINISH : Z_SYNC_FLUSH;
    while (true) {
      const auto in = static_cast<uInt>(std::min<std::size_t>(input, kLargestChunk));
      stream_.avail_in = in;
      const auto room = static_cast<uInt>(std::min<std::size_t>(band.Deflated.size() - written, kLargestChunk));
      stream_.next_out = band.Deflated.data() + written;
      stream_.avail_out = room;
      const bool lastInput = in == input;
      status = deflate(&stream_, lastInput ? flush : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) FailZlib(status, stream_);
      input -= in - stream_.avail_in;
      written += room - stream_.avail_out;
      const bool done = lastInput && stream_.avail_in == 0 &&
                        (band.Last ? status == Z_STREAM_END : stream_.avail_out != 0);
      if (done) break;
      if (written == band.Deflated.size()) band.Deflated.resize(band.Deflated.size() * 2);
    }
    band.Deflated.resize(written);
  }

 private:
  z_stream stream_{};
  std::vector<std::uint8_t> filtered_;
};

// What libpng's callbacks report back. They run inside libpng's C frames, so
// no exception may leave them: a failure is noted here and libpng is left by
// png_error / png_longjmp, back to the setjmp in TPngStream::Call.
struct TLibpngState {
  TByteSink* Sink = nullptr;
  std::exception_ptr SinkError;
  char Message[200] = {};
};

extern "C" void PngWrite(png_structp png, png_bytep data, std::size_t length) {
  auto* state = static_cast<TLibpngState*>(png_get_io_ptr(png));
  try {
    state->Sink->Write(data, length);
  } catch (...) {
    state->SinkError = std::current_exception();
  }
  if (state->SinkError) png_error(png, "the output stopped");
}

extern "C" void PngFlush(png_structp) {}  // the sink is flushed by its owner

extern "C" [[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<TLibpngState*>(png_get_error_ptr(png));
  std::snprintf(state->Message, sizeof state->Message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings change nothing that is written, and nothing may reach standard output.
extern "C" void PngWarning(png_structp, png_const_charp) {}

// libpng's write and info structs, made with the state its callbacks report to.
class TLibpngWriter {
 public:
  explicit TLibpngWriter(TLibpngState& state) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    if (png_ == nullptr) throw std::bad_alloc();
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::bad_alloc();
    }
    png_set_write_fn(png_, &state, PngWrite, PngFlush);
  }
  ~TLibpngWriter() { png_destroy_write_struct(&png_, &info_); }
  TLibpngWriter(const TLibpngWriter&) = delete;
  TLibpngWriter& operator=(const TLibpngWriter&) = delete;

  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// A chunk's data is its parts' bytes one after the other.
struct TPart {
  const std::uint8_t* Bytes = nullptr;
  std::size_t Count = 0;
};

// libpng writes the PNG around the bands: signature and header before, the
// bands in IDAT chunks (the zlib stream's header in the first, its checksum in
// the last), the end chunk after. libpng deflates only rows it filters itself,
// so the stream made here goes through its chunk calls, and so does the end
// chunk: png_write_end refuses a file whose IDAT chunks it did not write.
class TPngStream {
 public:
  TPngStream(TByteSink& sink, std::int32_t width, std::int32_t height, const TPngOptions& options)
      : libpng_(state_) {
    state_.Sink = &sink;
    Call([&] {
      png_structp png = libpng_.Png();
      png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // the default of a million is for readers
      png_set_IHDR(png, libpng_.Info(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                   options.Transparent ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, libpng_.Info());
    });
    // zlib's own header for a 32 KiB window, with the level hint zlib gives.
    const int hint = options.Level < 2 ? 0 : options.Level < 6 ? 1 : options.Level == 6 ? 2 : 3;
    zlibHeader_[0] = 0x78;
    zlibHeader_[1] = static_cast<std::uint8_t>(hint << 6);
    zlibHeader_[1] = static_cast<std::uint8_t>(zlibHeader_[1] + 31 - (0x78 * 256 + zlibHeader_[1]) % 31);
  }
  TPngStream(const TPngStream&) = delete;
  TPngStream& operator=(const TPngStream&) = delete;

  // Bands in order, the first to the last.
  void Add(const TBand& band) {
    adler_ = static_cast<std::uint32_t>(
        adler32_combine(adler_, band.Adler, static_cast<z_off_t>(band.FilteredBytes)));
    std::array<std::uint8_t, 4> checksum{};
    png_save_uint_32(checksum.data(), adler_);
    Call([&] {
      bool opening = first_;
      first_ = false;
      const std::uint8_t* bytes = band.Deflated.data();
      std::size_t left = band.Deflated.size();
      do {
        const std::size_t count = std::min(left, kLargestChunk);
        left -= count;
        const TPart head = opening ? TPart{zlibHeader_.data(), zlibHeader_.size()} : TPart{};
        const TPart tail = band.Last && left == 0 ? TPart{checksum.data(), checksum.size()} : TPart{};
        WriteChunk("IDAT", {head, {bytes, count}, tail});
        opening = false;
        bytes += count;
      } while (left > 0);
      if (band.Last) WriteChunk("IEND", {});
    });
  }

 private:
  // libpng's failures longjmp back to here, so what calls runs holds plain
  // data only: a longjmp runs no destructor. Every call sets its own jump:
  // the bands reach libpng on whichever thread's turn it is, and the jump
  // must land in a live frame of that thread.
  template <typename TCalls>
  void Call(const TCalls& calls) {
    if (setjmp(png_jmpbuf(libpng_.Png())) != 0) {
      if (state_.SinkError) std::rethrow_exception(state_.SinkError);
      Fail(std::string("PNG encoder error: ") + state_.Message);
    }
    calls();
  }

  void WriteChunk(const char (&type)[5], std::initializer_list<TPart> parts) {
    std::size_t size = 0;
    for (const TPart& part : parts) size += part.Count;
    png_structp png = libpng_.Png();
    png_write_chunk_start(png, reinterpret_cast<png_const_bytep>(type), static_cast<png_uint_32>(size));
    for (const TPart& part : parts) png_write_chunk_data(png, part.Bytes, part.Count);
    png_write_chunk_end(png);
  }

  TLibpngState state_;
  TLibpngWriter libpng_;
  std::array<std::uint8_t, 2> zlibHeader_{};
  std::uint32_t adler_ = 1;
  bool first_ = true;
};

std::int32_t RowsPerBand(std::int32_t width, bool transparent) {
  const std::size_t rowBytes = 1 + (transparent ? 4 : 3) * static_cast<std::size_t>(width);
  return static_cast<std::int32_t>(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, 1 << 20));
}

void CheckArguments(std::int32_t width, std::int32_t height, const TPngOptions& options) {
  if (width < 1 || height < 1) Fail(kInvalidImageSizeMessage);
  if (options.Level < 0 || options.Level > 9) {
    Fail("Unsupported PNG compression level: " + std::to_string(options.Level));
  }
}

}  // namespace

void WritePng(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height,
              const TPngOptions& options) {
  CheckArguments(width, height, options);
  TBandEncoder encoder(options.Level);
  TPngStream png(sink, width, height, options);
  const std::int32_t rows = RowsPerBand(width, options.Transparent);
  TBand band;
  for (std::int32_t first = 0; first < height; first += band.Rows) {
    band.First = first;
    band.Rows = std::min(rows, height - first);
    band.Last = first + band.Rows == height;
    encoder.Encode(pixels, width, options.Transparent, band);
    png.Add(band);
  }
}

void WritePng(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height,
              const TPngOptions& options, const TParallel& parallel) {
  const std::int32_t rows = RowsPerBand(width, options.Transparent);
  if (parallel.Sequential() || height <= rows) {
    WritePng(sink, pixels, width, height, options);
    return;
  }
  CheckArguments(width, height, options);
  tbb::enumerable_thread_specific<std::unique_ptr<TBandEncoder>> encoders;
  // Made before any byte is written, as the one thread's is.
  encoders.local() = std::make_unique<TBandEncoder>(options.Level);
  TPngStream png(sink, width, height, options);
  // Two bands in flight a thread keeps every thread busy while the sink takes
  // one; band k goes in slot k % tokens, free by then as bands leave in order.
  const auto tokens = static_cast<std::size_t>(2 * parallel.Threads());
  std::vector<TBand> slots(tokens);
  std::int32_t next = 0;
  std::size_t made = 0;
  parallel.Run([&] {
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, TBand*>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& control) -> TBand* {
                                         if (next >= height) {
                                           control.stop();
                                           return nullptr;
                                         }
                                         TBand& band = slots[made++ % tokens];
                                         band.First = next;
                                         band.Rows = std::min(rows, height - next);
                                         band.Last = next + band.Rows == height;
                                         next += band.Rows;
                                         return &band;
                                       }) &
            tbb::make_filter<TBand*, TBand*>(tbb::filter_mode::parallel,
                                             [&](TBand* band) {
                                               std::unique_ptr<TBandEncoder>& encoder = encoders.local();
                                               if (!encoder) encoder = std::make_unique<TBandEncoder>(options.Level);
                                               encoder->Encode(pixels, width, options.Transparent, *band);
                                               return band;
                                             }) &
            tbb::make_filter<TBand*, void>(tbb::filter_mode::serial_in_order, [&](TBand* band) { png.Add(*band); }));
  });
}

}  // namespace vantrel
