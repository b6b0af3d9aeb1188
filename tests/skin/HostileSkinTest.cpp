// Skin files of a few kilobytes that ask the reader for far more than they
// hold: one 4000 x 4000 picture named by 40 and by 200 entries (decoded once
// for all of them), named so that no two entries share it, a 16 MiB text
// named by 2048 entries (32 GiB), and 400,000 distinct one-pixel pictures,
// whose own cost is what they take (the reader's budget of what a skin
// keeps refuses each, and the answer says so), and memory running out (the
// answer says that, not "not a skin"). Each load runs in a child process
// whose own peak memory is measured, so that the bound holds whatever else
// the machine runs. The archives of a few kilobytes are also seeds of the
// skin archive fuzz target.
#include "ChildPeakMemory.h"
#include "FileTheme.h"
#include "HostileSkins.h"
#include "SkinArchive.h"
#include "SkinTestSupport.h"
#include "SkinWriter.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

constexpr size_t kMiB = size_t{1} << 20;

struct TSkinCase {
  const char* Name;
  // The seed's name in the skin_archive corpus; null for a case that is not one.
  const char* Seed;
  std::function<std::vector<uint8_t>()> Member;
  // Entries "PICTURE0" ... a ready skin is looked up by.
  int Entries;
  std::string Answer;
  // The bound of the child's peak memory growth.
  long MaxGrowthMiB;
  // Address space the child may add: room for the bound and no more, so that
  // a load without a bound ends there.
  size_t AddressSpace;
  // Hundreds of thousands of small allocations.
  bool ManyAllocations = false;
};

std::function<std::vector<uint8_t>()> SharedPicture(int AEntries, bool ADistinct) {
  return [=] { return hostile_skin::SharedPictureMember(AEntries, ADistinct); };
}

std::vector<TSkinCase> SkinCases() {
  const std::string limit =
      " exceeds what is left of the limit of 134217728 bytes for what a skin holds";
  return {
      {"OnePictureNamedBy40Entries", "shared-picture-40.ksk", SharedPicture(40, false), 40,
       "ready, 40 pictures, 1 decoded", 200, 1024 * kMiB},
      {"OnePictureNamedBy200Entries", "shared-picture-200.ksk", SharedPicture(200, false), 200,
       "ready, 200 pictures, 1 decoded", 200, 1024 * kMiB},
      {"NoTwoEntriesNameTheSameData", "distinct-pictures-40.ksk", SharedPicture(40, true), 40,
       "refused: Skin picture \"PICTURE2\" of 4000 x 4000 pixels" + limit, 250, 1024 * kMiB},
      // Each text was copied: 3.9 GB and "Out of memory" after 7 s.
      {"TextEntriesAskingFor32GiB", "shared-text-2048.ksk",
       [] { return hostile_skin::SharedTextMember(2048); }, 0,
       "refused: Skin text \"TEXT8\" of 16619419 bytes" + limit, 250, 1024 * kMiB},
      // Pictures counted by their pixels alone: a million took 300 MB.
      {"ManyDistinctOnePixelPictures", nullptr,
       [] { return hostile_skin::OnePixelPicturesMember(400000); }, 0,
       "refused: Skin picture \"\" of 1 x 1 pixels" + limit, 200, 1024 * kMiB, true},
      {"OutOfMemory", nullptr, SharedPicture(40, false), 40,
       "refused: Out of memory reading skin file", 100, 40 * kMiB},
  };
}

// What the child answers: the pictures a ready skin holds and how many
// decoded pictures stand behind them, or the reason it was refused.
std::string LoadSummary(const std::string& AFile, int AEntries) {
  TkivFileThemeMgr manager;
  const TSkinLoadResult result = manager.LoadFile(AFile, "");
  if (!result.Ok) return "refused: " + result.Reason;
  std::set<const TBitmap*> decoded;
  int pictures = 0;
  for (int i = 0; i < AEntries; ++i) {
    if (const TBitmap* picture = manager.Reader()->GetBitmap("PICTURE" + std::to_string(i))) {
      ++pictures;
      decoded.insert(picture);
    }
  }
  return "ready, " + std::to_string(pictures) + " pictures, " + std::to_string(decoded.size()) +
         " decoded";
}

void PrintTo(const TSkinCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

class HostileSkinTest : public testing::TestWithParam<TSkinCase> {};

TEST_P(HostileSkinTest, LoadsWithinItsBoundOrAnswersWhy) {
  const TSkinCase& param = GetParam();
  if (param.Answer.find("Out of memory") != std::string::npos && kSanitizedBuild)
    GTEST_SKIP() << "a sanitizer's shadow memory leaves no address space to limit";
  if (param.ManyAllocations && kSanitizedBuild)
    GTEST_SKIP() << "a third of a million pictures, each allocation unwound by the sanitizer, "
                    "take a quarter of a minute; the budget counts them alike in every build";
  TTestFolder folder;
  TSkinArchiveOptions quick;
  quick.Level = 1;
  const std::vector<uint8_t> skin = WriteSkinArchive(param.Member(), quick);
  ASSERT_LT(skin.size(), 2u << 20) << "a few kilobytes, or a megabyte of distinct entries";
  WriteFileBytes(folder.File("hostile.ksk"), skin);
  const TChildRun run = RunInChild(
      [&] { return LoadSummary(folder.File("hostile.ksk"), param.Entries); }, param.AddressSpace);
  ASSERT_TRUE(run.Exited) << "signal " << run.Signal << ", answer: " << run.Answer;
  EXPECT_EQ(run.Answer, param.Answer);
  EXPECT_LT(run.GrowthKb / 1024, param.MaxGrowthMiB) << "peak memory of the load in MiB";
}

INSTANTIATE_TEST_SUITE_P(Skins, HostileSkinTest, testing::ValuesIn(SkinCases()),
                         [](const testing::TestParamInfo<TSkinCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// The fuzz replay keeps exactly these members (the archives around them
// may be compressed otherwise).
TEST(HostileSkinSeedTest, TheArchiveSeedsHoldTheseMembers) {
  for (const TSkinCase& item : SkinCases()) {
    if (!item.Seed) continue;
    std::vector<uint8_t> member;
    ASSERT_EQ(UnzipSkinMember(std::string(SKIN_ARCHIVE_SEEDS) + "/" + item.Seed, SkinMemberName,
                              member, ""),
              UnzipOk)
        << item.Seed << ": run tests/fuzz/make-skin-corpora";
    EXPECT_TRUE(member == item.Member()) << item.Seed << ": run tests/fuzz/make-skin-corpora";
  }
}

} // namespace
