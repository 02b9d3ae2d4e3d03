/*
 * Keeps an ordered list of excluded folders and hands other threads a separate set made from it.
 * The list in m_excludedPaths is what the methods change; publish() then copies it into the
 * mutex-guarded snapshot that the provider reads. add() and remove() go on to signal and persist,
 * while setExcludedPaths() leaves the writing to a call of persist().
 */
#include "SorrelApp/cleanup/ExclusionsStore.h"

#include "core/ExclusionMatching.h"

#include <algorithm>
#include <string>

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QVariantList>

namespace SorrelApp {

namespace {

std::vector<std::filesystem::path> loadPaths(const QSettings &defaults)
{
    const QVariant value = defaults.value(ExclusionsStore::exclusionsKey);
    QStringList texts;
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        texts = value.toStringList();
    } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant &element : value.toList()) {
            // One element that is not a text discards the whole list: "/a" followed by a number
            // loads as empty, not as "/a" alone.
            if (element.metaType() != QMetaType::fromType<QString>())
                return {};
            texts.append(element.toString());
        }
    } else {
        // Absent, a single text or anything else: not a list of texts.
        return {};
    }
    std::vector<std::filesystem::path> paths;
    paths.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString &text : texts)
        paths.emplace_back(QFile::encodeName(text).toStdString());
    return paths;
}

// Compares the raw text because path's own == goes by components: "/a//b" and "/a/b" are equal
// paths but different entries here. The set from excludedPathSet() uses path ordering and merges
// those two.
bool sameText(const std::filesystem::path &a, const std::filesystem::path &b)
{
    return a.native() == b.native();
}

} // namespace

// `defaults` must not be null. m_defaults is declared before m_excludedPaths, so it is already set
// when loadPaths reads through it.
ExclusionsStore::ExclusionsStore(std::unique_ptr<QSettings> defaults, QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_excludedPaths(loadPaths(*m_defaults))
{
    // Fills the snapshot before a provider can be handed out, as the provider dereferences its
    // pointer unchecked.
    publish();
}

// Defined here because destroying m_defaults needs the complete QSettings type, which the header
// only forward declares.
ExclusionsStore::~ExclusionsStore() = default;

std::unique_ptr<QSettings> ExclusionsStore::standardDefaults()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("com.quillmere.Sorrel"),
                                       QStringLiteral("Sorrel"));
}

void ExclusionsStore::setExcludedPaths(std::vector<std::filesystem::path> paths)
{
    // Compared before the move below empties `paths`. Order and length count, so the same folders
    // in another order are a change.
    const bool changed = !std::equal(paths.begin(), paths.end(), m_excludedPaths.begin(),
                                     m_excludedPaths.end(), sameText);
    m_excludedPaths = std::move(paths);
    // Published before the signal, so a slot that asks the provider already gets the new set.
    publish();
    if (changed)
        emit excludedPathsChanged();
}

std::set<std::filesystem::path> ExclusionsStore::excludedPathSet() const
{
    return {m_excludedPaths.begin(), m_excludedPaths.end()};
}

SorrelCore::ExcludedPathsProvider ExclusionsStore::excludedPathsProvider() const
{
    // Captures the shared snapshot, not `this`, which is what lets it outlive the store. The set
    // is copied while the lock is held.
    return [snapshot = m_snapshot] {
        std::lock_guard lock(snapshot->mutex);
        return *snapshot->paths;
    };
}

void ExclusionsStore::publish()
{
    // The set is built before the lock is taken, so readers do not wait for the copying.
    auto paths = std::make_shared<const std::set<std::filesystem::path>>(excludedPathSet());
    std::lock_guard lock(m_snapshot->mutex);
    m_snapshot->paths = std::move(paths);
}

void ExclusionsStore::add(const std::filesystem::path &folder)
{
    const std::filesystem::path standardized =
        SorrelCore::ExclusionMatching::standardizedPath(folder);
    const bool present = std::any_of(
        m_excludedPaths.begin(), m_excludedPaths.end(),
        [&](const std::filesystem::path &path) { return sameText(path, standardized); });
    if (present)
        return;
    m_excludedPaths.push_back(standardized);
    publish();
    emit excludedPathsChanged();
    persist();
}

void ExclusionsStore::remove(const std::filesystem::path &folder)
{
    std::erase_if(m_excludedPaths,
                  [&](const std::filesystem::path &path) { return sameText(path, folder); });
    publish();
    emit excludedPathsChanged();
    persist();
}

void ExclusionsStore::persist()
{
    // A list of texts rather than a string list: the INI format writes a one-element string
    // list as a plain text, which would read back as "not a list".
    QVariantList texts;
    texts.reserve(static_cast<qsizetype>(m_excludedPaths.size()));
    for (const std::filesystem::path &path : m_excludedPaths) {
        // Stored as a folder's path, without a trailing "/" (the root stays "/"), however the
        // list was set.
        std::string text = path.native();
        // "/a//" is stored as "/a" and "//" as "/"; the entry in m_excludedPaths keeps its text.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        texts.append(QFile::decodeName(QByteArray::fromStdString(text)));
    }
    m_defaults->setValue(exclusionsKey, texts);
    // Writes the change out now instead of leaving it to a later sync by QSettings.
    m_defaults->sync();
}

} // namespace SorrelApp
