#pragma once

#include <exception>
#include <string>

namespace SorrelCore {

// The error of StartupItemEngine::setEnabled. Two errors are equal when their cases are equal
// and, for launchctlFailed, their texts are equal.
class StartupItemEngineError final : public std::exception
{
public:
    enum class Case { launchctlFailed, requiresAdminPrivileges, launchctlUnavailable };

    // The launch-control tool reported a failure; `text` says how.
    static StartupItemEngineError launchctlFailed(std::string text);
    // The item is not the user's own to switch.
    static StartupItemEngineError requiresAdminPrivileges();
    // The launch-control tool could not be started: this system cannot load or unload jobs.
    static StartupItemEngineError launchctlUnavailable();

    Case errorCase() const { return m_case; }
    // The failure text of launchctlFailed; empty for the other cases.
    const std::string &text() const { return m_text; }

    // The case name, for launchctlFailed followed by the text in quotation marks and
    // parentheses: launchctlFailed("launchctl exited with code 5").
    const char *what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const StartupItemEngineError &a, const StartupItemEngineError &b)
    {
        return a.m_case == b.m_case && a.m_text == b.m_text;
    }

private:
    StartupItemEngineError(Case errorCase, std::string text);

    Case m_case;
    std::string m_text;
    std::string m_description;
};

// The case name: "launchctlFailed", "requiresAdminPrivileges" or "launchctlUnavailable".
std::string toText(StartupItemEngineError::Case errorCase);

} // namespace SorrelCore
