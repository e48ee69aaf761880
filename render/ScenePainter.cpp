#include "render/ScenePainter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "core/FloatChecks.h"
#include "render/AtomShading.h"
#include "render/RasterSurface.h"

namespace vantrel {
namespace {

// Larger discs are drawn one ellipse at a time: a template row for each of
// their pixel rows would cost more than it saves.
constexpr std::int32_t kMaxTemplateSide = 4096;

// Atoms the arrays really hold; nothing past them is ever read.
std::int32_t AtomsHeld(const TAtomStore& atoms) {
  const std::size_t held = std::min(atoms.AtomCoords.size() / 3, atoms.AtomColors.size());
  return static_cast<std::int32_t>(std::min(held, static_cast<std::size_t>(std::max(atoms.AtomCount, 0))));
}

std::int32_t DepthIndexOf(std::int32_t depth) { return std::clamp(depth, 0, 15); }

struct TOrderedAtom {
  std::int32_t X, Y, Depth, Atom;
};

// Stable by depth, so equal depths keep file order. Depth ranges up to 2^16 or
// the atom count take one counting pass; wider ones two 16-bit radix passes.
std::vector<TOrderedAtom> SortByDepth(const std::int32_t* p, std::int32_t count) {
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  std::vector<TOrderedAtom> out(n);
  if (n == 0) return out;
  std::int32_t lo = p[2], hi = p[2];
  for (std::size_t i = 1; i < n; ++i) {
    lo = std::min(lo, p[3 * i + 2]);
    hi = std::max(hi, p[3 * i + 2]);
  }
  const auto atom = [&](std::size_t i) {
    return TOrderedAtom{p[3 * i], p[3 * i + 1], p[3 * i + 2], static_cast<std::int32_t>(i)};
  };
  const auto range = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
  if (range <= std::max<std::uint64_t>(n, 1u << 16)) {
    std::vector<std::uint32_t> start(static_cast<std::size_t>(range) + 1, 0);
    const auto bucket = [&](std::int32_t depth) {
      return static_cast<std::size_t>(static_cast<std::int64_t>(depth) - lo);
    };
    for (std::size_t i = 0; i < n; ++i) ++start[bucket(p[3 * i + 2]) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (std::size_t i = 0; i < n; ++i) out[start[bucket(p[3 * i + 2])]++] = atom(i);
    return out;
  }
  const auto key = [](std::int32_t depth) { return static_cast<std::uint32_t>(depth) ^ 0x80000000u; };
  std::vector<TOrderedAtom> low(n);
  std::vector<std::uint32_t> start(65537);
  for (std::size_t i = 0; i < n; ++i) ++start[(key(p[3 * i + 2]) & 0xFFFFu) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  for (std::size_t i = 0; i < n; ++i) low[start[key(p[3 * i + 2]) & 0xFFFFu]++] = atom(i);
  std::fill(start.begin(), start.end(), 0u);
  for (const TOrderedAtom& a : low) ++start[(key(a.Depth) >> 16) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  for (const TOrderedAtom& a : low) out[start[key(a.Depth) >> 16]++] = a;
  return out;
}

void DrawInOrder(TViewer& viewer, TDrawingSurface& surface, const std::vector<std::int32_t>& order) {
  const std::int32_t* p = viewer.Projection.ProjectedCoords.data();
  for (const std::int32_t e : order) {
    const auto k = static_cast<std::size_t>(e / 3);
    DrawAtom(viewer.Shade, surface, p[e], p[e + 1], DepthIndexOf(p[e + 2]), viewer.Atoms.AtomColors[k],
             viewer.Settings.ShadeCount, viewer.Settings.AtomSize);
  }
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
// farther discs had been painted before it; a coverage bit per pixel says which
// are written, and a bit per 8 x 8 tile that all of its pixels are.
class TFrontToBackPainter {
 public:
  TFrontToBackPainter(TRasterSurface& surface, std::int32_t side)
      : pixels_(surface.Pixels()),
        width_(surface.SurfaceWidth()),
        height_(surface.SurfaceHeight()),
        side_(side),
        centreRow_((side - 1) / 2) {
    wordsPerRow_ = static_cast<std::size_t>(width_ + 63) / 64;
    covered_.assign(wordsPerRow_ * static_cast<std::size_t>(height_), 0);
    if (width_ % 64 != 0) {
      // Pixels past the right edge count as written, so edge tiles can fill up.
      const std::uint64_t tail = ~0ull << (width_ % 64);
      for (std::int32_t y = 0; y < height_; ++y) covered_[Word(y, wordsPerRow_ - 1)] = tail;
    }
    tileCols_ = (width_ + 7) / 8;
    tileRows_ = (height_ + 7) / 8;
    tileWordsPerRow_ = static_cast<std::size_t>(tileCols_ + 63) / 64;
    tileFull_.assign(tileWordsPerRow_ * static_cast<std::size_t>(tileRows_), 0);
    for (const TEllipseRow& r : EllipseRows(side, side)) {
      rows_.push_back({static_cast<std::int32_t>(r.Begin), static_cast<std::int32_t>(r.InnerBegin),
                       static_cast<std::int32_t>(r.InnerEnd), static_cast<std::int32_t>(r.End)});
    }
  }

  bool SurfaceDone() const {
    return static_cast<std::int64_t>(fullTiles_) == static_cast<std::int64_t>(tileCols_) * tileRows_;
  }

  // Paints the disc whose box starts at (left, top), under what is painted already.
  template <typename FillOf>
  void Paint(std::int64_t left, std::int64_t top, FillOf fillOf) {
    if (left >= width_ || left + side_ <= 0 || top >= height_ || top + side_ <= 0) return;
    const auto y0 = static_cast<std::int32_t>(std::max<std::int64_t>(top, 0));
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(top + side_, height_));
    if (Hidden(left, top, y0, y1)) return;

    TPixel fill = 0;
    bool haveFill = false;
    bool wrote = false;
    for (std::int32_t y = y0; y < y1; ++y) {
      const TRow& r = rows_[static_cast<std::size_t>(y - top)];
      std::uint64_t* cover = &covered_[Word(y, 0)];
      TPixel* row = pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
      const auto segment = [&](std::int32_t from, std::int32_t to, bool isFill) {
        const auto x0 = static_cast<std::int32_t>(std::max<std::int64_t>(left + from, 0));
        const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(left + to, width_));
        for (std::int32_t w = x0 / 64; x0 < x1 && w <= (x1 - 1) / 64; ++w) {
          const std::uint64_t mask = RangeMask(x0, x1, w);
          std::uint64_t fresh = mask & ~cover[w];
          if (fresh == 0) continue;
          cover[w] |= fresh;
          wrote = true;
          TPixel pixel = kBlackPixel;
          if (isFill) {
            if (!haveFill) {
              fill = fillOf();
              haveFill = true;
            }
            pixel = fill;
          }
          for (; fresh != 0; fresh &= fresh - 1) {
            row[w * 64 + std::countr_zero(fresh)] = pixel;
          }
        }
      };
      segment(r.Begin, r.InnerBegin, false);
      segment(r.InnerBegin, r.InnerEnd, true);
      segment(r.InnerEnd, r.End, false);
    }
    if (wrote) {
      UpdateTiles(y0, y1, static_cast<std::int32_t>(std::max<std::int64_t>(left, 0)),
                  static_cast<std::int32_t>(std::min<std::int64_t>(left + side_, width_)));
    }
  }

 private:
  struct TRow {
    std::int32_t Begin, InnerBegin, InnerEnd, End;
  };

  std::size_t Word(std::int32_t y, std::size_t w) const {
    return static_cast<std::size_t>(y) * wordsPerRow_ + w;
  }

  // Bits of word w that lie in [x0, x1).
  static std::uint64_t RangeMask(std::int32_t x0, std::int32_t x1, std::int32_t w) {
    const std::int32_t lo = std::max(x0 - w * 64, 0);
    const std::int32_t hi = std::min(x1 - w * 64, 64);
    const std::uint64_t upTo = hi == 64 ? ~0ull : (1ull << hi) - 1;
    return upTo & (~0ull << lo);
  }

  // True when every tile under the disc, band by band, is fully written. Each
  // band of 8 rows is checked against the disc's widest row in it, so this
  // errs towards "not hidden"; painting then writes nothing.
  bool Hidden(std::int64_t left, std::int64_t top, std::int32_t y0, std::int32_t y1) const {
    for (std::int32_t ty = y0 / 8; ty <= (y1 - 1) / 8; ++ty) {
      const std::int32_t a = std::max(ty * 8, y0);
      const std::int32_t b = std::min(ty * 8 + 8, y1) - 1;
      const auto rowIndex = std::clamp<std::int64_t>(centreRow_, a - top, b - top);
      const TRow& r = rows_[static_cast<std::size_t>(rowIndex)];
      const auto x0 = static_cast<std::int32_t>(std::max<std::int64_t>(left + r.Begin, 0));
      const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(left + r.End, width_));
      if (x0 >= x1) continue;
      const std::int32_t t0 = x0 / 8, t1 = (x1 - 1) / 8 + 1;
      const std::uint64_t* full = &tileFull_[static_cast<std::size_t>(ty) * tileWordsPerRow_];
      for (std::int32_t w = t0 / 64; w <= (t1 - 1) / 64; ++w) {
        const std::uint64_t mask = RangeMask(t0, t1, w);
        if ((full[w] & mask) != mask) return false;
      }
    }
    return true;
  }

  void UpdateTiles(std::int32_t y0, std::int32_t y1, std::int32_t x0, std::int32_t x1) {
    for (std::int32_t ty = y0 / 8; ty <= (y1 - 1) / 8; ++ty) {
      const std::int32_t rowEnd = std::min(ty * 8 + 8, height_);
      std::uint64_t* full = &tileFull_[static_cast<std::size_t>(ty) * tileWordsPerRow_];
      // Pixel word w holds exactly the tiles 8w .. 8w+7, one byte each.
      for (std::int32_t w = x0 / 64; w <= (x1 - 1) / 64; ++w) {
        std::uint64_t all = ~0ull;
        for (std::int32_t y = ty * 8; y < rowEnd; ++y) all &= covered_[Word(y, static_cast<std::size_t>(w))];
        for (std::int32_t byte = 0; byte < 8; ++byte) {
          const std::int32_t tile = w * 8 + byte;
          if (tile >= tileCols_ || ((all >> (8 * byte)) & 0xFFu) != 0xFFu) continue;
          std::uint64_t& bits = full[tile / 64];
          const std::uint64_t bit = 1ull << (tile % 64);
          if ((bits & bit) == 0) {
            bits |= bit;
            ++fullTiles_;
          }
        }
      }
    }
  }

  TPixel* pixels_;
  std::int32_t width_, height_, side_;
  std::int64_t centreRow_;
  std::size_t wordsPerRow_ = 0;
  std::vector<std::uint64_t> covered_;
  std::int32_t tileCols_ = 0, tileRows_ = 0;
  std::size_t tileWordsPerRow_ = 0;
  std::vector<std::uint64_t> tileFull_;
  std::size_t fullTiles_ = 0;
  std::vector<TRow> rows_;
};

void PaintFrontToBack(TViewer& viewer, TRasterSurface& surface, std::int32_t count) {
  const std::vector<TOrderedAtom> order = SortByDepth(viewer.Projection.ProjectedCoords.data(), count);
  const std::int32_t side = viewer.Settings.AtomSize;
  const std::int32_t shadeCount = viewer.Settings.ShadeCount;
  const std::vector<TAtomColor>& colors = viewer.Atoms.AtomColors;
  if (side >= 1) {
    TFillCache fills(viewer.Shade, shadeCount);
    TFrontToBackPainter painter(surface, side);
    for (auto it = order.rbegin(); it != order.rend() && !painter.SurfaceDone(); ++it) {
      const std::int32_t depthIndex = DepthIndexOf(it->Depth);
      const std::int64_t offset = AtomBoxOffset(side, depthIndex);
      const TAtomColor color = colors[static_cast<std::size_t>(it->Atom)];
      painter.Paint(it->X - offset, it->Y - offset, [&] { return fills.Fill(color, depthIndex); });
    }
  }
  // Leave the ramp, the fill colour and the current atom as the last disc
  // drawn back to front would have left them.
  const TOrderedAtom& last = order.back();
  TShadeState& shade = viewer.Shade;
  shade.CurrentColor = colors[static_cast<std::size_t>(last.Atom)];
  shade.CurrentShadeCount = shadeCount;
  shade.CurrentAtomSize = side;
  BuildShadeRamp(shade);
  surface.SetFillColor(AtomFill(shade, shade.CurrentColor, shadeCount, DepthIndexOf(last.Depth)));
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
  const std::vector<TOrderedAtom> sorted = SortByDepth(projected, count);
  std::vector<std::int32_t> order(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) order[i] = 3 * sorted[i].Atom;
  return order;
}

void RenderScene(TViewer& viewer, TViewSize size, TDrawingSurface& surface) {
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
  if (size.Width == 0) return;
  DrawAtomsByDepth(viewer, surface);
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
