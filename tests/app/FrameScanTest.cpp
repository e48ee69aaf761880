// The view's pass a part of the frames at a time must leave what one read of
// the whole file leaves: the frame places, the bounds bit for bit (a zero's
// sign too), the error and its line, whatever the parts' size.

#include "app/FrameScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/FitScale.h"
#include "core/Error.h"
#include "core/Parallel.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"
#include "tests/support/TempFolder.h"
#include "view/LoadSequence.h"

namespace vantrel {
namespace {

struct TPass {
  std::string Message;
  std::int64_t ErrorLine = 0;
  std::vector<TFramePlace> Places;
  TBounds Bounds;
};

bool SameBits(const TBounds& a, const TBounds& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ScanFrames, PartByPartIsOneReadOfTheWholeFile) {
  // Zeros of both signs at the extremes, a frame far longer than a small part,
  // titles of digits, comments before the first count line, CR LF lines.
  // The first atom, which seeds the bounds, is no extreme: which zero is
  // the least x depends on the order the others are visited in.
  std::string frames = "# a trajectory\nO 5 5 5\n\n";
  for (int frame = 1; frame <= 9; ++frame) {
    const int atoms = frame == 4 ? 40 : 1 + frame % 3;
    frames += std::to_string(atoms) + (frame % 2 ? "\r\n" : "\n") + (frame == 6 ? "600" : "t" + std::to_string(frame)) + "\n";
    for (int a = 0; a < atoms; ++a) {
      frames += (a % 2 ? "C " : "H ") + std::string(frame < 5 ? "-0" : "0") + " " + std::to_string(a * 0.25 - frame) +
                " " + (a == 0 ? "-0.0" : std::to_string(0.1 * frame)) + "\n";
    }
  }
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  const std::size_t frame7 = frames.rfind('\n', frames.find("t7\n") - 2) + 1;
  const std::size_t inFrame5 = frames.find("t5\n") + 3;
  const TCase cases[] = {
      {"frames", frames},
      {"an error before frame 7", frames.substr(0, frame7) + "1\nt\nC 1 x 0\n" + frames.substr(frame7)},
      {"a Ctrl-Z in frame 5", frames.substr(0, inFrame5) + "\x1a" + frames.substr(inFrame5)},
      {"no count line", "C 0 0 0\nH 1 -0 2\n"},
      {"no atoms", "2\n\n3\n\n"},
      {"empty", ""},
  };
  const testing::TTempFolder folder;
  const TParallel one(1), three(3);
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    const std::string path = folder.Write("frames.xyz", row.Bytes);
    const auto pass = [&](const std::function<void(TXyzReaderState&, TAtomStore&, TPass&)>& body) {
      TXyzReaderState reader;
      reader.XyzFileName = path;
      reader.RecordFrames = true;
      TAtomStore store;
      TPass result;
      try {
        body(reader, store, result);
      } catch (const TError& e) {
        result.Message = e.what();
        result.ErrorLine = e.Place().Line;
      }
      return result;
    };
    const TPass whole = pass([&](TXyzReaderState& reader, TAtomStore& store, TPass& result) {
      ReadXyzAtoms(reader, store, '.', one);
      result.Places = reader.FramePlaces;
      ComputeBounds(store);
      result.Bounds = store.Bounds;
    });
    for (const std::int64_t part : {1, 5, 30, 200, 1 << 20}) {
      for (const TParallel* parallel : {&one, &three}) {
        SCOPED_TRACE(::testing::Message() << "parts of " << part << " bytes, threads " << parallel->Threads());
        const TPass scanned = pass([&](TXyzReaderState& reader, TAtomStore& store, TPass& result) {
          const TFrameScan scan = ScanFrames(reader, store, '.', *parallel, part);
          result.Places = scan.FramePlaces;
          result.Bounds = scan.Bounds;
        });
        EXPECT_EQ(scanned.Message, whole.Message);
        EXPECT_EQ(scanned.ErrorLine, whole.ErrorLine);
        if (whole.Message.empty()) {
          EXPECT_EQ(scanned.Places, whole.Places);
          EXPECT_TRUE(SameBits(scanned.Bounds, whole.Bounds));
        }
      }
    }
  }
}

// The fit from each part's candidates is the fit over every atom at once.
TEST(ScanFrames, AFitByPartsIsTheFitOfTheWholeFile) {
  std::string text;
  for (int frame = 1; frame <= 12; ++frame) {
    const int atoms = 5 + frame % 4;
    text += std::to_string(atoms) + "\nstep\n";
    for (int a = 0; a < atoms; ++a) {
      text += "C " + std::to_string(0.7 * a - 0.05 * frame * frame) + " " + std::to_string(0.3 * frame - 0.4 * a) +
              " " + std::to_string(0.1 * a * frame - 2) + "\n";
    }
  }
  const testing::TTempFolder folder;
  const TParallel one(1);
  const TViewSize size{300, 260};
  const TDrawingSize drawing{290, 231};
  for (const std::int32_t atomSize : {9, 65}) {
    SCOPED_TRACE(atomSize);
    TXyzReaderState reader;
    reader.XyzFileName = folder.Write("frames.xyz", text);
    TAtomStore store;
    const TFrameScan scan = ScanFrames(reader, store, '.', one, 40);
    TScene scene;
    scene.Bounds = scan.Bounds;
    TAffineMatrix drag;
    ResetRotation(scene.ModelMatrix, drag);
    drag.Identity();
    drag.RotateX(25);
    drag.RotateY(-40);
    scene.ModelMatrix.Compose(drag);
    scene.AtomSize = atomSize;
    scene.ShadeCount = 5;

    ReadXyzAtoms(reader, store, '.', one);
    scene.Atoms = AllAtoms(store);
    const float whole = FitScale(scene, size, drawing);
    for (const std::int64_t part : {1, 60, 300, 1 << 20}) {
      SCOPED_TRACE(part);
      const std::vector<float> kept =
          FitCandidatesByParts(reader, store, '.', one, scan.FramePlaces, scene, size, drawing, part);
      EXPECT_LT(kept.size(), 3 * static_cast<std::size_t>(scene.Atoms.Count));
      TScene candidates = scene;
      candidates.Atoms = TAtomView{kept.data(), nullptr, static_cast<std::int32_t>(kept.size() / 3)};
      EXPECT_EQ(FitScale(candidates, size, drawing), whole);
    }
  }
}

TEST(ScanFrames, AFileThatCannotBeReadSaysWhy) {
  TXyzReaderState reader;
  reader.XyzFileName = "/nonexistent-vantrel-folder/frames.xyz";
  TAtomStore store;
  const TParallel one(1);
  EXPECT_THROW(
      {
        try {
          ScanFrames(reader, store, '.', one, 10);
        } catch (const TError& e) {
          EXPECT_STREQ(e.what(), "Invalid filename");
          throw;
        }
      },
      TError);
}

}  // namespace
}  // namespace vantrel
