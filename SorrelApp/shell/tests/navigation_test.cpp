/*
 * Pins down the sidebar's navigation data: the text, title and place of each destination and
 * section, and each destination's symbol. The tables are written in the expected order and
 * compared by index with the matching lists, so adding, dropping or moving an entry fails until
 * the table follows. Texts go out through toText() and back through fromText(), and the last test
 * checks that near misses find nothing. The sections' own lists must agree with the full list of
 * items in both membership and order.
 */
#include "SorrelApp/shell/SidebarSection.h"
#include "design-system/SymbolIcon.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace SorrelApp;
using SorrelCore::fromText;

TEST(SidebarItem, EveryDestinationHasItsTextTitleSymbolAndSection)
{
    using enum SidebarItem;
    using Section = SidebarSection;
    // Text and title are separate facts and neither can be derived from the other: the text is the
    // case's name, while privacyAudit, for one, is titled "Privacy Traces".
    const struct
    {
        SidebarItem item;
        std::string_view text;
        std::string_view title;
        std::string_view systemImage;
        SidebarSection section;
    } table[] = {
        {dashboard, "dashboard", "Dashboard", "square.grid.2x2", Section::top},
        {smartScan, "smartScan", "Smart Scan", "sparkle.magnifyingglass", Section::top},
        {systemJunk, "systemJunk", "System Junk", "trash.circle", Section::cleanUp},
        {duplicateFiles, "duplicateFiles", "Duplicate Files", "doc.on.doc", Section::cleanUp},
        {duplicatePhotos, "duplicatePhotos", "Duplicate Photos", "photo.on.rectangle.angled",
         Section::cleanUp},
        {appLeftovers, "appLeftovers", "App Leftovers", "app.badge.checkmark", Section::cleanUp},
        {trashBin, "trashBin", "Trash / Bin", "trash", Section::cleanUp},
        {largeOldFiles, "largeOldFiles", "Large & Old Files", "doc.badge.clock", Section::cleanUp},
        {downloads, "downloads", "Downloads", "arrow.down.circle", Section::cleanUp},
        {developerJunk, "developerJunk", "Developer Junk", "hammer", Section::cleanUp},
        {malwareScan, "malwareScan", "Malware Scan", "ladybug", Section::security},
        {vulnerabilityCheck, "vulnerabilityCheck", "Vulnerability Check", "shield.lefthalf.filled",
         Section::security},
        {privacyAudit, "privacyAudit", "Privacy Traces", "hand.raised", Section::security},
        {permissions, "permissions", "Permissions", "checkmark.shield", Section::security},
        {startupItems, "startupItems", "Startup Items", "power", Section::security},
        {fileOrganiser, "fileOrganiser", "File Organiser", "folder.badge.gearshape",
         Section::organise},
        {smartArchive, "smartArchive", "Smart Archive", "archivebox", Section::organise},
        {storageMap, "storageMap", "Storage Map", "chart.pie", Section::organise},
        {uninstaller, "uninstaller", "Uninstaller", "trash.slash", Section::applications},
        {appUpdater, "appUpdater", "App Updater", "arrow.triangle.2.circlepath",
         Section::applications},
        {scheduler, "scheduler", "Scheduler", "calendar.badge.clock", Section::bottom},
        {reports, "reports", "Reports", "doc.text.magnifyingglass", Section::bottom},
        {quarantine, "quarantine", "Quarantine", "lock.shield", Section::bottom},
        {settings, "settings", "Settings", "gearshape", Section::bottom},
    };

    // Which section lists each item, and how often.
    std::map<SidebarItem, std::vector<SidebarSection>> listedIn;
    // Gathered from the sections' side, so an item listed twice gets two entries. One that no
    // section lists gets an empty vector from operator[] when it is looked up below.
    for (const SidebarSection section : allSidebarSections) {
        for (const SidebarItem item : items(section))
            listedIn[item].push_back(section);
    }

    // This has to stop the test, because the loop uses the table's size to index allSidebarItems
    // and would run past the end if that list were shorter.
    ASSERT_EQ(std::size(table), allSidebarItems.size());
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const auto &row = table[i];
        const std::string name(row.text);
        EXPECT_EQ(allSidebarItems[i], row.item) << name << " out of order";
        EXPECT_EQ(toText(row.item), row.text) << name;
        EXPECT_EQ(title(row.item), row.title) << name;
        EXPECT_EQ(systemImage(row.item), row.systemImage) << name;
        // Reading the text back has to give the same item, so no two items may share a text.
        EXPECT_EQ(fromText<SidebarItem>(row.text), row.item) << name;
        // Comparing with a one-element vector asks three things at once: that the item is listed,
        // that it is listed once, and that it is in the right section.
        EXPECT_EQ(listedIn[row.item], std::vector<SidebarSection>{row.section}) << name;
        // The design system has an icon for every destination's symbol.
        EXPECT_TRUE(SorrelDesignSystem::themeIconName(row.systemImage).has_value()) << name;
    }
}

TEST(SidebarSection, SectionsHaveTheirTextTitleAndItemsInOrder)
{
    const struct
    {
        SidebarSection section;
        std::string_view text;
        // Top and bottom have no title at all, which is not the same as an empty one, so callers
        // must test for a value first.
        std::optional<std::string_view> title;
    } table[] = {
        {SidebarSection::top, "top", std::nullopt},
        {SidebarSection::cleanUp, "cleanUp", "Clean Up"},
        {SidebarSection::security, "security", "Security"},
        {SidebarSection::organise, "organise", "Organise"},
        {SidebarSection::applications, "applications", "Applications"},
        {SidebarSection::bottom, "bottom", std::nullopt},
    };
    ASSERT_EQ(std::size(table), allSidebarSections.size());
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const std::string name(table[i].text);
        EXPECT_EQ(allSidebarSections[i], table[i].section) << name;
        EXPECT_EQ(toText(table[i].section), table[i].text) << name;
        EXPECT_EQ(title(table[i].section), table[i].title) << name;
        EXPECT_EQ(fromText<SidebarSection>(table[i].text), table[i].section) << name;
    }

    // The sections' items, joined in section order, are every item in order.
    std::vector<SidebarItem> joined;
    // items() is called twice here, so both calls must give iterators into the same storage. If it
    // returned a new container each time, the two iterators would belong to different ones.
    for (const SidebarSection section : allSidebarSections)
        joined.insert(joined.end(), items(section).begin(), items(section).end());
    // A destination added after Downloads in the full list, for example, must also come after
    // Downloads in Clean Up, or the two orders part here.
    EXPECT_EQ(joined, std::vector<SidebarItem>(allSidebarItems.begin(), allSidebarItems.end()));
}

TEST(SidebarNavigation, TextsOtherThanACaseNameFindNothing)
{
    // The lookup takes the whole text, with case and spaces, and trims nothing. "privacyTraces" is
    // the tempting mistake: it follows the title, but the item's text is "privacyAudit".
    const struct
    {
        const char *name;
        std::string_view text;
    } itemTexts[] = {
        {"a title", "Dashboard"},
        {"trailing space", "largeOldFiles "},
        {"leading space", " dashboard"},
        {"other case", "Dashboard"},
        {"upper case", "SMARTSCAN"},
        {"empty", ""},
        {"title of renamed", "privacyTraces"},
    };
    for (const auto &c : itemTexts)
        EXPECT_EQ(fromText<SidebarItem>(c.text), std::nullopt) << c.name;

    // Each enum has its own texts: "dashboard" finds an item above, yet must find no section here.
    const struct
    {
        const char *name;
        std::string_view text;
    } sectionTexts[] = {
        {"a title", "Clean Up"},  {"lower-case title", "clean up"}, {"empty", ""},
        {"an item", "dashboard"}, {"trailing space", "top "},
    };
    for (const auto &c : sectionTexts)
        EXPECT_EQ(fromText<SidebarSection>(c.text), std::nullopt) << c.name;
}
