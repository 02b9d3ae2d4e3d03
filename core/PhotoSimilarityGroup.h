#pragma once

#include "core/DuplicateLikeGroup.h"
#include "core/PhotoMatchType.h"

#include <nlohmann/json_fwd.hpp>

namespace SorrelCore {

// One set of related photos: exact copies or look-alikes. recommendedKeepID is always the id of one
// of the items.
class PhotoSimilarityGroup final : public GroupWithKeeper<PhotoMatchType>
{
public:
    // Throws std::invalid_argument when recommendedKeepID is not the id of one of items (an
    // empty list included).
    PhotoSimilarityGroup(Uuid id, std::vector<ScanItem> items, PhotoMatchType matchType,
                         Uuid recommendedKeepID)
        : GroupWithKeeper(id, std::move(items), matchType, recommendedKeepID, Check::keptMember)
    {}

    PhotoMatchType matchType() const { return kind(); }

private:
    using GroupWithKeeper::GroupWithKeeper;
    friend class GroupWithKeeper;
    friend struct nlohmann::adl_serializer<PhotoSimilarityGroup>;
};

} // namespace SorrelCore

// JSON with the keys "id", "items", "matchType" and "recommendedKeepID". Decoding takes the
// members as written and does not check the member to keep again.
template <>
struct nlohmann::adl_serializer<SorrelCore::PhotoSimilarityGroup>
{
    static void to_json(json &json, const SorrelCore::PhotoSimilarityGroup &group);
    static SorrelCore::PhotoSimilarityGroup from_json(const json &json);
};
