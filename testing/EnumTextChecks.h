#pragma once

#include "core/EnumText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace SorrelTesting {

// Checks the text values of an enumeration: `all` holds every case in declaration order and
// `names` their text values in the same order. Each case's toText is its name, fromText and JSON
// decoding of the name give the case back, and JSON encoding gives the name. Each text in
// `refused` is refused by fromText and by JSON decoding, and so is a JSON value that is no text.
template <typename Enum, std::size_t N>
void expectTextValues(const std::array<Enum, N> &all, const std::vector<std::string> &names,
                      const std::vector<std::string> &refused)
{
    ASSERT_EQ(all.size(), names.size());
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i) << names[i] << " out of order";
        EXPECT_EQ(toText(all[i]), names[i]);
        EXPECT_EQ(SorrelCore::fromText<Enum>(names[i]), all[i]) << names[i];
        EXPECT_EQ(nlohmann::json(all[i]), nlohmann::json(names[i])) << names[i];
        EXPECT_EQ(nlohmann::json(names[i]).get<Enum>(), all[i]) << names[i];
    }
    for (const auto &text : refused) {
        EXPECT_EQ(SorrelCore::fromText<Enum>(text), std::nullopt) << '"' << text << '"';
        EXPECT_ANY_THROW(nlohmann::json(text).get<Enum>()) << '"' << text << '"';
    }
    EXPECT_ANY_THROW(nlohmann::json(0).get<Enum>());
}

} // namespace SorrelTesting
