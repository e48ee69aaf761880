#include "render/ScenePainter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/FloatChecks.h"
#include "render/AtomShading.h"
#include "render/RasterSurface.h"

namespace vantrel {
namespace {

// Larger discs are drawn one ellipse at a time: a template row for each of
// their pixel rows would cost more than it saves.
constexpr std::int32_t kMaxTemplateSide = 4096;
// Words a row of such a disc can touch, at any offset from a word boundary.
constexpr std::size_t kMaxRowWords = (kMaxTemplateSide + 63) / 64 + 1;

// Atoms the arrays really hold; nothing past them is ever read.
std::int32_t AtomsHeld(const TAtomStore& atoms) {
  const std::size_t held = std::min(atoms.AtomCoords.size() / 3, atoms.AtomColors.size());
  return static_cast<std::int32_t>(std::min(held, static_cast<std::size_t>(std::max(atoms.AtomCount, 0))));
}

std::int32_t DepthIndexOf(std::int32_t depth) { return std::clamp(depth, 0, 15); }

struct TOrderedAtom {
  TOrderedAtom() {}  // left unset: the sort writes every entry, and zeroing first would cost a pass
  TOrderedAtom(std::int32_t x, std::int32_t y, std::int32_t atom) : X(x), Y(y), Atom(atom) {}
  std::int32_t X, Y, Atom;
};

// Atoms in ascending depth, equal depths in file order, as runs of one depth.
struct TDepthOrder {
  struct TRun {
    std::int32_t Depth;
    std::size_t End;  // one past the run's last atom in Atoms
  };
  std::vector<TOrderedAtom> Atoms;
  std::vector<TRun> Runs;
};

// Counts and places the atoms when every depth lies in [lo, lo + range); false,
// with order unchanged, when one does not.
//
// The two halves of the atoms are counted and placed side by side, each with
// its own counters: successive atoms mostly share a depth, and one counter
// would make each step wait for the last. The first half's atoms of a depth go
// before the second half's, so the order stays stable.
bool CountingSort(const std::int32_t* p, std::size_t n, std::int64_t lo, std::size_t range, TDepthOrder& order) {
  const std::size_t half = n / 2;
  std::vector<std::uint32_t> first(range, 0), second(range, 0);
  const auto slot = [&](std::size_t i) { return static_cast<std::size_t>(p[3 * i + 2] - lo); };
  for (std::size_t i = 0; i < half; ++i) {
    const std::size_t a = slot(i), b = slot(half + i);  // wrap to huge when below lo
    if (a >= range || b >= range) return false;
    ++first[a];
    ++second[b];
  }
  if (n % 2 != 0) {
    if (slot(n - 1) >= range) return false;
    ++second[slot(n - 1)];
  }
  order.Atoms.resize(n);
  std::uint32_t position = 0;
  for (std::size_t k = 0; k < range; ++k) {
    const std::uint32_t total = first[k] + second[k];
    if (total == 0) continue;
    const std::uint32_t secondStart = position + first[k];
    first[k] = position;
    second[k] = secondStart;
    position += total;
    order.Runs.push_back({static_cast<std::int32_t>(lo + static_cast<std::int64_t>(k)), position});
  }
  const auto atom = [&](std::size_t i) { return TOrderedAtom(p[3 * i], p[3 * i + 1], static_cast<std::int32_t>(i)); };
  for (std::size_t i = 0; i < half; ++i) {
    order.Atoms[first[slot(i)]++] = atom(i);
    order.Atoms[second[slot(half + i)]++] = atom(half + i);
  }
  if (n % 2 != 0) order.Atoms[second[slot(n - 1)]] = atom(n - 1);
  return true;
}

// A stable counting sort when the depths lie close to the first atom's (the
// usual case: a fitted view spans a few dozen depths), or else span less than
// 2^16; otherwise two 16-bit radix passes.
TDepthOrder SortByDepth(const std::int32_t* p, std::int32_t count) {
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  TDepthOrder order;
  if (n == 0) return order;
  constexpr std::int64_t kNear = 1024;
  if (CountingSort(p, n, static_cast<std::int64_t>(p[2]) - kNear, 2 * kNear, order)) return order;
  std::int32_t lo = p[2], hi = p[2];
  for (std::size_t i = 1; i < n; ++i) {
    lo = std::min(lo, p[3 * i + 2]);
    hi = std::max(hi, p[3 * i + 2]);
  }
  constexpr std::int64_t kWindow = 1 << 16;
  const std::int64_t span = static_cast<std::int64_t>(hi) - lo;
  if (span < kWindow && CountingSort(p, n, lo, static_cast<std::size_t>(span + 1), order)) return order;
  order.Atoms.resize(n);
  const auto atom = [&](std::size_t i) { return TOrderedAtom(p[3 * i], p[3 * i + 1], static_cast<std::int32_t>(i)); };
  std::vector<std::uint32_t> start(kWindow + 1, 0);
  const auto key = [](std::int32_t depth) { return static_cast<std::uint32_t>(depth) ^ 0x80000000u; };
  std::vector<TOrderedAtom> low(n);
  for (std::size_t i = 0; i < n; ++i) ++start[(key(p[3 * i + 2]) & 0xFFFFu) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  for (std::size_t i = 0; i < n; ++i) low[start[key(p[3 * i + 2]) & 0xFFFFu]++] = atom(i);
  const auto depthOf = [&](const TOrderedAtom& a) { return p[3 * static_cast<std::size_t>(a.Atom) + 2]; };
  std::fill(start.begin(), start.end(), 0u);
  for (const TOrderedAtom& a : low) ++start[(key(depthOf(a)) >> 16) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  for (const TOrderedAtom& a : low) order.Atoms[start[key(depthOf(a)) >> 16]++] = a;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t depth = depthOf(order.Atoms[i]);
    if (order.Runs.empty() || order.Runs.back().Depth != depth) order.Runs.push_back({depth, 0});
    order.Runs.back().End = i + 1;
  }
  return order;
}

void DrawInOrder(TViewer& viewer, TDrawingSurface& surface, const std::vector<std::int32_t>& order) {
  const std::int32_t* p = viewer.Projection.ProjectedCoords.data();
  for (const std::int32_t e : order) {
    const auto k = static_cast<std::size_t>(e / 3);
    DrawAtom(viewer.Shade, surface, p[e], p[e + 1], DepthIndexOf(p[e + 2]), viewer.Atoms.AtomColors[k],
             viewer.Settings.ShadeCount, viewer.Settings.AtomSize);
  }
}

// n copies of v from p on, four to a store; the last four may overlap.
inline void FillPixels(TPixel* p, std::int64_t n, TPixel v) {
  if (n < 4) {
    for (std::int64_t i = 0; i < n; ++i) p[i] = v;
    return;
  }
  const TPixel quad[4] = {v, v, v, v};
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(p + i, quad, sizeof quad);
  if (i < n) std::memcpy(p + n - 4, quad, sizeof quad);
}

// Pixels [a, b) of a disc row whose fill lies in [innerFrom, innerTo): outline,
// fill, outline, each part possibly empty.
inline void PaintRun(TPixel* row, std::int64_t a, std::int64_t b, std::int64_t innerFrom, std::int64_t innerTo,
                     TPixel fill) {
  const std::int64_t fillFrom = std::clamp(innerFrom, a, b), fillTo = std::clamp(innerTo, fillFrom, b);
  // Outline pieces are a pixel or two except at the disc's top and bottom.
  for (std::int64_t x = a; x < fillFrom; ++x) row[x] = kBlackPixel;
  FillPixels(row + fillFrom, fillTo - fillFrom, fill);
  for (std::int64_t x = fillTo; x < b; ++x) row[x] = kBlackPixel;
}

// The fills of one colour at the 16 depth indices.
class TFillCache {
 public:
  TFillCache(const TShadeState& shade, std::int32_t shadeCount) : shade_(shade), shadeCount_(shadeCount) {}

  TPixel Fill(TAtomColor color, std::int32_t depthIndex) {
    if (!(hasLast_ && color == last_->Color)) {
      const auto found = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const TEntry& e) { return e.Color == color; });
      if (found != entries_.end()) {
        last_ = &*found;
      } else if (entries_.size() < entries_.capacity()) {
        TEntry& e = entries_.emplace_back();
        e.Color = color;
        for (std::int32_t d = 0; d < 16; ++d) {
          e.Fills[static_cast<std::size_t>(d)] = PixelFromColorRef(AtomFill(shade_, color, shadeCount_, d));
        }
        last_ = &e;
      } else {
        return PixelFromColorRef(AtomFill(shade_, color, shadeCount_, depthIndex));  // too many colours to keep
      }
      hasLast_ = true;
    }
    return last_->Fills[static_cast<std::size_t>(depthIndex)];
  }

 private:
  struct TEntry {
    TAtomColor Color;
    std::array<TPixel, 16> Fills{};
  };
  const TShadeState& shade_;
  std::int32_t shadeCount_;
  std::vector<TEntry> entries_ = [] {
    std::vector<TEntry> v;
    v.reserve(256);  // fixed: last_ points into it
    return v;
  }();
  const TEntry* last_ = nullptr;
  bool hasLast_ = false;
};

// Paints discs nearest first. A pixel once written is final, exactly as if the
// farther discs had been painted before it. Coverage is kept at three grains:
// a bit per pixel says which are written; per band of 8 rows, a bit per column
// that is written in all 8 rows; per 64 x 64 block, a bit when all of it is.
// A disc under full blocks or covered bands is skipped without visiting its
// rows, and a covered band of a visible disc is skipped the same way.
class TFrontToBackPainter {
 public:
  TFrontToBackPainter(TRasterSurface& surface, std::int32_t side)
      : pixels_(surface.Pixels()),
        width_(surface.SurfaceWidth()),
        height_(surface.SurfaceHeight()),
        side_(side),
        words_(width_, height_),
        bands_(width_, (height_ + 7) / 8),
        blocks_((width_ + 63) / 64, (height_ + 63) / 64) {
    for (const TEllipseRow& r : EllipseRows(side, side)) {
      rows_.push_back({static_cast<std::int32_t>(r.Begin), static_cast<std::int32_t>(r.InnerBegin),
                       static_cast<std::int32_t>(r.InnerEnd), static_cast<std::int32_t>(r.End)});
    }
    // For each vertical phase of the disc against the 8-row bands: its rows
    // in each band and the widest row's columns (rows are centred and shrink
    // away from the middle).
    const std::int32_t centre = (side - 1) / 2;
    for (std::int32_t phase = 0; phase < 8; ++phase) {
      for (std::int32_t start = 0; start < side;) {
        const std::int32_t end = std::min(side, start == 0 ? 8 - phase : start + 8);
        const TRow& widest = rows_[static_cast<std::size_t>(std::clamp(centre, start, end - 1))];
        discBands_[static_cast<std::size_t>(phase)].push_back({start, end, widest.Begin, widest.End});
        start = end;
      }
    }
  }

  bool SurfaceDone() const { return fullBlocks_ == static_cast<std::int64_t>(blocks_.Cols) * blocks_.Rows; }

  // Paints the disc whose box starts at (left, top), under what is painted already.
  // fillOf() gives the disc's fill, asked for only when a pixel shows;
  // expect() is told first, once the disc may show, so the fill's inputs can be
  // fetched while its coverage is tested.
  template <typename FillOf, typename Expect>
  void Paint(std::int64_t left, std::int64_t top, FillOf fillOf, Expect expect) {
    if (left >= width_ || left + side_ <= 0 || top >= height_ || top + side_ <= 0) return;
    const auto x0 = static_cast<std::int32_t>(std::max<std::int64_t>(left, 0));
    const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(left + side_, width_));
    const auto y0 = static_cast<std::int32_t>(std::max<std::int64_t>(top, 0));
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(top + side_, height_));
    if (blocks_.AllSet(x0 >> 6, ((x1 - 1) >> 6) + 1, y0 >> 6, (y1 - 1) >> 6)) return;
    expect();

    const std::vector<TDiscBand>& discBands = discBands_[static_cast<std::size_t>(top & 7)];
    std::size_t firstOpen = discBands.size();
    for (std::size_t k = 0; k < discBands.size(); ++k) {
      if (!BandCovered(discBands[k], left, top)) {
        firstOpen = k;
        break;
      }
    }
    if (firstOpen == discBands.size()) return;

    TPixel fill = 0;
    bool haveFill = false;
    std::int32_t writtenTop = height_, writtenBottom = -1, writtenLeft = width_, writtenRight = -1;
    for (std::size_t k = firstOpen; k < discBands.size(); ++k) {
      const TDiscBand& band = discBands[k];
      if (k != firstOpen && BandCovered(band, left, top)) continue;
      const auto rowFrom = static_cast<std::int32_t>(std::max<std::int64_t>(top + band.Start, y0));
      const auto rowTo = static_cast<std::int32_t>(std::min<std::int64_t>(top + band.End, y1));
      for (std::int32_t y = rowFrom; y < rowTo; ++y) {
        const TRow& r = rows_[static_cast<std::size_t>(y - top)];
        const auto from = static_cast<std::int32_t>(std::max<std::int64_t>(left + r.Begin, 0));
        const auto to = static_cast<std::int32_t>(std::min<std::int64_t>(left + r.End, width_));
        if (from >= to) continue;
        std::uint64_t* cover = words_.Row(y);
        TPixel* row = pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        const std::int64_t innerFrom = left + r.InnerBegin, innerTo = left + r.InnerEnd;
        const std::int32_t w0 = from >> 6, last = ((to - 1) >> 6) - w0;
        std::array<std::uint64_t, kMaxRowWords> fresh;
        std::uint64_t any = 0;
        bool whole = true;
        ForWords(from, to, [&](std::int32_t w, std::uint64_t mask) {
          const std::uint64_t f = mask & ~cover[w];
          fresh[static_cast<std::size_t>(w - w0)] = f;
          cover[w] |= f;
          any |= f;
          whole &= f == mask;
          return true;
        });
        if (any == 0) continue;
        writtenTop = std::min(writtenTop, y);
        writtenBottom = y;
        writtenLeft = std::min(writtenLeft, w0);
        writtenRight = std::max(writtenRight, w0 + last);
        if (!haveFill) {
          fill = fillOf();
          haveFill = true;
        }
        // Nearer discs cover most rows either not at all or wholly.
        if (whole) {
          PaintRun(row, from, to, innerFrom, innerTo, fill);
          continue;
        }
        // Fresh pixels come in runs, which may cross words.
        std::int32_t i = 0;
        std::uint64_t bits = fresh[0];
        for (;;) {
          while (bits == 0 && i < last) bits = fresh[static_cast<std::size_t>(++i)];
          if (bits == 0) break;
          const std::int32_t start = std::countr_zero(bits);
          const std::int32_t length = std::countr_one(bits >> start);
          const std::int64_t a = static_cast<std::int64_t>(w0 + i) * 64 + start;
          std::int64_t b = a + length;
          if (start + length < 64) {
            bits &= ~(((1ull << length) - 1) << start);
          } else {
            bits = 0;
            while (i < last) {
              const std::uint64_t next = fresh[static_cast<std::size_t>(++i)];
              const std::int32_t ones = std::countr_one(next);
              b += ones;
              if (ones < 64) {
                bits = next & (~0ull << ones);
                break;
              }
            }
          }
          PaintRun(row, a, b, innerFrom, innerTo, fill);
        }
      }
    }
    if (writtenBottom >= 0) UpdateCoarse(writtenLeft, writtenRight, writtenTop, writtenBottom);
  }

 private:
  struct TRow {
    std::int32_t Begin, InnerBegin, InnerEnd, End;
  };
  struct TDiscBand {
    std::int32_t Start, End;                // disc rows
    std::int32_t WidestBegin, WidestEnd;  // columns of the widest of them
  };

  // A bitmap of Cols x Rows, rows padded to whole words; the padding bits are
  // set, so a partial band or block at the edge fills up with its real pixels.
  struct TBits {
    TBits(std::int32_t cols, std::int32_t rows)
        : Cols(cols), Rows(rows), WordsPerRow(static_cast<std::size_t>(cols + 63) / 64),
          Bits(WordsPerRow * static_cast<std::size_t>(rows), 0) {
      if (cols % 64 != 0) {
        for (std::int32_t y = 0; y < rows; ++y) Row(y)[WordsPerRow - 1] = ~0ull << (cols % 64);
      }
    }
    std::uint64_t* Row(std::int32_t y) { return &Bits[static_cast<std::size_t>(y) * WordsPerRow]; }
    const std::uint64_t* Row(std::int32_t y) const { return &Bits[static_cast<std::size_t>(y) * WordsPerRow]; }
    // Are all bits of columns [c0, c1) in rows r0 .. r1 set?
    bool AllSet(std::int32_t c0, std::int32_t c1, std::int32_t r0, std::int32_t r1) const {
      // Discs up to 65 pixels wide touch one or two words of a row: the masks
      // are then built once for all rows.
      const std::int32_t w0 = c0 >> 6, w1 = (c1 - 1) >> 6;
      const std::uint64_t first = ~0ull << (c0 & 63), last = ~0ull >> (63 - ((c1 - 1) & 63));
      if (w0 == w1) {
        const std::uint64_t mask = first & last;
        if (r1 - r0 <= 1) return (Row(r0)[w0] & Row(r1)[w0] & mask) == mask;  // no branch to mispredict
        for (std::int32_t r = r0; r <= r1; ++r) {
          if ((Row(r)[w0] & mask) != mask) return false;
        }
        return true;
      }
      if (w1 == w0 + 1) {
        for (std::int32_t r = r0; r <= r1; ++r) {
          const std::uint64_t* row = Row(r);
          if ((row[w0] & first) != first || (row[w1] & last) != last) return false;
        }
        return true;
      }
      for (std::int32_t r = r0; r <= r1; ++r) {
        const std::uint64_t* row = Row(r);
        if (!ForWords(c0, c1, [&](std::int32_t w, std::uint64_t mask) { return (row[w] & mask) == mask; })) {
          return false;
        }
      }
      return true;
    }
    std::int32_t Cols, Rows;
    std::size_t WordsPerRow;
    std::vector<std::uint64_t> Bits;
  };

  // Calls visit(word, mask) for each word that bits [c0, c1) touch, c0 < c1,
  // with the mask of those bits in it, while visit returns true.
  template <typename Visit>
  static bool ForWords(std::int32_t c0, std::int32_t c1, Visit visit) {
    const std::int32_t w0 = c0 >> 6, w1 = (c1 - 1) >> 6;
    const std::uint64_t first = ~0ull << (c0 & 63), last = ~0ull >> (63 - ((c1 - 1) & 63));
    if (w0 == w1) return visit(w0, first & last);
    if (!visit(w0, first)) return false;
    for (std::int32_t w = w0 + 1; w < w1; ++w) {
      if (!visit(w, ~0ull)) return false;
    }
    return visit(w1, last);
  }

  // Whether the surface band under this band of the disc is written in all of
  // its rows across the disc's widest row there. It errs towards "open": the
  // rows are then visited and nothing is written.
  bool BandCovered(const TDiscBand& band, std::int64_t left, std::int64_t top) const {
    const std::int64_t b = (top + band.Start) >> 3;
    if (b < 0 || b >= bands_.Rows) return true;  // off the surface
    const auto x0 = static_cast<std::int32_t>(std::max<std::int64_t>(left + band.WidestBegin, 0));
    const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(left + band.WidestEnd, width_));
    if (x0 >= x1) return true;
    const auto row = static_cast<std::int32_t>(b);
    return bands_.AllSet(x0, x1, row, row);
  }

  // Words wLeft .. wRight of rows yTop .. yBottom were written to.
  void UpdateCoarse(std::int32_t wLeft, std::int32_t wRight, std::int32_t yTop, std::int32_t yBottom) {
    for (std::int32_t b = yTop >> 3; b <= yBottom >> 3; ++b) {
      const std::int32_t rowEnd = std::min(b * 8 + 8, height_);
      std::uint64_t* band = bands_.Row(b);
      for (std::int32_t w = wLeft; w <= wRight; ++w) {
        std::uint64_t all = ~0ull;
        for (std::int32_t y = b * 8; y < rowEnd; ++y) all &= words_.Row(y)[w];
        band[w] = all;
      }
    }
    // Block (by, w) is word w of the 8 bands by*8 .. by*8+7.
    for (std::int32_t by = yTop >> 6; by <= yBottom >> 6; ++by) {
      const std::int32_t bandEnd = std::min(by * 8 + 8, bands_.Rows);
      std::uint64_t* blocks = blocks_.Row(by);
      for (std::int32_t w = wLeft; w <= wRight; ++w) {
        std::uint64_t all = ~0ull;
        for (std::int32_t b = by * 8; b < bandEnd; ++b) all &= bands_.Row(b)[w];
        const std::uint64_t bit = 1ull << (w % 64);
        if (all == ~0ull && (blocks[w / 64] & bit) == 0) {
          blocks[w / 64] |= bit;
          ++fullBlocks_;
        }
      }
    }
  }

  TPixel* pixels_;
  std::int32_t width_, height_, side_;
  TBits words_, bands_, blocks_;
  std::int64_t fullBlocks_ = 0;
  std::vector<TRow> rows_;
  std::array<std::vector<TDiscBand>, 8> discBands_;
};

void PaintFrontToBack(TViewer& viewer, TRasterSurface& surface, std::int32_t count) {
  const TDepthOrder order = SortByDepth(viewer.Projection.ProjectedCoords.data(), count);
  const std::int32_t side = viewer.Settings.AtomSize;
  const std::int32_t shadeCount = viewer.Settings.ShadeCount;
  const std::vector<TAtomColor>& colors = viewer.Atoms.AtomColors;
  if (side >= 1) {
    TFillCache fills(viewer.Shade, shadeCount);
    TFrontToBackPainter painter(surface, side);
    // Nearest run first, and within a run the atom later in the file first.
    for (auto run = order.Runs.rbegin(); run != order.Runs.rend() && !painter.SurfaceDone(); ++run) {
      const std::int32_t depthIndex = DepthIndexOf(run->Depth);
      const std::int64_t offset = AtomBoxOffset(side, depthIndex);
      const std::size_t begin = std::next(run) == order.Runs.rend() ? 0 : std::next(run)->End;
      for (std::size_t i = run->End; i-- > begin && !painter.SurfaceDone();) {
        const TOrderedAtom& a = order.Atoms[i];
        const std::int32_t atom = a.Atom;  // its colour is read only if the disc shows
        // The colours are read out of order, a cache miss each but for the prefetch.
        painter.Paint(
            a.X - offset, a.Y - offset,
            [&] { return fills.Fill(colors[static_cast<std::size_t>(atom)], depthIndex); },
            [&] { __builtin_prefetch(&colors[static_cast<std::size_t>(atom)]); });
      }
    }
  }
  // Leave the ramp, the fill colour and the current atom as the last disc
  // drawn back to front would have left them.
  const TOrderedAtom& last = order.Atoms.back();
  TShadeState& shade = viewer.Shade;
  shade.CurrentColor = colors[static_cast<std::size_t>(last.Atom)];
  shade.CurrentShadeCount = shadeCount;
  shade.CurrentAtomSize = side;
  BuildShadeRamp(shade);
  surface.SetFillColor(AtomFill(shade, shade.CurrentColor, shadeCount, DepthIndexOf(order.Runs.back().Depth)));
}

}  // namespace

std::vector<std::int32_t> BubbleSortOrder(const std::int32_t* projected, std::int32_t count) {
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  std::vector<std::int32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(3 * i);
  const auto key = [&](std::int32_t e) { return projected[e + 2]; };
  for (std::size_t pass = 1; pass < n; ++pass) {
    bool swapped = false;
    for (std::size_t i = 0; i + pass < n; ++i) {
      if (key(order[i]) > key(order[i + 1])) {
        std::swap(order[i], order[i + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  return order;
}

std::vector<std::int32_t> DepthOrder(const std::int32_t* projected, std::int32_t count) {
  const TDepthOrder sorted = SortByDepth(projected, count);
  std::vector<std::int32_t> order(sorted.Atoms.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = 3 * sorted.Atoms[i].Atom;
  return order;
}

void RenderScene(TViewer& viewer, TViewSize size, TDrawingSurface& surface) {
  BuildViewMatrix(viewer, size);
  if (size.Width == 0) return;
  DrawAtomsByDepth(viewer, surface);
}

void BuildViewMatrix(TViewer& viewer, TViewSize size) {
  TAffineMatrix& view = viewer.Projection.ViewMatrix;
  const TBounds& b = viewer.Atoms.Bounds;
  view.Identity();
  view.Translate(ToSingle(-(static_cast<long double>(b.XMin) + b.XMax) / 2),
                 ToSingle(-(static_cast<long double>(b.YMin) + b.YMax) / 2),
                 ToSingle(-(static_cast<long double>(b.ZMin) + b.ZMax) / 2));
  view.Compose(viewer.ModelMatrix);
  const float zoom = viewer.Zoom.ZoomFactor;
  // A window of width 0 shows nothing; it gets no depth scale rather than an error.
  const float depthScale = size.Width == 0 ? 0.0f : ToSingle(Divide(16.0L * zoom, size.Width));
  view.Scale(zoom, -zoom, depthScale);
  view.Translate(ToSingle(size.Width / 2.0L), ToSingle(size.Height / 2.0L), 8.0f);
  viewer.Projection.ProjectionValid = false;
}

void ProjectAtoms(TViewer& viewer) {
  TProjection& projection = viewer.Projection;
  const std::int32_t count = AtomsHeld(viewer.Atoms);
  if (projection.ProjectionValid || count == 0) return;
  const std::size_t needed = 6 * static_cast<std::size_t>(count);
  if (projection.ProjectedCoords.size() < needed) projection.ProjectedCoords.resize(needed);
  projection.ViewMatrix.TransformPoints(viewer.Atoms.AtomCoords.data(), projection.ProjectedCoords.data(), count);
  projection.ProjectionValid = true;
}

void DrawAtomsByDepth(TViewer& viewer, TDrawingSurface& surface) {
  const std::int32_t count = AtomsHeld(viewer.Atoms);
  if (viewer.Atoms.AtomCoords.empty() || count == 0) return;
  ProjectAtoms(viewer);
  const std::int32_t* projected = viewer.Projection.ProjectedCoords.data();
  if (TRasterSurface* raster = surface.Raster()) {
    if (viewer.Settings.AtomSize <= kMaxTemplateSide) {
      PaintFrontToBack(viewer, *raster, count);
    } else {
      DrawInOrder(viewer, surface, DepthOrder(projected, count));
    }
    return;
  }
  DrawInOrder(viewer, surface, BubbleSortOrder(projected, count));
}

}  // namespace vantrel
