#pragma once

#include "core/ScanItem.h"
#include "core/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <utility>
#include <vector>

namespace SorrelCore {

// What the duplicate-file groups and the photo groups have in common: their members and the
// member recommended to keep, which is always one of them (so a group is never empty).
class DuplicateLikeGroup
{
public:
    virtual ~DuplicateLikeGroup() = default;

    virtual const std::vector<ScanItem> &items() const = 0;
    virtual const Uuid &recommendedKeepID() const = 0;

protected:
    DuplicateLikeGroup() = default;
    DuplicateLikeGroup(const DuplicateLikeGroup &) = default;
    DuplicateLikeGroup(DuplicateLikeGroup &&) = default;
    DuplicateLikeGroup &operator=(const DuplicateLikeGroup &) = default;
    DuplicateLikeGroup &operator=(DuplicateLikeGroup &&) = default;

    // The one check every group construction makes. Throws std::invalid_argument when
    // keepID is not the id of one of items (which includes an empty list): such a call is a
    // programming error of the producer.
    static void requireKeptMember(const std::vector<ScanItem> &items, const Uuid &keepID);
};

// The shared body of both group records: an id, the members, why they belong together (Kind)
// and the member to keep. All fields are fixed at creation.
template <typename Kind>
class GroupWithKeeper : public DuplicateLikeGroup
{
public:
    const Uuid &id() const { return m_id; }
    const std::vector<ScanItem> &items() const override { return m_items; }
    const Uuid &recommendedKeepID() const override { return m_recommendedKeepID; }

    friend bool operator==(const GroupWithKeeper &a, const GroupWithKeeper &b)
    {
        return a.m_id == b.m_id && a.m_items == b.m_items && a.m_kind == b.m_kind &&
               a.m_recommendedKeepID == b.m_recommendedKeepID;
    }

protected:
    enum class Check { keptMember, none };

    GroupWithKeeper(Uuid id, std::vector<ScanItem> items, Kind kind, Uuid recommendedKeepID,
                    Check check)
        : m_id(id), m_items(std::move(items)), m_kind(kind), m_recommendedKeepID(recommendedKeepID)
    {
        if (check == Check::keptMember)
            requireKeptMember(m_items, m_recommendedKeepID);
    }

    // JSON with the keys "id", "items", kindKey and "recommendedKeepID". Json is deduced
    // (nlohmann::json), so that only the files that serialise need the whole JSON library.
    template <typename Json>
    void writeJson(Json &json, const char *kindKey) const
    {
        json = Json::object();
        json["id"] = m_id;
        json["items"] = m_items;
        json[kindKey] = m_kind;
        json["recommendedKeepID"] = m_recommendedKeepID;
    }

    // Reads the four fields back for the decoding constructor of a group type.
    template <typename Group, typename Json>
    static Group readJson(const Json &json, const char *kindKey)
    {
        return Group(json.at("id").template get<Uuid>(),
                     json.at("items").template get<std::vector<ScanItem>>(),
                     json.at(kindKey).template get<Kind>(),
                     json.at("recommendedKeepID").template get<Uuid>(), Check::none);
    }

    Kind kind() const { return m_kind; }

private:
    Uuid m_id;
    std::vector<ScanItem> m_items;
    Kind m_kind;
    Uuid m_recommendedKeepID;
};

} // namespace SorrelCore
