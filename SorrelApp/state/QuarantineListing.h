#pragma once

#include "core/QuarantineItem.h"
#include "persistence/QuarantineStore.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SorrelApp {

// The items the quarantine screen lists, and whether they are the store's.
struct QuarantineListing
{
    std::vector<SorrelCore::QuarantineItem> items;
    // Set when the store's records could not be read: why, as one sentence in plain words. The
    // items are then those the quarantine folder's own descriptions tell of, which can be looked
    // at but not restored or erased until the records can be read again.
    std::optional<std::string> readFailure;

    friend bool operator==(const QuarantineListing &, const QuarantineListing &) = default;
};

// The items the quarantine folder tells of itself, newest first; read when the store cannot be.
using DescribedQuarantineItems = std::function<std::vector<SorrelCore::QuarantineItem>()>;

// The sentence that says why the quarantine's records could not be read, for what the store
// threw: "The quarantine's records could not be read: " and the cause in plain words (a damaged
// file, another program holding it, a full disk …), never the database's own message alone.
// Pure; any thread.
std::string quarantineReadFailureText(const std::exception_ptr &error);

// The store's active items; when the store throws, the described items (none without
// `described`) with quarantineReadFailureText of the error. Without a store: nothing, and no
// failure. Any thread (the store's reads block).
QuarantineListing
readQuarantineListing(const std::shared_ptr<SorrelPersistence::QuarantineStore> &store,
                      const DescribedQuarantineItems &described);

// A listing with the number of its read, numbered in the order the reads began: a read that
// began later saw the store as it was then or later.
struct NumberedQuarantineListing
{
    std::uint64_t number = 0;
    QuarantineListing listing;
};

// Takes the next number from `reads`, then reads as readQuarantineListing does. Any thread.
NumberedQuarantineListing
readNumberedQuarantineListing(std::atomic<std::uint64_t> &reads,
                              const std::shared_ptr<SorrelPersistence::QuarantineStore> &store,
                              const DescribedQuarantineItems &described);

} // namespace SorrelApp
