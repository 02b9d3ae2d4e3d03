#include "core/StartupItemEngineError.h"

#include <utility>

namespace SorrelCore {

StartupItemEngineError::StartupItemEngineError(Case errorCase, std::string text)
    : m_case(errorCase), m_text(std::move(text)),
      m_description(errorCase == Case::launchctlFailed ? toText(errorCase) + "(\"" + m_text + "\")"
                                                       : toText(errorCase))
{}

StartupItemEngineError StartupItemEngineError::launchctlFailed(std::string text)
{
    return StartupItemEngineError(Case::launchctlFailed, std::move(text));
}

StartupItemEngineError StartupItemEngineError::requiresAdminPrivileges()
{
    return StartupItemEngineError(Case::requiresAdminPrivileges, {});
}

StartupItemEngineError StartupItemEngineError::launchctlUnavailable()
{
    return StartupItemEngineError(Case::launchctlUnavailable, {});
}

std::string toText(StartupItemEngineError::Case errorCase)
{
    switch (errorCase) {
    case StartupItemEngineError::Case::launchctlFailed:
        return "launchctlFailed";
    case StartupItemEngineError::Case::requiresAdminPrivileges:
        return "requiresAdminPrivileges";
    case StartupItemEngineError::Case::launchctlUnavailable:
        return "launchctlUnavailable";
    }
    return {};
}

} // namespace SorrelCore
