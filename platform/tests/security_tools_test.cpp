#include "platform/SecurityTools.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace SorrelPlatform {
namespace {

// A machine described by its /proc and /sys files, instead of the real one.
struct FakeMachine
{
    std::optional<std::string> homeDevice = {};
    std::map<std::string, std::string> nodes = {}; // device node -> "major:minor"
    std::map<std::string, std::string> files = {}; // /proc and /sys files -> text
    std::map<std::string, std::vector<std::string>> folders = {};

    BlockDeviceLookup lookup() const
    {
        return BlockDeviceLookup{
            .fileSystemDevice = [this](const std::filesystem::path &) { return homeDevice; },
            .deviceOfNode =
                [this](const std::filesystem::path &node) -> std::optional<std::string> {
                const auto it = nodes.find(node.native());
                return it == nodes.end() ? std::nullopt : std::optional(it->second);
            },
            .readSystemFile =
                [this](const std::filesystem::path &file) -> std::optional<std::string> {
                const auto it = files.find(file.native());
                return it == files.end() ? std::nullopt : std::optional(it->second);
            },
            .listSystemFolder =
                [this](const std::filesystem::path &folder) {
                    const auto it = folders.find(folder.native());
                    return it == folders.end() ? std::vector<std::string>{} : it->second;
                },
        };
    }
};

const std::string crypt = "CRYPT-LUKS2-0f1e2d3c4b5a69788796a5b4c3d2e1f0-luks-home\n";

TEST(SecurityToolsTest, DiskEncryptionFollowsTheDeviceStackOfTheHomeFileSystem)
{
    const struct
    {
        const char *name;
        FakeMachine machine;
        bool encrypted;
    } cases[] = {
        {"plain partition", {.homeDevice = "8:2"}, false},
        {"file system not examinable", {.homeDevice = std::nullopt}, false},
        {"directly on dm-crypt",
         {.homeDevice = "253:0", .files = {{"/sys/dev/block/253:0/dm/uuid", crypt}}},
         true},
        {"logical volume on an encrypted volume",
         {.homeDevice = "253:1",
          .files = {{"/sys/dev/block/253:1/dm/uuid", "LVM-abc\n"},
                    {"/sys/class/block/dm-0/dm/uuid", crypt}},
          .folders = {{"/sys/dev/block/253:1/slaves", {"dm-0"}}}},
         true},
        {"logical volume on a plain partition",
         {.homeDevice = "253:1",
          .files = {{"/sys/dev/block/253:1/dm/uuid", "LVM-abc\n"}},
          .folders = {{"/sys/dev/block/253:1/slaves", {"sda3"}}}},
         false},
        {"uuid that only mentions CRYPT later",
         {.homeDevice = "253:4", .files = {{"/sys/dev/block/253:4/dm/uuid", "LVM-CRYPT-x\n"}}},
         false},
        {"btrfs traced through the mount table to dm-crypt",
         {.homeDevice = "0:35",
          .nodes = {{"/dev/mapper/luks-home", "253:0"}},
          .files = {{"/proc/self/mountinfo", "22 1 0:33 / / rw shared:1 - ext4 /dev/sda1 rw\n"
                                             "40 22 0:35 /@home /home rw,relatime shared:5 - btrfs "
                                             "/dev/mapper/luks-home rw,subvol=/@home\n"},
                    {"/sys/dev/block/253:0/dm/uuid", crypt}}},
         true},
        {"btrfs on a plain partition",
         {.homeDevice = "0:35",
          .nodes = {{"/dev/sda2", "8:2"}},
          .files = {{"/proc/self/mountinfo", "40 22 0:35 / /home rw - btrfs /dev/sda2 rw\n"}}},
         false},
        {"overlay without a block device",
         {.homeDevice = "0:52",
          .files = {{"/proc/self/mountinfo",
                     "600 500 0:52 / / rw master:3 - overlay overlay rw,lowerdir=/l\n"}}},
         false},
        {"anonymous device missing from the mount table",
         {.homeDevice = "0:77", .files = {{"/proc/self/mountinfo", ""}}},
         false},
        {"devices that name each other as slaves",
         {.homeDevice = "253:5",
          .folders = {{"/sys/dev/block/253:5/slaves", {"dm-7"}},
                      {"/sys/class/block/dm-7/slaves", {"dm-8"}},
                      {"/sys/class/block/dm-8/slaves", {"dm-7"}}}},
         false},
        {"slave name that tries to leave /sys",
         {.homeDevice = "253:6",
          .files = {{"/sys/class/block/../../tmp/dm/uuid", crypt}},
          .folders = {{"/sys/dev/block/253:6/slaves", {"../../tmp", ".."}}}},
         false},
    };
    for (const auto &c : cases) {
        const auto lookup = c.machine.lookup();
        EXPECT_EQ(isOnEncryptedBlockDevice("/home/u", lookup), c.encrypted) << c.name;
        EXPECT_EQ(diskEncryptionStatus("/home/u", lookup),
                  c.encrypted ? "FileVault is On." : "FileVault is Off.")
            << c.name;
    }
}

TEST(SecurityToolsTest, OnlyTheDiskEncryptionToolHasAnAnswerHere)
{
    const struct
    {
        const char *tool;
        std::vector<std::string> arguments;
    } silent[] = {
        {"/usr/sbin/spctl", {"--status"}},
        {"/usr/libexec/ApplicationFirewall/socketfilterfw", {"--getglobalstate"}},
        {"/usr/sbin/softwareupdate", {"-l"}},
        {"/usr/bin/fdesetup", {"list"}},
        {"/bin/sh", {"-c", "echo FileVault is On"}},
    };
    for (const auto &c : silent)
        EXPECT_EQ(securityToolStandIn(c.tool, c.arguments), std::nullopt) << c.tool;

    const auto status = securityToolStandIn("/usr/bin/fdesetup", {"status"});
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(*status == "FileVault is On." || *status == "FileVault is Off.") << *status;
#ifndef __APPLE__
    EXPECT_EQ(malwareSignatureBundlePath(), std::nullopt);
#endif
}

TEST(SecurityToolsTest, TheRealLookupsReadThisMachine)
{
    const auto lookup = BlockDeviceLookup::system();
    const auto device = lookup.fileSystemDevice("/");
    ASSERT_TRUE(device.has_value());
    EXPECT_NE(device->find(':'), std::string::npos);
    EXPECT_EQ(lookup.fileSystemDevice("/nonexistent/sorrel"), std::nullopt);
    EXPECT_EQ(lookup.deviceOfNode("/dev/null"), std::nullopt); // a character device
    const auto mounts = lookup.readSystemFile("/proc/self/mountinfo");
    ASSERT_TRUE(mounts.has_value());
    EXPECT_NE(mounts->find(" - "), std::string::npos);
}

} // namespace
} // namespace SorrelPlatform
