#include "platform/VolumeCapacity.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace SorrelPlatform {
namespace {

TEST(VolumeCapacity, ReadsTheVolumeOfAnExistingFolder)
{
    SorrelTesting::TempFolder folder;
    const std::optional<VolumeCapacity> capacity = volumeCapacity(folder.path());
    ASSERT_TRUE(capacity);
    ASSERT_TRUE(capacity->totalBytes);
    ASSERT_TRUE(capacity->availableBytes);
    EXPECT_GT(*capacity->totalBytes, 0);
    EXPECT_GE(*capacity->availableBytes, 0);
    EXPECT_LE(*capacity->availableBytes, *capacity->totalBytes);
}

TEST(VolumeCapacity, IsAbsentNotZeroWhenThePathCannotBeRead)
{
    SorrelTesting::TempFolder folder;
    EXPECT_EQ(volumeCapacity(folder / "missing"), std::nullopt);

    SorrelTesting::ScopedEnvironment home("HOME", (folder / "missing").c_str());
    EXPECT_EQ(availableDiskSpaceOfHome(), std::nullopt);
}

TEST(VolumeCapacity, ReadsTheHomeVolume)
{
    SorrelTesting::TempHome home;
    EXPECT_EQ(availableDiskSpaceOfHome().has_value(), true);
    EXPECT_FALSE(lowPowerModeEnabled());
}

} // namespace
} // namespace SorrelPlatform
