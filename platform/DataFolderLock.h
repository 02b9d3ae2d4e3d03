#pragma once

#include "platform/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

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
    // a folder, is refused before anything is made or opened (a link is never followed); then
    // whether it is `user`'s alone (dataFolderOwnershipRefusal). Then creates the folder with
    // its parents (private to its owner, as Sorrel's folders are) and the lock file when
    // missing, judges a folder it made once more (another user may have made it first), and
    // tries to take the lock. `user` is the user Sorrel runs as. Never throws.
    explicit DataFolderLock(const std::filesystem::path &folder, uid_t user = ::geteuid());

    // The lock is this process's.
    bool held() const { return m_fd.valid(); }
    // Another process holds the lock: another Sorrel runs on this data folder.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // Why the lock could not be taken, when it was neither taken nor held elsewhere: one
    // sentence for the user, naming what stands in the way and the path where it stands (the
    // data folder a link, or not a folder, or not to be made; something other than a plain file
    // at the lock's path, or a file that cannot be opened or locked, or the folder not `user`'s
    // alone). Empty otherwise.
    const std::string &error() const { return m_error; }

private:
    UniqueFd m_fd;
    bool m_heldElsewhere = false;
    std::string m_error;
};

// Whether the data folder `folder` is `user`'s alone, so that what Sorrel reads there and acts on
// (the notes and descriptions of its quarantine, its database) can only be what `user` or root
// put there. Judged without following a link and without reading any file:
// - the folder itself and each entry in it (the quarantine folder, the database and its journals
//   among them) must belong to `user` and be writable by neither group nor others (a symbolic
//   link has no mode of its own; only its owner counts);
// - each entry in its folders (notes, descriptions, item folders, archives) must belong to
//   `user`; their modes are not judged, since some follow the umask and the caller makes the
//   data folder private before reading them;
// - each folder above it, on the path as written and on the path it really is, must belong to
//   `user` or to root and be writable by neither group nor others, unless its sticky bit is set
//   (as on /tmp), which keeps others from moving what they do not own.
// Missing entries are fine: Sorrel makes them private to `user`; what cannot be opened or
// examined is passed over, since Sorrel cannot read it either. Returns nullopt when nothing
// stands in the way (a data folder that is not a folder is for the caller to judge), else one
// sentence naming the path, its owner (a user name, or the uid when it has none), its mode in
// octal and what to do about it. Never throws.
std::optional<std::string> dataFolderOwnershipRefusal(const std::filesystem::path &folder,
                                                      uid_t user);

} // namespace SorrelPlatform
