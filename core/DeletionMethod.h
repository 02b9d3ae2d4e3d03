#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// The ways an item can be dealt with. Vocabulary of the model: no operation takes or returns
// it.
enum class DeletionMethod { quarantine, trash, permanentDelete, revealInFinder, disable, archive };

inline constexpr std::array<DeletionMethod, 6> allDeletionMethods{
    DeletionMethod::quarantine,     DeletionMethod::trash,   DeletionMethod::permanentDelete,
    DeletionMethod::revealInFinder, DeletionMethod::disable, DeletionMethod::archive};

std::string_view toText(DeletionMethod method);

template <>
std::optional<DeletionMethod> fromText<DeletionMethod>(std::string_view text);

void to_json(nlohmann::json &json, DeletionMethod method);
void from_json(const nlohmann::json &json, DeletionMethod &method);

} // namespace SorrelCore
