#pragma once

#include "platform/UniqueFd.h"

#include <filesystem>
#include <string>

namespace SorrelPlatform {

// One Sorrel at a time per data folder: an exclusive lock (flock) on the file "Sorrel.lock" in
// the folder, taken without waiting and held for the life of the object, and let go by the
// system when the process ends however it ends. Taken at start, before anything in the folder
// is read or put right, so that a second start never settles what the first is in the middle
// of. It fails closed: a start that cannot hold the lock, for whatever reason, must not go on,
// since it could not tell whether another Sorrel is at work in the folder.
class DataFolderLock final
{
public:
    static constexpr const char *fileName = "Sorrel.lock";

    // Judges the folder first: a symbolic link there, dangling or not, or anything that is not
    // a folder, is refused before anything is made or opened (a link is never followed). Then
    // creates the folder with its parents (private to its owner, as Sorrel's folders are) and
    // the lock file when missing, and tries to take the lock. Never throws.
    explicit DataFolderLock(const std::filesystem::path &folder);

    // The lock is this process's.
    bool held() const { return m_fd.valid(); }
    // Another process holds the lock: another Sorrel runs on this data folder.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // Why the lock could not be taken, when it was neither taken nor held elsewhere: one
    // sentence for the user, naming what stands in the way and the path where it stands (the
    // data folder a link, or not a folder, or not to be made; something other than a plain file
    // at the lock's path, or a file that cannot be opened or locked). Empty otherwise.
    const std::string &error() const { return m_error; }

private:
    UniqueFd m_fd;
    bool m_heldElsewhere = false;
    std::string m_error;
};

} // namespace SorrelPlatform
