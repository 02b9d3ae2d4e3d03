/*
 * Turns the note of an operation under way into text and back, and supplies the device and inode
 * pairs it records. Name tables serve both directions: an enumeration value without a row is
 * written as an empty name, which parse then refuses. A note is built from the struct, written
 * durably as a whole, and later rebuilt by parse, which also takes a bare path without the header.
 * The step of a move between file systems is translated for the note by stepOf.
 */
#include "SorrelApp/cleanup/QuarantineJournal.h"

#include "platform/DurableWrite.h"
#include "platform/KeyedText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <utility>

namespace SorrelApp {

namespace {

using Journal = QuarantineJournal;

constexpr std::string_view headerLine = "sorrel-journal 1";
// Must stay headerLine plus a line feed: parse tests for this form first and then hands headerLine
// to the keyed reader.
constexpr std::string_view header = "sorrel-journal 1\n";
constexpr std::string_view originalName = "original";
constexpr std::string_view originalKey = "original ";

// These names are the stored form, so renaming one makes notes already on disk unreadable.
constexpr std::array operations{std::pair{Journal::Operation::quarantine, "quarantine"},
                                std::pair{Journal::Operation::restore, "restore"},
                                std::pair{Journal::Operation::erase, "erase"}};

constexpr std::array phases{
    std::pair{Journal::Phase::moving, "moving"},
    std::pair{Journal::Phase::movingBack, "movingBack"},
    std::pair{Journal::Phase::restoring, "restoring"},
    std::pair{Journal::Phase::placing, "placing"},
    std::pair{Journal::Phase::inPlace, "inPlace"},
    std::pair{Journal::Phase::returning, "returning"},
    std::pair{Journal::Phase::erasing, "erasing"},
};

constexpr std::array steps{
    std::pair{Journal::Step::none, "none"},
    std::pair{Journal::Step::copying, "copying"},
    std::pair{Journal::Step::copied, "copied"},
    std::pair{Journal::Step::removingSource, "removingSource"},
    std::pair{Journal::Step::puttingBack, "puttingBack"},
};

// The whole name must match, case included: "moving" does not find movingBack.
template <typename Value, std::size_t count>
std::optional<Value> valueNamed(const std::array<std::pair<Value, const char *>, count> &table,
                                std::string_view name)
{
    for (const auto &[value, text] : table) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

template <typename Value, std::size_t count>
std::string nameOf(const std::array<std::pair<Value, const char *>, count> &table, Value value)
{
    for (const auto &[candidate, text] : table) {
        if (candidate == value)
            return text;
    }
    return {};
}

std::string identityText(const Journal::Identity &identity)
{
    return std::to_string(identity.device) + " " + std::to_string(identity.inode);
}

// "2049 131" gives device 2049 and inode 131, the order identityText writes.
std::optional<Journal::Identity> parseIdentity(std::string_view text)
{
    Journal::Identity identity;
    if (!SorrelPlatform::readNumberPair(text, identity.device, identity.inode))
        return std::nullopt;
    return identity;
}

} // namespace

std::string toText(QuarantineJournal::Operation operation)
{
    return nameOf(operations, operation);
}

std::string toText(QuarantineJournal::Phase phase)
{
    return nameOf(phases, phase);
}

std::string toText(QuarantineJournal::Step step)
{
    return nameOf(steps, step);
}

QuarantineJournal::Step stepOf(SorrelPlatform::MovePhase phase)
{
    switch (phase) {
    case SorrelPlatform::MovePhase::copying:
        return QuarantineJournal::Step::copying;
    case SorrelPlatform::MovePhase::copied:
        return QuarantineJournal::Step::copied;
    case SorrelPlatform::MovePhase::removingSource:
        return QuarantineJournal::Step::removingSource;
    case SorrelPlatform::MovePhase::puttingBack:
        return QuarantineJournal::Step::puttingBack;
    }
    // This is left for a phase that no case names.
    return QuarantineJournal::Step::none;
}

std::string QuarantineJournal::text() const
{
    std::string text(header);
    text += "operation " + toText(operation) + "\n";
    text += "phase " + toText(phase) + "\n";
    text += "step " + toText(step) + "\n";
    // Fields not known are left out instead of written empty; parse would refuse an empty
    // temporary name, for example.
    if (record)
        text += "record " + record->toText() + "\n";
    if (identity)
        text += "identity " + identityText(*identity) + "\n";
    if (!temporary.empty())
        text += "temporary " + temporary + "\n";
    if (placed)
        text += "placed " + identityText(*placed) + "\n";
    // The path closes the note because its bytes may include line feeds; what follows originalKey
    // belongs to it up to the end.
    text += originalKey;
    text += originalPath.native();
    return text;
}

std::optional<QuarantineJournal> QuarantineJournal::parse(std::string_view text)
{
    QuarantineJournal journal;
    // An absolute path starts with "/", so an old note holding one cannot be mistaken for the
    // header.
    if (!text.starts_with(header)) {
        // An older note: the original path alone.
        if (text.empty())
            return std::nullopt;
        journal.originalPath = std::string(text);
        return journal;
    }
    const auto keyed = SorrelPlatform::readKeyedText(text, headerLine, originalName);
    if (!keyed)
        return std::nullopt;
    // This loop accepts the keys in any order; a missing one leaves its default or empty optional,
    // and a repeated one takes the last value.
    for (const auto &[key, value] : keyed->lines) {
        bool known = true;
        if (key == "operation") {
            const auto operation = valueNamed(operations, value);
            known = operation.has_value();
            journal.operation = operation.value_or(Operation::quarantine);
        } else if (key == "phase") {
            const auto phase = valueNamed(phases, value);
            known = phase.has_value();
            journal.phase = phase.value_or(Phase::moving);
        } else if (key == "step") {
            const auto step = valueNamed(steps, value);
            known = step.has_value();
            journal.step = step.value_or(Step::none);
        } else if (key == "record") {
            journal.record = SorrelCore::Uuid::fromText(std::string(value));
            known = journal.record.has_value();
        } else if (key == "identity") {
            journal.identity = parseIdentity(value);
            known = journal.identity.has_value();
        } else if (key == "temporary") {
            journal.temporary = std::string(value);
            // The name stands for an entry directly beside the original path, so a slash, "." or
            // ".." is refused: with any of them it would name something other than such an entry.
            known = !journal.temporary.empty() &&
                    journal.temporary.find('/') == std::string::npos && journal.temporary != "." &&
                    journal.temporary != "..";
        } else if (key == "placed") {
            journal.placed = parseIdentity(value);
            known = journal.placed.has_value();
        } else {
            known = false;
        }
        if (!known)
            return std::nullopt;
    }
    journal.originalPath = std::string(keyed->last);
    return journal;
}

// nullopt covers any failure of the lookup, so it does not prove that the entry is absent. A link
// gives its own inode, not its target's.
std::optional<QuarantineJournal::Identity> identityAt(int folder, const std::string &name)
{
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return QuarantineJournal::Identity{.device = status.st_dev, .inode = status.st_ino};
}

// Each call replaces the whole note, so the journal passed must still carry its record, identity,
// temporary and placed values; one left unset disappears from the note.
std::error_code writeJournal(int root, const std::string &name, const QuarantineJournal &journal,
                             const SorrelPlatform::FlushStep &flush,
                             const SorrelPlatform::ChangeHook &beforeChange)
{
    return SorrelPlatform::writeFileDurably(root, name, journal.text(), flush, beforeChange);
}

} // namespace SorrelApp
