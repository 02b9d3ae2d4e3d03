/*
 * Reads the quarantine's items from the store and turns to a second source when that throws, so a
 * failed read reaches the caller as data, not as an exception. The numbered variant wraps the same
 * read with a counter.
 */
#include "SorrelApp/state/QuarantineListing.h"

#include "persistence/DatabaseError.h"

namespace SorrelApp {

std::string quarantineReadFailureText(const std::exception_ptr &error)
{
    std::string cause = "an unexpected error occurred.";
    try {
        // Rethrowing a null exception_ptr is undefined, so a null error keeps the general cause.
        if (error)
            std::rethrow_exception(error);
    } catch (const SorrelPersistence::DatabaseError &databaseError) {
        cause = SorrelPersistence::plainCause(databaseError);
    } catch (...) {
    }
    return "The quarantine's records could not be read: " + cause;
}

QuarantineListing
readQuarantineListing(const std::shared_ptr<SorrelPersistence::QuarantineStore> &store,
                      const DescribedQuarantineItems &described)
{
    if (!store)
        return {};
    QuarantineListing listing;
    try {
        listing.items = store->activeItems();
        return listing;
    } catch (...) {
        listing.readFailure = quarantineReadFailureText(std::current_exception());
    }
    if (described) {
        try {
            listing.items = described();
        } catch (...) {
            // When the second source fails too, the list is empty but readFailure stays set, which
            // tells it from an empty quarantine.
            listing.items.clear();
        }
    }
    return listing;
}

NumberedQuarantineListing
readNumberedQuarantineListing(std::atomic<std::uint64_t> &reads,
                              const std::shared_ptr<SorrelPersistence::QuarantineStore> &store,
                              const DescribedQuarantineItems &described)
{
    NumberedQuarantineListing numbered;
    // Taken before the read: taken afterwards, a slow early read could outrank a later one.
    numbered.number = ++reads;
    numbered.listing = readQuarantineListing(store, described);
    return numbered;
}

} // namespace SorrelApp
