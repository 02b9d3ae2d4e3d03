#pragma once

#include <exception>
#include <string>

namespace SorrelApp {

// Why an operation failed, for a screen to show: a store's failure in plain words
// (SorrelPersistence::plainCause, never SQLite's message alone), any other error's own text, and
// "unknown error" for what is no standard exception. Pure; any thread.
std::string failureReason(const std::exception_ptr &error);

} // namespace SorrelApp
