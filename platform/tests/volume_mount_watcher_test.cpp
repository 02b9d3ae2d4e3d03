#include "platform/VolumeMountWatcher.h"

#include "testing/Mounts.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>

using namespace SorrelPlatform;
using SorrelTesting::BindMount;
using SorrelTesting::TempFolder;
using Paths = std::vector<std::filesystem::path>;

TEST(VolumeMountWatcher, CountsOnlyMountPointsUnderTheVolumeRoots)
{
    struct Case
    {
        const char *mountPoint;
        bool counts;
    };
    const Case cases[] = {
        {"/media/alice/USB STICK", true},
        {"/run/media/bob/Backup", true},
        {"/mnt", true},
        {"/mnt/", true},
        {"/mnt/photos", true},
        {"/media", true},
        {"/mntx", false},
        {"/media2/disk", false},
        {"/run/mediadisk", false},
        {"/run/user/1000/doc", false},
        {"/snap/core22/1380", false},
        {"/var/lib/docker/overlay2/x/merged", false},
        {"/home/alice/mnt", false},
        {"/", false},
        {"/run", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isUnderVolumeRoot(c.mountPoint, defaultVolumeRoots()), c.counts) << c.mountPoint;
}

TEST(VolumeMountWatcher, ReadsMountPointsFromTheKernelTable)
{
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/alice/My\\040Disk rw,nosuid shared:20 - vfat /dev/sdb1 rw\n"
        "41 22 8:18 / /mnt/tab\\011back\\134slash rw - ext4 /dev/sdb2 rw\n"
        "42 22 7:0 / /snap/core22/1380 ro - squashfs /dev/loop0 ro\n"
        "43 22 7:1 / /snap/core22/1380 ro - squashfs /dev/loop1 ro\n"
        "malformed line\n"
        "44 22 0:5 / relative rw - tmpfs tmpfs rw"; // no final line feed
    const std::map<std::filesystem::path, int> expected = {
        {"/", 1},
        {"/media/alice/My Disk", 1},
        {"/mnt/tab\tback\\slash", 1},
        {"/snap/core22/1380", 2},
    };
    EXPECT_EQ(parseMountPoints(table), expected);
}

TEST(VolumeMountWatcher, ReportsOnlyVolumesAddedUnderTheRoots)
{
    using Table = std::map<std::filesystem::path, int>;
    struct Case
    {
        const char *name;
        Table before;
        Table after;
        Paths added;
    };
    const Table base = {{"/", 1}, {"/run/user/1000", 1}};
    const auto with = [&](Table extra) {
        Table table = base;
        for (const auto &[point, count] : extra)
            table[point] += count;
        return table;
    };
    const Case cases[] = {
        {"nothing changed", base, base, {}},
        {"a drive attached", base, with({{"/media/alice/USB", 1}}), {"/media/alice/USB"}},
        {"two drives, in path order",
         base,
         with({{"/run/media/bob/B", 1}, {"/media/alice/A", 1}}),
         {"/media/alice/A", "/run/media/bob/B"}},
        {"a drive detached", with({{"/media/alice/USB", 1}}), base, {}},
        {"a snap mounted", base, with({{"/snap/core22/1380", 1}}), {}},
        {"a mount stacked on a volume",
         with({{"/mnt/backup", 1}}),
         with({{"/mnt/backup", 2}}),
         {"/mnt/backup"}},
        {"one volume swapped for another",
         with({{"/media/alice/Old", 1}}),
         with({{"/media/alice/New", 1}}),
         {"/media/alice/New"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addedVolumes(c.before, c.after, defaultVolumeRoots()), c.added) << c.name;
}

namespace {

// Waits for the kernel's mark of a changed mount table; the timeout only bounds a broken watch.
bool tableChanged(const VolumeMountWatcher &watcher)
{
    pollfd entry{.fd = watcher.fd(), .events = POLLPRI, .revents = 0};
    return ::poll(&entry, 1, 10'000) == 1 && (entry.revents & (POLLPRI | POLLERR));
}

} // namespace

TEST(VolumeMountWatcher, NoticesARealMountUnderARootAndIgnoresOthers)
{
    std::string why;
    if (!SorrelTesting::enterPrivateMountNamespace(why))
        GTEST_SKIP() << "this test needs to mount (root in a mount namespace of its own); " << why;

    TempFolder folder("sorrel-mount-test");
    const auto base = std::filesystem::canonical(folder.path());
    const auto volumes = base / "volumes";
    const auto elsewhere = base / "elsewhere";
    const auto source = base / "source";
    for (const auto &dir : {volumes / "Drive One", elsewhere, source})
        std::filesystem::create_directories(dir);

    VolumeMountWatcher watcher({volumes});
    ASSERT_TRUE(watcher.valid());
    EXPECT_EQ(watcher.takeAddedVolumes(), Paths{}) << "nothing mounted since it was opened";

    {
        BindMount outside(source, elsewhere);
        ASSERT_TRUE(outside.mounted()) << outside.error();
        ASSERT_TRUE(tableChanged(watcher));
        EXPECT_EQ(watcher.takeAddedVolumes(), Paths{}) << "a bind mount outside the roots";
    }
    ASSERT_TRUE(tableChanged(watcher));
    EXPECT_EQ(watcher.takeAddedVolumes(), Paths{}) << "an unmount";

    BindMount drive(source, volumes / "Drive One");
    ASSERT_TRUE(drive.mounted()) << drive.error();
    ASSERT_TRUE(tableChanged(watcher));
    EXPECT_EQ(watcher.takeAddedVolumes(), Paths{volumes / "Drive One"});
    EXPECT_EQ(watcher.takeAddedVolumes(), Paths{}) << "a mount is reported once";

    drive.unmount();
    ASSERT_TRUE(tableChanged(watcher));
    EXPECT_EQ(watcher.takeAddedVolumes(), Paths{}) << "a drive detached";
}
