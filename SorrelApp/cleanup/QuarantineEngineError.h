#pragma once

#include <exception>
#include <string>

namespace SorrelApp {

// The quarantine engine's own refusals. Two errors are equal when their cases are; the text
// form is the bare case name ("protectedPath"), which is also the failure reason shown.
class QuarantineEngineError final : public std::exception
{
public:
    enum class Case {
        protectedPath,              // the item lies in a protected location (quarantine)
        sourceMissing,              // nothing exists at the item's path (quarantine)
        quarantinedFileMissing,     // nothing (valid) at the quarantined path (restore, erase)
        restoreDestinationOccupied, // something exists at the original path (restore)
    };

    explicit QuarantineEngineError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    const char *what() const noexcept override;

    friend bool operator==(const QuarantineEngineError &a, const QuarantineEngineError &b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

// The case name, for example "sourceMissing".
std::string toText(QuarantineEngineError::Case errorCase);

} // namespace SorrelApp
