#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SorrelPlatform {

// What this system answers in place of the macOS security tools that the security audit asks
// (the Gatekeeper status, the disk-encryption status, the application firewall's state, the
// software-update listing) and of the built-in malware-signature bundle. Linux has none of
// them: a facility without a counterpart here gives no answer, so the audit raises nothing
// about it; disk encryption is answered from the system's own facts. The launch-control tool
// needs no stand-in: where it is absent it cannot be started, so no job lists as loaded and
// switching one fails with the tool's exit status -1.

// The lookups behind the disk-encryption answer, each a stored function so that tests can
// describe a machine of their own. Devices are written "major:minor".
struct BlockDeviceLookup
{
    // The device that holds the file system of a path (its st_dev); nullopt when the path
    // cannot be examined.
    std::function<std::optional<std::string>(const std::filesystem::path &)> fileSystemDevice;
    // The device a block-device node stands for (its st_rdev); nullopt when the path is not a
    // block device.
    std::function<std::optional<std::string>(const std::filesystem::path &)> deviceOfNode;
    // The text of a file under /proc or /sys; nullopt when it cannot be read.
    std::function<std::optional<std::string>(const std::filesystem::path &)> readSystemFile;
    // The names inside a folder under /sys; empty when it cannot be listed.
    std::function<std::vector<std::string>(const std::filesystem::path &)> listSystemFolder;

    // The lookups of the running system.
    static BlockDeviceLookup system();
};

// True when the file system holding `path` sits on a dm-crypt device, directly or beneath
// other device-mapper layers (a logical volume on an encrypted volume, for instance). A file
// system without a block device of its own (btrfs subvolumes) is traced through the mount
// table to the device it was mounted from; one without any block device (tmpfs, overlay) is
// not encrypted. False whenever the facts cannot be read. Never throws.
bool isOnEncryptedBlockDevice(const std::filesystem::path &path,
                              const BlockDeviceLookup &lookup = BlockDeviceLookup::system());

// What the disk-encryption status tool says about the file system of `home`:
// "FileVault is On." when it sits on a dm-crypt device, else "FileVault is Off.".
std::string diskEncryptionStatus(const std::filesystem::path &home,
                                 const BlockDeviceLookup &lookup = BlockDeviceLookup::system());

// This system's answer for one run of a macOS security tool (its absolute path and arguments):
// "/usr/bin/fdesetup status" is answered by diskEncryptionStatus for the user's home folder;
// every other tool has no counterpart here and gives no answer (nullopt). Runs no process.
std::optional<std::string> securityToolStandIn(const std::string &tool,
                                               const std::vector<std::string> &arguments);

// Where the system keeps its built-in malware-signature bundle; nullopt where it has none
// (Linux).
std::optional<std::filesystem::path> malwareSignatureBundlePath();

} // namespace SorrelPlatform
