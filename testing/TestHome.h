#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace SorrelTesting {

// What writeTestHome planted, as absolute paths below the home, so that a test can say what a
// screen must show and what must lie on disk afterwards.
struct TestHomeLayout
{
    std::filesystem::path home;

    // System junk: the entries directly inside Library/Caches and Library/Logs.
    std::vector<std::filesystem::path> systemJunk;
    // The entries directly inside .Trash.
    std::vector<std::filesystem::path> trash;
    // The loose files directly inside Downloads: the File Organiser's input, also the downloads
    // category's items.
    std::vector<std::filesystem::path> downloads;
    // A hidden executable among the downloads, which the malware scan questions.
    std::filesystem::path hiddenExecutable;
    // The manifest of a Chrome extension that asks for every site and the cookies, which the
    // malware scan questions too.
    std::filesystem::path broadExtensionManifest;
    // A large file (sparse: it takes almost no space) last modified two years ago, in Documents.
    std::filesystem::path largeOldFile;
    // Caches of developer tools (npm, pip, Homebrew).
    std::vector<std::filesystem::path> developerCaches;
    // Browser caches and histories (Chrome, Firefox, Safari).
    std::vector<std::filesystem::path> browserTraces;
    // Two files with the same bytes, in Documents and on the Desktop; the first is older.
    std::filesystem::path duplicateOriginal;
    std::filesystem::path duplicateCopy;
    // One picture saved at a few sizes and qualities, in Pictures; and one unlike them.
    std::vector<std::filesystem::path> lookAlikePhotos;
    std::filesystem::path otherPhoto;
    // A folder tree in Documents, it and everything in it last modified a year ago.
    std::filesystem::path oldProject;
    // A user launch agent's property list.
    std::filesystem::path launchAgent;
    // A private key that others may read, in .ssh.
    std::filesystem::path looseKey;
    // An installed application (in the home's Applications) with its own support folder.
    std::filesystem::path applicationBundle;
    std::filesystem::path applicationSupport;
    // What an application no longer installed left in the Library.
    std::vector<std::filesystem::path> leftovers;
};

// Writes a small home with something for every destination of the application into `home`
// (created when missing), in well under a second, from code alone. Throws
// std::filesystem::filesystem_error or std::runtime_error when something cannot be written.
TestHomeLayout writeTestHome(const std::filesystem::path &home);

// Writes a file of `size` bytes that holds only a few real blocks (a hole fills the rest), so
// that a large file costs no disk space; creates its parent folders.
void writeSparseFile(const std::filesystem::path &path, std::int64_t size);

// Sets the access and modification times of the entry (a link itself, not followed) to `age`
// before now.
void makeOlder(const std::filesystem::path &path, std::chrono::seconds age);

} // namespace SorrelTesting
