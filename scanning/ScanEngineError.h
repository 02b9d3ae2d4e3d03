#pragma once

#include <exception>
#include <string>
#include <utility>

namespace SorrelScanning {

// The error of DefaultScanEngine: a scan of a category id that no category has. Two errors
// are equal when their category ids are equal.
class ScanEngineError final : public std::exception
{
public:
    enum class Case { unknownCategory };

    static ScanEngineError unknownCategory(std::string categoryID)
    {
        return ScanEngineError(Case::unknownCategory, std::move(categoryID));
    }

    Case errorCase() const { return m_case; }
    // The id that was asked for.
    const std::string &categoryID() const { return m_categoryID; }

    // The case name: "unknownCategory".
    const char *what() const noexcept override { return "unknownCategory"; }

    friend bool operator==(const ScanEngineError &a, const ScanEngineError &b)
    {
        return a.m_case == b.m_case && a.m_categoryID == b.m_categoryID;
    }

private:
    ScanEngineError(Case errorCase, std::string categoryID)
        : m_case(errorCase), m_categoryID(std::move(categoryID))
    {}

    Case m_case;
    std::string m_categoryID;
};

} // namespace SorrelScanning
