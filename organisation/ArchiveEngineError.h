#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelOrganisation {

// Why archiving or restoring an item failed. Two errors are equal when their cases and outputs
// are equal. A screen that shows one words its own message.
class ArchiveEngineError final : public std::exception
{
public:
    enum class Case { zipFailed, unzipFailed, archiveMissing, destinationOccupied };

    // The archive tool failed; `output` is what it printed (empty when that was not UTF-8).
    static ArchiveEngineError zipFailed(std::string output);
    static ArchiveEngineError unzipFailed(std::string output);
    static ArchiveEngineError archiveMissing();
    static ArchiveEngineError destinationOccupied();

    Case errorCase() const { return m_case; }
    // The tool's output for zipFailed and unzipFailed; empty for the other cases.
    const std::string &output() const { return m_output; }
    // The case name, for the tool failures followed by the output in quotation marks and
    // parentheses: zipFailed("disk full").
    const char *what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const ArchiveEngineError &a, const ArchiveEngineError &b)
    {
        return a.m_case == b.m_case && a.m_output == b.m_output;
    }

private:
    ArchiveEngineError(Case errorCase, std::string output);

    Case m_case;
    std::string m_output;
    std::string m_description;
};

// "zipFailed", "unzipFailed", "archiveMissing", "destinationOccupied".
std::string_view toText(ArchiveEngineError::Case errorCase);

} // namespace SorrelOrganisation
