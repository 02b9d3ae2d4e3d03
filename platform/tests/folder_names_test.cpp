#include "platform/FolderNames.h"
#include "platform/UniqueFd.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <vector>

using namespace SorrelPlatform;
using SorrelTesting::TempFolder;

// Names are put in byte order (as std::string compares them) whatever their shape: sharing a
// long beginning, alike in the eight bytes after it and different later, one the beginning of
// another, with bytes above 0x7f; in a small folder and in one large enough to be ordered by the
// bytes of its keys.
TEST(FolderNames, PutsNamesInByteOrder)
{
    const std::vector<std::string> shapes = {"download-", "download-00000000-", "download-0000000",
                                             "download-\xc3\xa9", "download-\x7f"};
    for (const int count : {300, 9000}) {
        TempFolder temp;
        std::set<std::string> made;
        for (int index = 0; index < count; ++index) {
            std::string name = shapes[index % shapes.size()] + std::to_string(index * 7919 % count);
            if (index % 11 == 0)
                name = shapes[index % shapes.size()]; // a beginning of others
            if (made.insert(name).second)
                SorrelTesting::writeFile(temp / name, "x");
        }
        const std::vector<std::string> expected(made.begin(), made.end()); // in byte order

        const UniqueFd folder(open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        FolderNames names;
        ASSERT_TRUE(names.read(folder.get(), false));
        names.sort();
        std::vector<std::string> read;
        for (std::size_t index = 0; index < names.size(); ++index)
            read.emplace_back(names.name(index));
        EXPECT_EQ(read, expected) << count << " names";
    }
}
