#include "molecule/Decompressor.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "core/Error.h"

namespace vantrel {

namespace {

bool StartsWith(std::string_view head, std::string_view magic) { return head.substr(0, magic.size()) == magic; }

// One step of a decoder: how much input it took and text it made, and
// whether a whole member (stream, frame) ended with it.
struct TStep {
  std::size_t Used = 0, Made = 0;
  bool MemberEnds = false;
};

// The loop all four formats share: compressed bytes come in blocks from the
// source; members follow one another until the source ends; an input that
// ends inside a member is cut short.
class TCompressedStream : public TByteStream {
 public:
  std::size_t Read(char* to, std::size_t size) final {
    if (OutAt_ == OutEnd_) Decode();
    const std::size_t n = std::min(size, OutEnd_ - OutAt_);
    std::memcpy(to, Out_.get() + OutAt_, n);
    OutAt_ += n;
    return n;
  }

 protected:
  TCompressedStream(std::unique_ptr<TByteStream> source, const char* format)
      : Source_(std::move(source)),
        Format_(format),
        In_(std::make_unique_for_overwrite<char[]>(kInBytes)),
        Out_(std::make_unique_for_overwrite<char[]>(kOutBytes)) {}

  // Decodes from in into out; last: no input follows in. Raises on damage.
  virtual TStep Decode(const char* in, std::size_t inSize, bool last, char* out, std::size_t outSize) = 0;
  // Gets ready for the next member.
  virtual void Restart() = 0;

  [[noreturn]] void Damaged() const { Fail("The " + std::string(Format_) + " data is damaged"); }

 private:
  static constexpr std::size_t kInBytes = std::size_t{256} << 10;
  static constexpr std::size_t kOutBytes = std::size_t{256} << 10;

  // Fills the text buffer afresh. The decoders are always handed the same
  // room, whatever the caller asks for, so damaged data shows at the same
  // place of the text with any window (a decoder writes straight into room
  // large enough for a whole frame, and finds some damage only then).
  void Decode() {
    if (Failure_ != nullptr) {
      Failed_ = true;
      std::rethrow_exception(std::exchange(Failure_, nullptr));
    }
    OutAt_ = OutEnd_ = 0;
    // A failure is told once; the input ends with it.
    if (Failed_) return;
    try {
      DecodeInto(Out_.get(), kOutBytes, OutEnd_);
    } catch (...) {
      // The text made before the failure is handed out first.
      if (OutEnd_ == 0) {
        Failed_ = true;
        throw;
      }
      Failure_ = std::current_exception();
    }
  }

  void DecodeInto(char* to, std::size_t size, std::size_t& made) {
    while (made < size) {
      if (InAt_ == InEnd_ && !SourceEnded_) Refill();
      const bool noInput = InAt_ == InEnd_;
      if (BetweenMembers_) {
        if (noInput && SourceEnded_) break;
        Restart();
        BetweenMembers_ = false;
      }
      const TStep step = Decode(In_.get() + InAt_, InEnd_ - InAt_, SourceEnded_, to + made, size - made);
      InAt_ += step.Used;
      made += step.Made;
      if (step.MemberEnds) {
        BetweenMembers_ = true;
      } else if (step.Used == 0 && step.Made == 0) {
        // No step forward: the decoder wants bytes the input does not have.
        if (noInput && SourceEnded_) Fail("The " + std::string(Format_) + " data is cut short");
        if (!noInput) Damaged();
      }
    }
  }

  void Refill() {
    InAt_ = 0;
    InEnd_ = Source_->Read(In_.get(), kInBytes);
    SourceEnded_ = InEnd_ == 0;
  }

  std::unique_ptr<TByteStream> Source_;
  const char* Format_;
  std::unique_ptr<char[]> In_;
  std::size_t InAt_ = 0, InEnd_ = 0;
  std::unique_ptr<char[]> Out_;  // text made and not yet handed out
  std::size_t OutAt_ = 0, OutEnd_ = 0;
  bool SourceEnded_ = false;
  bool BetweenMembers_ = false;
  std::exception_ptr Failure_;
  bool Failed_ = false;
};

// The decoders take at most UINT_MAX bytes a step.
unsigned int Clamped(std::size_t size) { return static_cast<unsigned int>(std::min<std::size_t>(size, UINT_MAX)); }

class TGzipStream final : public TCompressedStream {
 public:
  explicit TGzipStream(std::unique_ptr<TByteStream> source) : TCompressedStream(std::move(source), "gzip") {
    // 16 + 15: gzip members only, with the largest window.
    if (inflateInit2(&Z_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~TGzipStream() override { inflateEnd(&Z_); }

 private:
  TStep Decode(const char* in, std::size_t inSize, bool, char* out, std::size_t outSize) override {
    Z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    Z_.avail_in = Clamped(inSize);
    Z_.next_out = reinterpret_cast<Bytef*>(out);
    Z_.avail_out = Clamped(outSize);
    const int result = inflate(&Z_, Z_NO_FLUSH);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) Damaged();
    return {Clamped(inSize) - Z_.avail_in, Clamped(outSize) - Z_.avail_out, result == Z_STREAM_END};
  }
  void Restart() override { inflateReset(&Z_); }

  z_stream Z_{};
};

class TXzStream final : public TCompressedStream {
 public:
  explicit TXzStream(std::unique_ptr<TByteStream> source) : TCompressedStream(std::move(source), "xz") {
    // Concatenated streams and their padding read as one; the whole input
    // ends with LZMA_FINISH.
    if (lzma_stream_decoder(&S_, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
  }
  ~TXzStream() override { lzma_end(&S_); }

 private:
  TStep Decode(const char* in, std::size_t inSize, bool last, char* out, std::size_t outSize) override {
    S_.next_in = reinterpret_cast<const std::uint8_t*>(in);
    S_.avail_in = inSize;
    S_.next_out = reinterpret_cast<std::uint8_t*>(out);
    S_.avail_out = outSize;
    const lzma_ret result = lzma_code(&S_, last ? LZMA_FINISH : LZMA_RUN);
    if (result == LZMA_MEM_ERROR || result == LZMA_MEMLIMIT_ERROR) throw std::bad_alloc();
    // LZMA_BUF_ERROR: no step forward, which the loop tells apart.
    if (result != LZMA_OK && result != LZMA_STREAM_END && result != LZMA_BUF_ERROR) Damaged();
    return {inSize - S_.avail_in, outSize - S_.avail_out, result == LZMA_STREAM_END};
  }
  // LZMA_STREAM_END comes once, at the end of the input.
  void Restart() override { Damaged(); }

  lzma_stream S_ = LZMA_STREAM_INIT;
};

class TZstdStream final : public TCompressedStream {
 public:
  explicit TZstdStream(std::unique_ptr<TByteStream> source) : TCompressedStream(std::move(source), "zstd") {
    Context_ = ZSTD_createDCtx();
    if (Context_ == nullptr) throw std::bad_alloc();
  }
  ~TZstdStream() override { ZSTD_freeDCtx(Context_); }

 private:
  TStep Decode(const char* in, std::size_t inSize, bool, char* out, std::size_t outSize) override {
    ZSTD_inBuffer input{in, inSize, 0};
    ZSTD_outBuffer output{out, outSize, 0};
    const std::size_t result = ZSTD_decompressStream(Context_, &output, &input);
    if (ZSTD_isError(result)) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_memory_allocation:
          throw std::bad_alloc();
        case ZSTD_error_frameParameter_windowTooLarge:
          Fail("The zstd data needs a window larger than 128 MiB");
        default:
          Damaged();
      }
    }
    // 0: a frame is whole and all its text handed out; the next frame, if
    // any, follows in the same context.
    return {input.pos, output.pos, result == 0};
  }
  void Restart() override {}

  ZSTD_DCtx* Context_ = nullptr;
};

class TBzip2Stream final : public TCompressedStream {
 public:
  explicit TBzip2Stream(std::unique_ptr<TByteStream> source) : TCompressedStream(std::move(source), "bzip2") {
    Start();
  }
  ~TBzip2Stream() override { BZ2_bzDecompressEnd(&S_); }

 private:
  void Start() {
    if (BZ2_bzDecompressInit(&S_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  TStep Decode(const char* in, std::size_t inSize, bool, char* out, std::size_t outSize) override {
    S_.next_in = const_cast<char*>(in);
    S_.avail_in = Clamped(inSize);
    S_.next_out = out;
    S_.avail_out = Clamped(outSize);
    const int result = BZ2_bzDecompress(&S_);
    if (result == BZ_MEM_ERROR) throw std::bad_alloc();
    if (result != BZ_OK && result != BZ_STREAM_END) Damaged();
    return {Clamped(inSize) - S_.avail_in, Clamped(outSize) - S_.avail_out, result == BZ_STREAM_END};
  }
  // Parallel compressors write one stream after another.
  void Restart() override {
    BZ2_bzDecompressEnd(&S_);
    S_ = bz_stream{};
    Start();
  }

  bz_stream S_{};
};

}  // namespace

TCompression CompressionOf(std::string_view head) {
  if (StartsWith(head, "\x1f\x8b\x08")) return TCompression::Gzip;
  if (StartsWith(head, std::string_view("\xfd" "7zXZ\0", 6))) return TCompression::Xz;
  if (StartsWith(head, "\x28\xb5\x2f\xfd")) return TCompression::Zstd;
  // A skippable frame (0x184D2A50 .. 0x184D2A5F), as parallel writers open with.
  if (head.size() >= 4 && (static_cast<unsigned char>(head[0]) & 0xF0) == 0x50 && head.substr(1, 3) == "\x2a\x4d\x18") {
    return TCompression::Zstd;
  }
  // "BZh" and a block size is text a file could start with; the block's or
  // the end's magic number after it is not.
  if (head.size() >= 10 && StartsWith(head, "BZh") && head[3] >= '1' && head[3] <= '9' &&
      (head.substr(4, 6) == "1AY&SY" || head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90")) {
    return TCompression::Bzip2;
  }
  return TCompression::None;
}

std::unique_ptr<TByteStream> Decompress(TCompression format, std::unique_ptr<TByteStream> compressed) {
  switch (format) {
    case TCompression::Gzip:
      return std::make_unique<TGzipStream>(std::move(compressed));
    case TCompression::Xz:
      return std::make_unique<TXzStream>(std::move(compressed));
    case TCompression::Zstd:
      return std::make_unique<TZstdStream>(std::move(compressed));
    case TCompression::Bzip2:
      return std::make_unique<TBzip2Stream>(std::move(compressed));
    case TCompression::None:
      break;
  }
  return compressed;
}

}  // namespace vantrel
