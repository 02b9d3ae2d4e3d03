#include "SorrelApp/state/QuarantineListing.h"

#include "persistence/DatabaseError.h"

namespace SorrelApp {

namespace {

// The cause of a store's failure in words a user can act on.
std::string causeOf(const SorrelPersistence::DatabaseError &error)
{
    using Cause = SorrelPersistence::DatabaseError::Cause;
    switch (error.cause()) {
    case Cause::damaged:
        return "the database file is damaged.";
    case Cause::busy:
        return "another program is using the database.";
    case Cause::cannotOpen:
        return "the database file cannot be opened.";
    case Cause::notAllowed:
        return "Sorrel is not allowed to use the database file.";
    case Cause::diskError:
        return "the disk could not be read.";
    case Cause::diskFull:
        return "the disk is full.";
    case Cause::outOfMemory:
        return "there was not enough memory.";
    case Cause::notSQLite:
        return "Sorrel's data folder cannot be used (" + error.message() + ").";
    case Cause::other:
        break;
    }
    return "the database reported an error (" + error.message() + ").";
}

} // namespace

std::string quarantineReadFailureText(const std::exception_ptr &error)
{
    std::string cause = "an unexpected error occurred.";
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SorrelPersistence::DatabaseError &databaseError) {
        cause = causeOf(databaseError);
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
    numbered.number = ++reads;
    numbered.listing = readQuarantineListing(store, described);
    return numbered;
}

} // namespace SorrelApp
