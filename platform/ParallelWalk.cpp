#include "platform/ParallelWalk.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FolderNames.h"
#include "platform/UniqueFd.h"

namespace SorrelPlatform::ParallelWalkDetail {

namespace {

// Folders read but not yet taken, per thread, beyond which the readers wait for the taker: the
// bound on what an ordered walk holds in memory besides the folders still to read. Each folder
// ahead also holds its subfolders, still to read, so in a tree of many small folders this
// bound sets most of the walk's memory; a few folders per thread keep every reader busy.
constexpr std::size_t foldersAheadPerThread = 8;

// The longest piece of a path handed to one openat; deeper folders are opened piece by piece.
constexpr std::size_t longestPathPiece = PATH_MAX / 2;

// How far up from the folder a thread read last it climbs to open the next one; further than
// that, the path from the root is the shorter way.
constexpr std::size_t maxLevelsUp = 8;

unsigned threadsFor(unsigned requested)
{
    if (requested > 0)
        return requested;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Threads reading folders for any walk of the process. Walks that run side by side (the items
// of a list measured a few at a time, each by a walk of its own) share the processors through
// it instead of each starting a thread per processor: a walk starts another reader only while
// fewer than its own thread count are reading across all walks. The caller of a walk in any
// order counts as one while it walks; the taker of an ordered walk, which mostly waits for its
// readers, does not.
std::atomic<unsigned> readingThreads = 0;

bool reserveReader(unsigned most)
{
    unsigned reading = readingThreads.load(std::memory_order_relaxed);
    while (reading < most) {
        if (readingThreads.compare_exchange_weak(reading, reading + 1))
            return true;
    }
    return false;
}

void releaseReader()
{
    readingThreads.fetch_sub(1);
}

// Counts the calling thread as a reader for its lifetime.
class ReaderShare final
{
public:
    ReaderShare() { readingThreads.fetch_add(1); }
    ~ReaderShare() { releaseReader(); }
    ReaderShare(const ReaderShare &) = delete;
    ReaderShare &operator=(const ReaderShare &) = delete;
};

// One folder of the tree: first what its parent saw of it, then, once read, its result and the
// subfolders to enter, in the order of its entries.
struct Node
{
    explicit Node(const FolderWork &owner) : work(owner) {}
    ~Node()
    {
        if (result != nullptr)
            work.deleteResult(result);
    }
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    const FolderWork &work;
    std::string path;           // as its entries are named, ending with a slash
    std::size_t nameOffset = 0; // where its own name starts in path
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    int depth = 1; // of its entries
    // In an ordered walk: its place in the order of a sequential walk, as the positions of it
    // and its parents among their siblings, four bytes each, most significant first, so that
    // folders compare as their bytes do.
    std::string place;

    std::atomic<bool> claimed = false; // a thread has begun to read it
    // Written by the thread that reads the folder, then published under the walk's mutex.
    bool done = false;
    void *result = nullptr;
    std::vector<std::shared_ptr<Node>> children;
    bool endsWalk = false;     // `examine` answered stop, or the token was seen, while reading it
    bool countedAhead = false; // read by a worker, so one of the folders ahead of the taker
};

// What each reading thread keeps from folder to folder.
struct Reader
{
    UniqueFd folder;  // the last folder read, so that folders near it open from it
    std::string path; // its path, ending with a slash
    FolderNames names;
    std::filesystem::path entryPath;
    std::string scratch;
};

// The heap order of an ordered walk's folders to read: the one a sequential walk meets first
// on top. Folders waiting to be read never lie below one another, so comparing their places
// as bytes gives that order.
bool placedLater(const std::shared_ptr<Node> &a, const std::shared_ptr<Node> &b)
{
    // Bytes compare as unsigned; std::string's compare does too (char_traits<char>::lt).
    return a->place > b->place;
}

class Traversal final
{
public:
    Traversal(const ParallelWalkOptions &options, const FolderWork &work, bool inOrder,
              std::stop_token stop)
        : m_options(options), m_work(work), m_inOrder(inOrder), m_stop(std::move(stop)),
          m_threads(threadsFor(options.threads))
    {}

    ~Traversal() { stopWorkers(); }
    Traversal(const Traversal &) = delete;
    Traversal &operator=(const Traversal &) = delete;

    bool run(const std::filesystem::path &root, const std::filesystem::path &opened)
    {
        m_rootFolder.reset(open(opened.c_str(), folderOpenFlags));
        struct stat status;
        if (!m_rootFolder || fstat(m_rootFolder.get(), &status) != 0)
            return false;
        auto top = std::make_shared<Node>(m_work);
        top->path = root.native();
        if (top->path.empty() || top->path.back() != '/')
            top->path.push_back('/');
        top->nameOffset = top->path.size();
        top->device = static_cast<std::uint64_t>(status.st_dev);
        top->inode = static_cast<std::uint64_t>(status.st_ino);
        m_rootLength = top->path.size();
        m_queues.resize(m_threads + 1);
        m_workers.reserve(m_threads);

        bool complete = false;
        try {
            complete = m_inOrder ? takeInOrder(std::move(top)) : readAll(std::move(top));
        } catch (...) {
            stopWorkers();
            throw;
        }
        stopWorkers();
        if (m_failure)
            std::rethrow_exception(m_failure);
        return complete && !m_ended;
    }

private:
    // The caller's part of an ordered walk: takes the folders depth first, reading any that no
    // worker has begun.
    bool takeInOrder(std::shared_ptr<Node> top)
    {
        Reader reader;
        std::vector<std::shared_ptr<Node>> pending{std::move(top)};
        while (!pending.empty()) {
            if (m_stop.stop_requested())
                return false;
            std::shared_ptr<Node> node = std::move(pending.back());
            pending.pop_back();
            {
                std::unique_lock lock(m_mutex);
                while (!node->done && !m_failure) {
                    if (!node->claimed.exchange(true)) {
                        lock.unlock();
                        read(*node, reader);
                        lock.lock();
                        publish(node, 0);
                        break;
                    }
                    m_taken.wait(lock);
                }
                if (m_failure)
                    return false;
                if (node->countedAhead) {
                    --m_ahead;
                    if (m_waiting > 0)
                        m_wake.notify_one();
                }
            }
            if (!m_work.take(node->result) || node->endsWalk)
                return false;
            // A reader's list may still hold the folder for a while; its result goes now.
            m_work.deleteResult(std::exchange(node->result, nullptr));
            for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
                pending.push_back(std::move(*child));
            node->children.clear();
        }
        return true;
    }

    // The caller's part of a walk in any order: one of the readers.
    bool readAll(std::shared_ptr<Node> top)
    {
        const ReaderShare share;
        {
            std::lock_guard lock(m_mutex);
            m_queues[0].push_back(std::move(top));
            ++m_queued;
        }
        work(0);
        return true;
    }

    // A reader's loop: its own newest folder first, else the oldest of another's.
    void work(std::size_t index)
    {
        Reader reader;
        std::unique_lock lock(m_mutex);
        while (!m_finished) {
            if (m_inOrder && m_ahead >= foldersAheadPerThread * m_threads) {
                waitForWork(lock);
                continue;
            }
            std::shared_ptr<Node> node = nextFolder(index);
            if (!node) {
                if (!m_inOrder && m_busy == 0) {
                    finish();
                    break;
                }
                waitForWork(lock);
                continue;
            }
            if (node->claimed.exchange(true))
                continue; // the taker read it itself
            ++m_busy;
            lock.unlock();
            try {
                read(*node, reader);
            } catch (...) {
                lock.lock();
                --m_busy;
                if (!m_failure)
                    m_failure = std::current_exception();
                finish();
                break;
            }
            lock.lock();
            --m_busy;
            if (m_inOrder) {
                ++m_ahead;
                node->countedAhead = true;
            }
            publish(node, index);
        }
    }

    void waitForWork(std::unique_lock<std::mutex> &lock)
    {
        ++m_waiting;
        m_wake.wait(lock);
        --m_waiting;
    }

    // An ordered walk's readers take the folder the taker will need first, so that what they
    // read ahead is what it takes next (folders taken from where the tree is widest would fill
    // the room ahead with folders it needs much later, and leave it reading on its own); a walk
    // in any order has each reader go on below its own newest folder and take the oldest of
    // another's, which keeps the folders still to read few.
    std::shared_ptr<Node> nextFolder(std::size_t index)
    {
        std::shared_ptr<Node> node;
        if (m_inOrder) {
            if (!m_ordered.empty()) {
                std::pop_heap(m_ordered.begin(), m_ordered.end(), placedLater);
                node = std::move(m_ordered.back());
                m_ordered.pop_back();
            }
        } else if (!m_queues[index].empty()) {
            node = std::move(m_queues[index].back());
            m_queues[index].pop_back();
        } else {
            for (std::size_t step = 1; step < m_queues.size() && !node; ++step) {
                auto &other = m_queues[(index + step) % m_queues.size()];
                if (!other.empty()) {
                    node = std::move(other.front());
                    other.pop_front();
                }
            }
        }
        if (node)
            --m_queued;
        return node;
    }

    // Called with the mutex held once a folder is read: hands its subfolders to the readers,
    // first one on top, and its result on.
    void publish(const std::shared_ptr<Node> &node, std::size_t index)
    {
        node->done = true;
        if (m_threads > 1 && !m_finished && !node->children.empty()) {
            if (m_inOrder) {
                for (const auto &child : node->children) {
                    m_ordered.push_back(child);
                    std::push_heap(m_ordered.begin(), m_ordered.end(), placedLater);
                }
            } else {
                auto &queue = m_queues[index];
                for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
                    queue.push_back(*child);
            }
            m_queued += node->children.size();
            // Readers start only when there are folders for them, so that a small walk stays
            // on the caller's thread.
            const std::size_t wanted = m_inOrder ? m_threads : m_threads - 1;
            if (m_workers.size() < wanted && m_queued > 1 && reserveReader(m_threads)) {
                const std::size_t workerIndex = m_workers.size() + 1;
                try {
                    m_workers.emplace_back([this, workerIndex] {
                        work(workerIndex);
                        releaseReader();
                    });
                } catch (const std::system_error &) {
                    // No thread to be had: the threads there are read the rest.
                    releaseReader();
                }
            }
            // As many readers as there are new folders, not every idle one.
            for (std::size_t woken = 0; woken < std::min(node->children.size(), m_waiting); ++woken)
                m_wake.notify_one();
        } else if (!m_inOrder && !node->children.empty()) {
            for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
                m_queues[index].push_back(*child);
            m_queued += node->children.size();
        }
        if (m_inOrder) {
            m_taken.notify_one();
        } else {
            if (!m_finished && (!m_work.take(node->result) || node->endsWalk)) {
                m_ended = true;
                finish();
            }
            node->children.clear();
        }
    }

    // Reads one folder and examines its entries. Never called twice for a node.
    void read(Node &node, Reader &reader)
    {
        node.result = m_work.newResult();
        const WalkOptions &options = m_options.walk;
        if (options.maxDepth >= 0 && node.depth > options.maxDepth)
            return;
        UniqueFd folder = openFolder(node, reader);
        if (!folder || !reader.names.read(folder.get(), options.skipHidden))
            return;
        if (options.sorted)
            reader.names.sort();
        const bool mayDescend = options.maxDepth < 0 || node.depth < options.maxDepth;
        reader.entryPath = node.path;
        for (std::size_t index = 0; index < reader.names.size(); ++index) {
            if (m_stop.stop_requested() || m_finished) {
                node.endsWalk = true;
                break;
            }
            const char *name = reader.names.cName(index);
            const std::string_view nameView = reader.names.name(index);
            std::optional<FileFacts> facts = fileFactsAt(folder.get(), name);
            if (!facts)
                continue;
            reader.entryPath /= nameView;
            const WalkAction action = m_work.examine(WalkEntry{.path = reader.entryPath,
                                                               .name = nameView,
                                                               .facts = *facts,
                                                               .depth = node.depth},
                                                     node.result);
            reader.entryPath.remove_filename();
            if (action == WalkAction::stop) {
                node.endsWalk = true;
                node.children.clear();
                break;
            }
            if (action == WalkAction::proceed && mayDescend && facts->isDirectory()) {
                auto child = std::make_shared<Node>(m_work);
                child->path.reserve(node.path.size() + nameView.size() + 1);
                child->path.append(node.path).append(nameView).push_back('/');
                child->nameOffset = node.path.size();
                child->device = facts->device;
                child->inode = facts->inode;
                child->depth = node.depth + 1;
                if (m_inOrder) {
                    const auto position = static_cast<std::uint32_t>(node.children.size());
                    child->place.reserve(node.place.size() + 4);
                    child->place.append(node.place);
                    for (int shift = 24; shift >= 0; shift -= 8)
                        child->place.push_back(static_cast<char>((position >> shift) & 0xff));
                }
                node.children.push_back(std::move(child));
            }
        }
        reader.folder = std::move(folder);
        reader.path = node.path;
    }

    // Opens a folder from the last one this thread read when that is close by (its parent, or
    // a few levels below its parent), else from the root by its path; either way only the
    // folder its parent saw (a folder swapped meanwhile is skipped).
    UniqueFd openFolder(const Node &node, Reader &reader)
    {
        if (node.path.size() == m_rootLength)
            return UniqueFd(openat(m_rootFolder.get(), ".", folderOpenFlags));
        const std::string_view parent = std::string_view(node.path).substr(0, node.nameOffset);
        const std::string_view name = std::string_view(node.path).substr(
            node.nameOffset, node.path.size() - 1 - node.nameOffset);
        UniqueFd folder;
        std::size_t levelsUp = maxLevelsUp + 1;
        if (reader.folder && reader.path.starts_with(parent))
            levelsUp = static_cast<std::size_t>(
                std::count(reader.path.begin() + static_cast<std::ptrdiff_t>(parent.size()),
                           reader.path.end(), '/'));
        if (levelsUp <= maxLevelsUp) {
            reader.scratch.clear();
            for (std::size_t level = 0; level < levelsUp; ++level)
                reader.scratch.append("../");
            reader.scratch.append(name);
            folder.reset(openat(reader.folder.get(), reader.scratch.c_str(), folderOpenFlags));
        } else {
            folder = openBelowRoot(std::string_view(node.path).substr(
                                       m_rootLength, node.path.size() - 1 - m_rootLength),
                                   reader.scratch);
        }
        if (folder && !isSameFolder(folder.get(), node.device, node.inode))
            folder.reset();
        return folder;
    }

    // Opens the folder at a relative path below the root, in pieces short enough for openat.
    UniqueFd openBelowRoot(std::string_view relative, std::string &scratch) const
    {
        UniqueFd folder;
        while (!relative.empty()) {
            std::size_t length = relative.size();
            if (length > longestPathPiece) {
                length = relative.rfind('/', longestPathPiece);
                if (length == std::string_view::npos || length == 0)
                    return {};
            }
            scratch.assign(relative.substr(0, length));
            folder.reset(openat(folder ? folder.get() : m_rootFolder.get(), scratch.c_str(),
                                folderOpenFlags));
            if (!folder)
                return {};
            relative.remove_prefix(std::min(length + 1, relative.size()));
        }
        return folder;
    }

    // With the mutex held: ends the walk for every reader.
    void finish()
    {
        m_finished = true;
        m_wake.notify_all();
        m_taken.notify_all();
    }

    void stopWorkers()
    {
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_mutex);
            finish();
            workers.swap(m_workers);
        }
        for (auto &worker : workers)
            worker.join();
    }

    const ParallelWalkOptions &m_options;
    const FolderWork &m_work;
    const bool m_inOrder;
    const std::stop_token m_stop;
    const unsigned m_threads;

    UniqueFd m_rootFolder;
    std::size_t m_rootLength = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;  // readers: folders to read, room ahead, or the end
    std::condition_variable m_taken; // the taker: a folder was read, or the end
    // The folders to read: of a walk in any order, in one list per reader ([0] the caller's);
    // of an ordered walk, in one heap, the folder placed first on top.
    std::vector<std::deque<std::shared_ptr<Node>>> m_queues;
    std::vector<std::shared_ptr<Node>> m_ordered;
    std::size_t m_queued = 0;
    std::size_t m_busy = 0;
    std::size_t m_waiting = 0; // readers waiting on m_wake
    std::size_t m_ahead = 0;
    std::atomic<bool> m_finished = false;
    bool m_ended = false; // `merge` answered false, or a folder ended the walk
    std::exception_ptr m_failure;
    std::vector<std::thread> m_workers;
};

} // namespace

bool walk(const std::filesystem::path &root, const ParallelWalkOptions &options,
          const FolderWork &work, bool inOrder, std::stop_token stop)
{
    if (root.empty())
        return false;
    std::filesystem::path opened = root;
    if (options.walk.followRootLink) {
        if (const auto facts = fileFacts(root); facts && facts->isSymlink()) {
            std::error_code error;
            opened = std::filesystem::canonical(root, error);
            if (error)
                return false;
        }
    }
    Traversal traversal(options, work, inOrder, std::move(stop));
    return traversal.run(root, opened);
}

} // namespace SorrelPlatform::ParallelWalkDetail

namespace SorrelPlatform {

// Declared beside walkDirectory; measured here, one folder per thread at a time.
std::int64_t folderSizeOnDisk(const std::filesystem::path &folder, std::stop_token stop)
{
    std::int64_t total = 0;
    walkInAnyOrder<std::int64_t>(
        folder, ParallelWalkOptions{.walk = {.skipHidden = true}, .threads = 0},
        [](const WalkEntry &entry, std::int64_t &sum) {
            if (!entry.facts.isDirectory())
                sum += entry.facts.allocatedSize;
            return WalkAction::proceed;
        },
        [&total](std::int64_t &sum) {
            total += sum;
            return true;
        },
        std::move(stop));
    return total;
}

} // namespace SorrelPlatform
