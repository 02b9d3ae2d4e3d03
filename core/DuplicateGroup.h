#pragma once

#include "core/DuplicateLikeGroup.h"
#include "core/DuplicateMatchMethod.h"

#include <nlohmann/json_fwd.hpp>

namespace SorrelCore {

// One set of files whose contents were found identical. recommendedKeepID is always the id of one
// of the items.
class DuplicateGroup final : public GroupWithKeeper<DuplicateMatchMethod>
{
public:
    // Throws std::invalid_argument when recommendedKeepID is not the id of one of items (an
    // empty list included).
    DuplicateGroup(Uuid id, std::vector<ScanItem> items, DuplicateMatchMethod matchMethod,
                   Uuid recommendedKeepID)
        : GroupWithKeeper(id, std::move(items), matchMethod, recommendedKeepID, Check::keptMember)
    {}

    DuplicateMatchMethod matchMethod() const { return kind(); }

private:
    using GroupWithKeeper::GroupWithKeeper;
    friend class GroupWithKeeper;
    friend struct nlohmann::adl_serializer<DuplicateGroup>;
};

} // namespace SorrelCore

// JSON with the keys "id", "items", "matchMethod" and "recommendedKeepID". Decoding takes the
// members as written and does not check the member to keep again.
template <>
struct nlohmann::adl_serializer<SorrelCore::DuplicateGroup>
{
    static void to_json(json &json, const SorrelCore::DuplicateGroup &group);
    static SorrelCore::DuplicateGroup from_json(const json &json);
};
