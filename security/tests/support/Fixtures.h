#pragma once

#include "core/Progress.h"

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace SorrelSecurityTests {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder final
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Writes a file (creating its folders) and gives it the permission bits `mode`.
void writeFile(const std::filesystem::path &path, std::string_view bytes, mode_t mode = 0644);

// Collects progress reports.
struct ProgressLog
{
    std::vector<SorrelCore::OperationProgress> reports;
    SorrelCore::OperationProgressCallback callback()
    {
        return [this](const SorrelCore::OperationProgress &p) { reports.push_back(p); };
    }
};

} // namespace SorrelSecurityTests
