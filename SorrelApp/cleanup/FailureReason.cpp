/*
 * Turns a captured exception into display text by rethrowing it and letting the first matching
 * handler choose the wording.
 */
#include "SorrelApp/cleanup/FailureReason.h"

#include "persistence/DatabaseError.h"

namespace SorrelApp {

std::string failureReason(const std::exception_ptr &error)
{
    try {
        // `error` must hold an exception: rethrowing a null pointer is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const SorrelPersistence::DatabaseError &databaseError) {
        return SorrelPersistence::plainCause(databaseError);
    } catch (const std::exception &other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace SorrelApp
