#include "organisation/ChildWalk.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/Errors.h"

namespace SorrelOrganisation {

std::vector<SorrelPlatform::DirectoryEntry> listVisibleChildren(const std::filesystem::path &folder)
{
    auto children = SorrelPlatform::listDirectory(folder, /*skipHidden=*/true);
    // The listing drops what it cannot examine; the names alone come from a plain read of the
    // folder, which needs no examination of its entries.
    const auto byName = [](const SorrelPlatform::DirectoryEntry &entry, const std::string &name) {
        return entry.name < name;
    };
    const std::size_t listed = children.size();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (SorrelPlatform::isHiddenName(name))
            continue;
        const auto first = children.begin();
        const auto last = first + static_cast<std::ptrdiff_t>(listed);
        const auto found = std::lower_bound(first, last, name, byName);
        if (found != last && found->name == name)
            continue;
        children.push_back({.path = folder / name, .name = std::move(name), .facts = {}});
    }
    if (children.size() != listed) {
        std::sort(children.begin(), children.end(),
                  [](const auto &a, const auto &b) { return a.name < b.name; });
    }
    return children;
}

void examineChildren(const std::vector<SorrelPlatform::DirectoryEntry> &children,
                     const SorrelCore::OperationProgressCallback &progress, std::stop_token stop,
                     const std::function<void(const SorrelPlatform::DirectoryEntry &)> &examine)
{
    const auto total = static_cast<std::int64_t>(children.size());
    std::int64_t examined = 0;
    for (const auto &child : children) {
        if (stop.stop_requested())
            throw SorrelCore::ScanCancelledError();
        examine(child);
        ++examined;
        if (progress) {
            progress(
                {.unitsCompleted = examined, .totalUnits = total, .currentItemLabel = child.name});
        }
    }
}

} // namespace SorrelOrganisation
