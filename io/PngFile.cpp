#include "io/PngFile.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <string>

#include "core/Error.h"
#include "io/BitmapFile.h"

namespace vantrel {
namespace {

// What libpng's callbacks report back. They run inside libpng's C frames, so
// they never let an exception through: a failure is noted here and libpng is
// left by png_error / png_longjmp to the setjmp in EncodeWithLibpng.
struct TPngWriteState {
  TByteSink* Sink = nullptr;
  std::exception_ptr SinkError;
  char Message[200] = {};
};

extern "C" void PngWrite(png_structp png, png_bytep data, std::size_t length) {
  auto* state = static_cast<TPngWriteState*>(png_get_io_ptr(png));
  try {
    state->Sink->Write(data, length);
  } catch (...) {
    state->SinkError = std::current_exception();
  }
  if (state->SinkError) png_error(png, "the output stopped");
}

extern "C" void PngFlush(png_structp) {}  // the sink is flushed by its owner

extern "C" [[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<TPngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->Message, sizeof state->Message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings change nothing that is written, and nothing may reach standard output.
extern "C" void PngWarning(png_structp, png_const_charp) {}

// Everything between the setjmp and its longjmp is plain data: a longjmp runs
// no destructor. False when libpng stopped with an error.
bool EncodeWithLibpng(png_structp png, png_infop info, const TPixel* pixels, std::int32_t width, std::int32_t height,
                      const TPngOptions& options) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // the default of a million is for readers
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               options.Transparent ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, options.Level);
  // Flat fills and white: the previous row predicts a row best, and trying
  // every filter per row would cost more than the encoding itself.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  // The pixels' bytes in memory are blue, green, red, top byte on a
  // little-endian machine: libpng takes them as they lie, the top byte
  // stripped or kept as alpha, with no copy of ours.
  if constexpr (std::endian::native == std::endian::little) {
    png_set_bgr(png);
    if (!options.Transparent) png_set_filler(png, 0, PNG_FILLER_AFTER);
  } else {
    if (options.Transparent) {
      png_set_swap_alpha(png);
    } else {
      png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
  }
  for (std::int32_t y = 0; y < height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + static_cast<std::size_t>(y) *
                                                                       static_cast<std::size_t>(width)));
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

void WritePng(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height,
              const TPngOptions& options) {
  if (width < 1 || height < 1) Fail(kInvalidImageSizeMessage);
  if (options.Level < 0 || options.Level > 9) {
    Fail("Unsupported PNG compression level: " + std::to_string(options.Level));
  }
  TPngWriteState state;
  state.Sink = &sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (png == nullptr) Fail(kOutOfMemoryMessage);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    Fail(kOutOfMemoryMessage);
  }
  png_set_write_fn(png, &state, PngWrite, PngFlush);
  const bool encoded = EncodeWithLibpng(png, info, pixels, width, height, options);
  png_destroy_write_struct(&png, &info);
  if (state.SinkError) std::rethrow_exception(state.SinkError);
  if (!encoded) Fail(std::string("PNG encoder error: ") + state.Message);
}

}  // namespace vantrel
