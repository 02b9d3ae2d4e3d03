#include "platform/ParallelWalk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FolderNames.h"
#include "platform/HardLinkTally.h"
#include "platform/UniqueFd.h"

namespace SorrelPlatform::ParallelWalkDetail {

namespace {

// Folders read but not yet taken that hold subfolders, per thread, beyond which the readers wait
// for the taker: the bound on what an ordered walk holds in memory besides the folders still to
// read. Each such folder holds its subfolders, still to read, so in a tree of many small folders
// this bound sets most of the walk's memory; a few folders per thread keep every reader busy. A
// folder without subfolders read ahead adds to the folders still to read none of its own, so
// it does not count: the folders beside a deep chain, which the taker needs only once the chain
// is done, are read beside the chain instead of after it.
constexpr std::size_t foldersAheadPerThread = 8;

// The folders (or pieces of a huge folder) still to take for each reader at work before
// another one is woken: a chain of folders, which gives one folder to read at a time, stays on
// one thread instead of passing each folder from thread to thread.
constexpr std::size_t workPerReader = 4;

// How long a reader without work looks out for more before it sleeps.
constexpr std::chrono::microseconds lookoutBeforeSleep{100};

// The longest piece of a path handed to one openat; deeper folders are opened piece by piece.
constexpr std::size_t longestPathPiece = PATH_MAX / 2;

// The most steps (a climb to a parent or a descent to a child) from the folder a thread read
// last to the next one that it takes with one openat of a relative path; further than that, a
// kept descriptor nearer the folder is the shorter way. Threads that take turns down a deep
// chain each read folders a few steps apart per thread.
constexpr std::size_t mostStepsFromLast = 64;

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

// Folder descriptors kept by the folders of every walk of the process.
std::atomic<int> keptDescriptors = 0;

bool reserveKeptDescriptor()
{
    int kept = keptDescriptors.load(std::memory_order_relaxed);
    while (kept < keptFolderDescriptorsAtMost) {
        if (keptDescriptors.compare_exchange_weak(kept, kept + 1))
            return true;
    }
    return false;
}

using SharedFd = std::shared_ptr<const UniqueFd>;

// A subfolder opened while its parent was read, kept for the thread that reads it; counted
// among the kept descriptors until then.
class OpenedAhead final
{
public:
    OpenedAhead() = default;
    ~OpenedAhead() { reset(); }
    OpenedAhead(OpenedAhead &&other) noexcept : m_fd(std::move(other.m_fd)) {}
    OpenedAhead &operator=(OpenedAhead &&other) noexcept
    {
        reset();
        m_fd = std::move(other.m_fd);
        return *this;
    }

    // Opens the folder called name in an open folder while descriptors may be kept; returns
    // it with its facts, or none.
    static std::optional<FileFacts> open(int parent, const char *name, OpenedAhead &opened)
    {
        if (!reserveKeptDescriptor())
            return std::nullopt;
        UniqueFd fd(openat(parent, name, folderOpenFlags));
        std::optional<FileFacts> facts = fd ? folderFactsOf(fd.get()) : std::nullopt;
        if (!facts || !facts->isDirectory()) {
            keptDescriptors.fetch_sub(1);
            return std::nullopt;
        }
        opened.reset();
        opened.m_fd = std::move(fd);
        return facts;
    }

    explicit operator bool() const { return static_cast<bool>(m_fd); }

    // The descriptor, no longer counted as kept.
    UniqueFd take()
    {
        if (m_fd)
            keptDescriptors.fetch_sub(1);
        return std::move(m_fd);
    }

    void reset() { take().reset(); }

private:
    UniqueFd m_fd;
};

// Where one folder of the walk lies, shared by everything below it: the text of a folder's path
// is its parent's and its own segment, and the folder is opened from its parent's descriptor
// while the parent keeps one.
struct Folder
{
    Folder() = default;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder()
    {
        releaseDescriptor();
        // Let go of the chain above one folder at a time, so that a deep chain does not go down
        // the stack.
        std::shared_ptr<Folder> up = std::move(parent);
        while (up && up.use_count() == 1)
            up = std::move(up->parent);
    }

    // Called with the traversal's mutex held, or by the last owner.
    void releaseDescriptor()
    {
        if (descriptor) {
            descriptor.reset();
            keptDescriptors.fetch_sub(1);
        }
    }

    std::shared_ptr<Folder> parent; // none for the root
    std::string segment;            // its name and a slash; for the root its whole path
    std::size_t pathLength = 0;     // of its path's text, its final slash included
    std::size_t level = 0;          // 0 for the root
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t tag = 0; // the tag its entries carry

    // Guarded by the traversal's mutex: its descriptor while subfolders of it are still to be
    // opened (when there was room to keep one), and how many.
    SharedFd descriptor;
    std::size_t unopened = 0;
};

// The facts of a huge folder's entries, examined on helper threads while the folder's names are
// still being read and then put in order: reading the names, which one thread must do, and
// examining them go on side by side. Made by the thread that reads the names, which hands them
// over as they come in, in batches.
class Prefetch final
{
public:
    Prefetch(const SharedFd &folder, unsigned helpers) : m_folder(folder), m_most(helpers) {}
    ~Prefetch() { finish(); }
    Prefetch(const Prefetch &) = delete;
    Prefetch &operator=(const Prefetch &) = delete;

    // Takes the names read so far that it has not taken, a batch at a time; with `last`, also
    // the rest. The calling thread is the one reading `names`.
    void take(const FolderNames &names, bool last)
    {
        while (m_taken < names.size() && (last || names.size() - m_taken >= batchSize)) {
            auto batch = std::make_unique<Batch>();
            const std::size_t end = std::min(names.size(), m_taken + batchSize);
            for (std::size_t index = m_taken; index < end; ++index) {
                batch->starts.push_back(static_cast<std::uint32_t>(batch->names.size()));
                batch->names.append(names.name(index)).push_back('\0');
            }
            batch->facts.resize(end - m_taken);
            m_taken = end;
            std::lock_guard lock(m_mutex);
            m_batches.push_back(std::move(batch));
            if (m_helpers.size() < m_most) {
                try {
                    m_helpers.emplace_back([this] { help(); });
                } catch (const std::system_error &) {
                    m_most = 0; // the reading thread examines what is left
                }
            }
            m_ready.notify_one();
        }
    }

    // Once every name is taken: examines what no helper has, then waits for the helpers.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_allTaken = true;
            m_ready.notify_all();
        }
        help();
        m_helpers.clear(); // joins them
    }

    // The facts of the entry at `index` in the order the names were read; none when they
    // could not be read. Only after finish().
    const std::optional<FileFacts> &facts(std::size_t index) const
    {
        return m_batches[index / batchSize]->facts[index % batchSize];
    }

private:
    static constexpr std::size_t batchSize = 1024;

    struct Batch
    {
        std::string names; // each ended by a zero byte
        std::vector<std::uint32_t> starts;
        std::vector<std::optional<FileFacts>> facts;
    };

    void help()
    {
        while (true) {
            Batch *batch = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_examined < m_batches.size() || m_allTaken; });
                if (m_examined == m_batches.size())
                    return;
                batch = m_batches[m_examined++].get();
            }
            for (std::size_t index = 0; index < batch->starts.size(); ++index)
                batch->facts[index] =
                    fileFactsAt(m_folder->get(), batch->names.data() + batch->starts[index]);
        }
    }

    SharedFd m_folder;
    unsigned m_most;
    std::size_t m_taken = 0; // names taken into batches; the reading thread's
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::unique_ptr<Batch>> m_batches;
    std::size_t m_examined = 0; // batches a thread has begun to examine
    bool m_allTaken = false;
    std::vector<std::jthread> m_helpers;
};

struct Pieces;

// The results of a folder: one for a folder read whole, the first kept in place (most folders
// are read whole, and an ordered walk holds many folders at once), one per piece for a huge one.
class Results final
{
public:
    std::size_t size() const { return m_size; }
    void *&operator[](std::size_t index) { return index == 0 ? m_first : m_more[index - 1]; }
    void push_back(void *result)
    {
        if (m_size++ == 0)
            m_first = result;
        else
            m_more.push_back(result);
    }
    void *back() { return (*this)[m_size - 1]; }
    void clear()
    {
        m_first = nullptr;
        m_more.clear();
        m_size = 0;
    }

private:
    void *m_first = nullptr;
    std::vector<void *> m_more;
    std::size_t m_size = 0;
};

// One folder to read, then, once read, its results (one per piece) and the subfolders to enter,
// in the order of its entries.
struct Node
{
    explicit Node(const FolderWork &owner) : work(owner) {}
    ~Node()
    {
        for (std::size_t index = 0; index < results.size(); ++index)
            work.deleteResult(results[index]);
    }
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    const FolderWork &work;
    std::shared_ptr<Folder> folder;

    // Guarded by the walk's mutex.
    bool claimed = false; // a thread has begun to read it
    bool claimedByTaker = false;
    SharedFd parentDescriptor; // its parent's kept descriptor, when it was claimed
    OpenedAhead openedAhead;   // the folder itself, when it was opened while its parent was read
    std::list<std::shared_ptr<Node>>::iterator place; // in an ordered walk's folders to read
    bool listed = false;                              // place is valid

    // Written by the threads that read the folder, then published under the walk's mutex.
    bool done = false;
    Results results;
    std::vector<std::shared_ptr<Node>> children;
    SharedFd opened;       // its descriptor, until published
    bool endsWalk = false; // `examine` answered stop, or the token was seen, while reading it
    // Read by a worker, with subfolders: one of the folders ahead of the taker.
    bool countedAhead = false;
};

// A huge folder read in pieces: its names, its descriptor, and what each piece made.
struct Pieces
{
    Pieces(const FolderWork &owner, FolderNames &&folderNames)
        : work(owner), names(std::move(folderNames))
    {}
    ~Pieces()
    {
        for (void *result : results) {
            if (result != nullptr)
                work.deleteResult(result);
        }
    }
    Pieces(const Pieces &) = delete;
    Pieces &operator=(const Pieces &) = delete;

    const FolderWork &work;
    std::shared_ptr<Node> node;
    FolderNames names;
    // The entries' facts, examined while the names were read, and for each entry (in the order
    // of `names`) its place in the order the names were read.
    std::unique_ptr<Prefetch> prefetched;
    std::vector<std::uint32_t> readOrder;
    SharedFd folder;
    std::string folderText; // its path's text, ending with a slash
    std::size_t count = 0;
    // Guarded by the walk's mutex.
    std::size_t next = 0; // the first piece no thread has taken
    std::size_t left = 0; // pieces not read yet
    // Each written by the thread that reads its piece.
    std::vector<void *> results;
    std::vector<std::vector<std::shared_ptr<Node>>> children;
    std::vector<char> ended;
};

// What each reading thread keeps from folder to folder.
struct Reader
{
    std::shared_ptr<Folder> at;        // the folder its path names, the one read last
    std::vector<const Folder *> chain; // from the root down to `at`
    std::string text;                  // the text of at's path, ending with a slash
    SharedFd descriptor;               // of the folder read last, when it could be opened
    std::unique_ptr<FolderNames> names = std::make_unique<FolderNames>();
    std::vector<const Folder *> down; // scratch: folders from `at`'s way to the next one
    std::string scratch;
};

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
        auto rootFolder = std::make_shared<Folder>();
        rootFolder->segment = root.native();
        if (rootFolder->segment.empty() || rootFolder->segment.back() != '/')
            rootFolder->segment.push_back('/');
        rootFolder->pathLength = rootFolder->segment.size();
        rootFolder->device = static_cast<std::uint64_t>(status.st_dev);
        rootFolder->inode = static_cast<std::uint64_t>(status.st_ino);
        auto top = std::make_shared<Node>(m_work);
        top->folder = std::move(rootFolder);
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
    // worker has begun, and pieces of huge folders while it waits.
    bool takeInOrder(std::shared_ptr<Node> top)
    {
        Reader reader;
        std::vector<std::shared_ptr<Node>> pending{std::move(top)};
        {
            std::lock_guard lock(m_mutex);
            if (m_threads > 1)
                list(pending.front(), m_toRead.end());
        }
        while (!pending.empty()) {
            if (m_stop.stop_requested())
                return false;
            std::shared_ptr<Node> node = std::move(pending.back());
            pending.pop_back();
            {
                std::unique_lock lock(m_mutex);
                m_takerNext = node.get();
                while (!node->done && !m_failure) {
                    if (!node->claimed) {
                        claim(*node);
                        node->claimedByTaker = true;
                        lock.unlock();
                        const bool read = readFolder(node, reader);
                        lock.lock();
                        if (read)
                            publish(node, 0);
                        continue;
                    }
                    if (std::shared_ptr<Pieces> pieces = nextPieces()) {
                        lock.unlock();
                        readPieces(pieces, reader);
                        lock.lock();
                        continue;
                    }
                    m_taken.wait(lock);
                }
                if (m_failure)
                    return false;
                if (node->countedAhead) {
                    --m_ahead;
                    ++m_wakeEvents;
                    if (m_waiting > 0)
                        m_wake.notify_one();
                }
            }
            for (std::size_t index = 0; index < node->results.size(); ++index) {
                void *&result = node->results[index];
                if (!m_work.take(result))
                    return false;
                // A reader's list may still hold the folder for a while; its results go now.
                m_work.deleteResult(std::exchange(result, nullptr));
            }
            if (node->endsWalk)
                return false;
            node->results.clear();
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

    // A reader's loop: pieces of a huge folder first; then in an ordered walk the folder the
    // taker needs first, in a walk in any order its own newest folder, else the oldest of
    // another's.
    void work(std::size_t index)
    {
        Reader reader;
        std::unique_lock lock(m_mutex);
        while (!m_finished) {
            std::shared_ptr<Pieces> pieces = nextPieces();
            std::shared_ptr<Node> node;
            if (!pieces) {
                if (m_inOrder && m_ahead >= foldersAheadPerThread * m_threads) {
                    waitForWork(lock);
                    continue;
                }
                node = nextFolder(index);
                if (!node) {
                    if (!m_inOrder && m_busy == 0) {
                        finish();
                        break;
                    }
                    waitForWork(lock);
                    continue;
                }
                claim(*node);
            }
            ++m_busy;
            lock.unlock();
            bool read = false;
            try {
                if (pieces)
                    readPieces(pieces, reader);
                else
                    read = readFolder(node, reader);
            } catch (...) {
                lock.lock();
                --m_busy;
                fail();
                break;
            }
            lock.lock();
            --m_busy;
            if (read) {
                if (m_inOrder && !node->children.empty()) {
                    ++m_ahead;
                    node->countedAhead = true;
                }
                publish(node, index);
            }
        }
    }

    // With the mutex held; returns with it held. A reader looks out for new work for a moment
    // before it sleeps: in a chain of folders, the folder beside the next link comes every few
    // tens of microseconds, and waking a sleeping reader for each would cost the thread that
    // reads the chain a system call every time.
    void waitForWork(std::unique_lock<std::mutex> &lock)
    {
        const std::uint64_t seen = m_wakeEvents.load(std::memory_order_relaxed);
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + lookoutBeforeSleep;
        while (m_wakeEvents.load(std::memory_order_relaxed) == seen && !m_finished &&
               std::chrono::steady_clock::now() < until) {
        }
        lock.lock();
        // Every event that would wake a reader is counted under the mutex: one that came after
        // `seen` is seen here, one that comes later finds this reader waiting.
        if (m_wakeEvents.load(std::memory_order_relaxed) != seen || m_finished)
            return;
        ++m_waiting;
        m_wake.wait(lock);
        --m_waiting;
    }

    // With the mutex held: the first folder still to read in the reader's order, or none.
    std::shared_ptr<Node> nextFolder(std::size_t index)
    {
        std::shared_ptr<Node> node;
        if (m_inOrder) {
            // Folders being read stay in the list until they are read: at most a few. The one
            // the taker takes next is left to it: it reads that one itself when no reader is
            // ahead of it, without waiting for another thread.
            for (const std::shared_ptr<Node> &candidate : m_toRead) {
                if (!candidate->claimed && candidate.get() != m_takerNext) {
                    node = candidate;
                    break;
                }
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
        return node;
    }

    // With the mutex held: a huge folder with pieces no thread has taken yet, or none.
    std::shared_ptr<Pieces> nextPieces()
    {
        while (!m_pieces.empty() && m_pieces.front()->next == m_pieces.front()->count)
            m_pieces.pop_front();
        return m_pieces.empty() ? nullptr : m_pieces.front();
    }

    // With the mutex held: marks a folder as being read, and takes its parent's descriptor for
    // it to be opened from; the parent lets its descriptor go once its last subfolder is taken.
    void claim(Node &node)
    {
        node.claimed = true;
        if (!m_inOrder || node.listed)
            --m_queued;
        Folder *parent = node.folder->parent.get();
        if (parent != nullptr && parent->descriptor) {
            node.parentDescriptor = parent->descriptor;
            if (--parent->unopened == 0)
                parent->releaseDescriptor();
        }
    }

    // With the mutex held: puts a folder into an ordered walk's list of folders to read, before
    // `before`.
    void list(const std::shared_ptr<Node> &node, std::list<std::shared_ptr<Node>>::iterator before)
    {
        node->place = m_toRead.insert(before, node);
        node->listed = true;
        ++m_queued;
    }

    void unlist(Node &node)
    {
        if (!node.listed)
            return;
        node.listed = false;
        m_toRead.erase(node.place);
    }

    // With the mutex held, once a folder is read: keeps its descriptor for its subfolders while
    // there is room, hands its subfolders to the readers and its results on.
    void publish(const std::shared_ptr<Node> &node, std::size_t index)
    {
        node->done = true;
        Folder &folder = *node->folder;
        if (node->opened && !node->children.empty() && !m_finished && reserveKeptDescriptor()) {
            folder.descriptor = std::move(node->opened);
            folder.unopened = node->children.size();
        }
        node->opened.reset();
        if (m_inOrder) {
            // The taker takes a folder's first subfolder right after the folder: it stays the
            // taker's, so that a chain of folders is read by one thread.
            if (node.get() == m_takerNext && !node->children.empty())
                m_takerNext = node->children.front().get();
            // The subfolders take the folder's place in the order of the folders to read.
            if (m_threads > 1 && !m_finished && node->listed) {
                for (const auto &child : node->children)
                    list(child, node->place);
            }
            unlist(*node);
            if (!node->children.empty())
                wakeReaders();
            m_taken.notify_one();
            return;
        }
        if (!node->children.empty() && !m_finished) {
            auto &queue = m_queues[index];
            for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
                queue.push_back(*child);
            m_queued += node->children.size();
            wakeReaders();
        }
        node->children.clear();
        for (std::size_t piece = 0; piece < node->results.size(); ++piece) {
            if (m_finished)
                break;
            if (!m_work.take(node->results[piece])) {
                m_ended = true;
                finish();
            }
        }
        if (node->endsWalk && !m_finished) {
            m_ended = true;
            finish();
        }
    }

    // With the mutex held: wakes waiting readers, or starts new ones, while there is work for
    // more readers than are at work: one for every workPerReader folders or pieces to take.
    void wakeReaders()
    {
        ++m_wakeEvents;
        if (m_threads <= 1 || m_finished ||
            (m_inOrder && m_ahead >= foldersAheadPerThread * m_threads))
            return;
        std::size_t toTake = m_queued;
        for (const auto &pieces : m_pieces)
            toTake += pieces->count - pieces->next;
        // The caller of a walk in any order reads too; the taker of an ordered walk, which
        // reads only what no reader took, does not count.
        const std::size_t most = m_inOrder ? m_threads : m_threads - 1;
        const std::size_t wanted = std::min(most, (toTake + workPerReader - 1) / workPerReader);
        std::size_t atWork = m_workers.size() - std::min(m_waiting, m_workers.size());
        for (std::size_t woken = 0; woken < m_waiting && atWork < wanted; ++woken, ++atWork)
            m_wake.notify_one();
        // Readers start only when there is work for them, so that a small walk stays on the
        // caller's thread.
        while (atWork < wanted && m_workers.size() < most && reserveReader(m_threads)) {
            const std::size_t workerIndex = m_workers.size() + 1;
            try {
                m_workers.emplace_back([this, workerIndex] {
                    work(workerIndex);
                    releaseReader();
                });
            } catch (const std::system_error &) {
                // No thread to be had: the threads there are read the rest.
                releaseReader();
                break;
            }
            ++atWork;
        }
    }

    // Moves the reader's path to `folder`, sharing what the two paths share: returns how many
    // levels it climbed from the folder it named before; reader.down then holds the folders it
    // went down through, `folder` first.
    static std::size_t moveTo(Reader &reader, const std::shared_ptr<Folder> &folder)
    {
        reader.down.clear();
        const Folder *shared = folder.get();
        while (shared != nullptr &&
               !(shared->level < reader.chain.size() && reader.chain[shared->level] == shared)) {
            reader.down.push_back(shared);
            shared = shared->parent.get();
        }
        const std::size_t kept = shared == nullptr ? 0 : shared->level + 1;
        const std::size_t climbed = reader.chain.size() - kept;
        reader.chain.resize(kept);
        reader.text.resize(shared == nullptr ? 0 : shared->pathLength);
        for (auto step = reader.down.rbegin(); step != reader.down.rend(); ++step) {
            reader.chain.push_back(*step);
            reader.text.append((*step)->segment);
        }
        reader.at = folder;
        return climbed;
    }

    // Opens a folder: from its parent's kept descriptor; else from the folder this thread read
    // last when that is a few steps away; else from the nearest folder above it that keeps its
    // descriptor (the root at worst). Either way only the folder its parent saw (a folder
    // swapped meanwhile is skipped). Moves the reader's path to the folder.
    SharedFd openFolder(Node &node, Reader &reader)
    {
        const SharedFd last = std::move(reader.descriptor);
        const std::size_t climbed = moveTo(reader, node.folder);
        const Folder &folder = *node.folder;
        // Its facts came from this descriptor: it is the folder its parent saw.
        if (node.openedAhead) {
            node.parentDescriptor.reset();
            return std::make_shared<const UniqueFd>(node.openedAhead.take());
        }
        if (folder.parent == nullptr)
            return checked(UniqueFd(openat(m_rootFolder.get(), ".", folderOpenFlags)), folder);
        if (const SharedFd parent = std::move(node.parentDescriptor)) {
            reader.scratch.assign(folder.segment, 0, folder.segment.size() - 1);
            return checked(UniqueFd(openat(parent->get(), reader.scratch.c_str(), folderOpenFlags)),
                           folder);
        }
        if (last && climbed + reader.down.size() <= mostStepsFromLast) {
            reader.scratch.clear();
            for (std::size_t level = 0; level < climbed; ++level)
                reader.scratch.append("../");
            for (auto step = reader.down.rbegin(); step != reader.down.rend(); ++step)
                reader.scratch.append((*step)->segment);
            // The folder read last may have gone meanwhile: then the way from above is tried.
            if (reader.scratch.size() <= longestPathPiece) {
                if (SharedFd opened = checked(
                        UniqueFd(openat(last->get(), reader.scratch.c_str(), folderOpenFlags)),
                        folder))
                    return opened;
            }
        }
        return checked(openFromKept(folder, reader), folder);
    }

    // The opened folder when it is the one its parent saw; none otherwise.
    static SharedFd checked(UniqueFd opened, const Folder &folder)
    {
        if (!opened || !isSameFolder(opened.get(), folder.device, folder.inode))
            return nullptr;
        return std::make_shared<const UniqueFd>(std::move(opened));
    }

    // Opens a folder from the nearest folder above it that keeps its descriptor, or from the
    // root, by the names between them, in pieces short enough for openat.
    UniqueFd openFromKept(const Folder &folder, Reader &reader)
    {
        SharedFd from;
        std::vector<const Folder *> &names = reader.down;
        names.clear();
        {
            std::lock_guard lock(m_mutex);
            for (const Folder *above = &folder; above->parent != nullptr;
                 above = above->parent.get()) {
                names.push_back(above);
                if (above->parent->descriptor) {
                    from = above->parent->descriptor;
                    break;
                }
            }
        }
        UniqueFd opened;
        int base = from ? from->get() : m_rootFolder.get();
        for (auto step = names.rbegin(); step != names.rend();) {
            reader.scratch.clear();
            while (step != names.rend() &&
                   (reader.scratch.empty() ||
                    reader.scratch.size() + (*step)->segment.size() <= longestPathPiece)) {
                reader.scratch.append((*step)->segment);
                ++step;
            }
            opened.reset(openat(base, reader.scratch.c_str(), folderOpenFlags));
            if (!opened)
                return {};
            base = opened.get();
        }
        return opened;
    }

    // The folder of a subfolder met among the entries of `parent`.
    static std::shared_ptr<Folder> subfolder(const std::shared_ptr<Folder> &parent,
                                             std::string_view name, const FileFacts &facts,
                                             std::uint32_t tag)
    {
        auto child = std::make_shared<Folder>();
        child->parent = parent;
        child->segment.reserve(name.size() + 1);
        child->segment.append(name).push_back('/');
        child->pathLength = parent->pathLength + child->segment.size();
        child->level = parent->level + 1;
        child->device = facts.device;
        child->inode = facts.inode;
        child->tag = tag;
        return child;
    }

    // Examines the entries [begin, end) of an open folder whose path's text is `text` (ending
    // with a slash; it is used to name each entry and given back as it was), filling `result`
    // and `children`. False when the walk ends at one of them.
    bool examineEntries(const std::shared_ptr<Folder> &folder, int fd, const FolderNames &names,
                        std::size_t begin, std::size_t end, std::string &text, void *result,
                        std::vector<std::shared_ptr<Node>> &children,
                        const Pieces *prefetched = nullptr)
    {
        const WalkOptions &options = m_options.walk;
        const int depth = static_cast<int>(folder->level) + 1;
        const bool mayDescend = options.maxDepth < 0 || depth < options.maxDepth;
        const std::size_t folderLength = text.size();
        // The first subfolder is opened as it is met, its facts taken from the open folder: the
        // reader that takes it next (most often this one, in a chain of folders) neither opens
        // it nor checks that it is the folder seen here, one system call fewer per folder.
        bool opensAhead = prefetched == nullptr && mayDescend;
        for (std::size_t index = begin; index < end; ++index) {
            if (m_stop.stop_requested() || m_finished)
                return false;
            const std::string_view nameView = names.name(index);
            OpenedAhead openedAhead;
            std::optional<FileFacts> facts;
            if (prefetched != nullptr) {
                facts = prefetched->prefetched->facts(prefetched->readOrder[index]);
            } else {
                if (opensAhead && names.saysFolder(index)) {
                    opensAhead = false;
                    facts = OpenedAhead::open(fd, names.cName(index), openedAhead);
                }
                if (!facts)
                    facts = fileFactsAt(fd, names.cName(index));
            }
            if (!facts)
                continue;
            text.append(nameView);
            const WalkEntry entry(text, nameView, *facts, depth, folder->tag);
            const WalkAction action = m_work.examine(entry, result);
            text.resize(folderLength);
            if (action == WalkAction::stop) {
                children.clear();
                return false;
            }
            if (action == WalkAction::proceed && mayDescend && facts->isDirectory()) {
                auto child = std::make_shared<Node>(m_work);
                child->folder = subfolder(folder, nameView, *facts, entry.folderTagBelow());
                child->openedAhead = std::move(openedAhead);
                children.push_back(std::move(child));
            }
        }
        return true;
    }

    // Reads one folder and examines its entries, or, when it is huge, hands its entries out in
    // pieces and reads pieces of it until none is left to take. True when the folder is read;
    // false when other threads still read pieces of it (the last to end publishes it). Never
    // called twice for a node.
    bool readFolder(const std::shared_ptr<Node> &node, Reader &reader)
    {
        const WalkOptions &options = m_options.walk;
        const std::shared_ptr<Folder> &folder = node->folder;
        const int depth = static_cast<int>(folder->level) + 1;
        if (options.maxDepth >= 0 && depth > options.maxDepth) {
            node->results.push_back(m_work.newResult());
            return true;
        }
        reader.descriptor = openFolder(*node, reader);
        FolderNames &names = *reader.names;
        // A folder found huge while its names are read has their facts read meanwhile.
        std::unique_ptr<Prefetch> prefetch;
        const auto takeNames = [&] {
            if (!prefetch && m_threads > 1 && names.size() > 2 * entriesPerPiece)
                prefetch = std::make_unique<Prefetch>(reader.descriptor, m_threads - 1);
            if (prefetch)
                prefetch->take(names, false);
        };
        if (!reader.descriptor ||
            !names.read(reader.descriptor->get(), options.skipHidden, takeNames)) {
            node->results.push_back(m_work.newResult());
            return true;
        }
        if (prefetch) {
            prefetch->take(names, true);
            std::vector<std::uint32_t> order;
            if (options.sorted) {
                order = names.byteOrder();
                names.reorder(order);
            } else {
                order.resize(names.size());
                for (std::size_t index = 0; index < order.size(); ++index)
                    order[index] = static_cast<std::uint32_t>(index);
            }
            prefetch->finish();
            return readInPieces(node, reader, std::move(prefetch), std::move(order));
        }
        if (options.sorted)
            names.sort();
        node->results.push_back(m_work.newResult());
        node->endsWalk = !examineEntries(folder, reader.descriptor->get(), names, 0, names.size(),
                                         reader.text, node->results.back(), node->children);
        if (node->endsWalk)
            node->children.clear();
        node->opened = reader.descriptor;
        return true;
    }

    bool readInPieces(const std::shared_ptr<Node> &node, Reader &reader,
                      std::unique_ptr<Prefetch> prefetched, std::vector<std::uint32_t> readOrder)
    {
        auto pieces = std::make_shared<Pieces>(m_work, std::move(*reader.names));
        pieces->node = node;
        pieces->prefetched = std::move(prefetched);
        pieces->readOrder = std::move(readOrder);
        reader.names = std::make_unique<FolderNames>();
        pieces->folder = reader.descriptor;
        pieces->folderText = reader.text;
        const std::size_t entries = pieces->names.size();
        pieces->count = (entries + entriesPerPiece - 1) / entriesPerPiece;
        pieces->left = pieces->count;
        pieces->results.assign(pieces->count, nullptr);
        pieces->children.resize(pieces->count);
        pieces->ended.assign(pieces->count, 0);
        {
            std::lock_guard lock(m_mutex);
            m_pieces.push_back(pieces);
            wakeReaders();
        }
        readPieces(pieces, reader);
        return false;
    }

    // Reads pieces of a huge folder until every piece of it is taken; the thread that reads
    // its last piece publishes the folder.
    void readPieces(const std::shared_ptr<Pieces> &pieces, Reader &reader)
    {
        while (true) {
            std::size_t piece = 0;
            {
                std::lock_guard lock(m_mutex);
                if (pieces->next == pieces->count || m_finished)
                    return;
                piece = pieces->next++;
            }
            const std::size_t begin = piece * entriesPerPiece;
            const std::size_t end = std::min(begin + entriesPerPiece, pieces->names.size());
            pieces->results[piece] = m_work.newResult();
            reader.scratch = pieces->folderText;
            pieces->ended[piece] = !examineEntries(
                pieces->node->folder, pieces->folder->get(), pieces->names, begin, end,
                reader.scratch, pieces->results[piece], pieces->children[piece], pieces.get());
            std::lock_guard lock(m_mutex);
            if (--pieces->left == 0)
                finishPieces(*pieces);
        }
    }

    // With the mutex held, once every piece of a huge folder is read: its results and
    // subfolders in the order of its entries, up to the piece where the walk ended, and the
    // folder published.
    void finishPieces(Pieces &pieces)
    {
        const std::shared_ptr<Node> node = std::move(pieces.node);
        for (std::size_t piece = 0; piece < pieces.count; ++piece) {
            node->results.push_back(std::exchange(pieces.results[piece], nullptr));
            if (pieces.ended[piece]) {
                node->endsWalk = true;
                break;
            }
            for (auto &child : pieces.children[piece])
                node->children.push_back(std::move(child));
        }
        if (node->endsWalk)
            node->children.clear();
        node->opened = std::move(pieces.folder);
        if (m_inOrder && !node->claimedByTaker && !node->children.empty()) {
            ++m_ahead;
            node->countedAhead = true;
        }
        publish(node, 0);
    }

    // With the mutex held: keeps the first failure and ends the walk for every reader.
    void fail()
    {
        if (!m_failure)
            m_failure = std::current_exception();
        finish();
    }

    // With the mutex held: ends the walk for every reader.
    void finish()
    {
        m_finished = true;
        ++m_wakeEvents;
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
        m_pieces.clear();
        m_toRead.clear();
    }

    const ParallelWalkOptions &m_options;
    const FolderWork &m_work;
    const bool m_inOrder;
    const std::stop_token m_stop;
    const unsigned m_threads;

    UniqueFd m_rootFolder;

    std::mutex m_mutex;
    std::condition_variable m_wake;  // readers: folders to read, room ahead, or the end
    std::condition_variable m_taken; // the taker: a folder was read, or the end
    // The folders to read: of a walk in any order, in one list per reader ([0] the caller's);
    // of an ordered walk, in one list in the order a sequential walk reaches them, each folder
    // in it until it is read.
    std::vector<std::deque<std::shared_ptr<Node>>> m_queues;
    std::list<std::shared_ptr<Node>> m_toRead;
    std::deque<std::shared_ptr<Pieces>> m_pieces; // huge folders with pieces to take
    std::size_t m_queued = 0;                     // folders to read that no thread has taken
    std::size_t m_busy = 0;
    std::size_t m_waiting = 0; // readers waiting on m_wake
    // Events that may give a reader work (changed under the mutex, read without it too).
    std::atomic<std::uint64_t> m_wakeEvents = 0;
    std::size_t m_ahead = 0;
    const Node *m_takerNext = nullptr; // the folder an ordered walk's taker takes next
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
std::int64_t folderSizeOnDisk(const std::filesystem::path &folder, std::stop_token stop,
                              HardLinkRule rule)
{
    struct Sum
    {
        std::int64_t bytes = 0;
        HardLinkTally linked; // counted once each, when the walk is over
    };
    std::int64_t total = 0;
    HardLinkTally linked;
    walkInAnyOrder<Sum>(
        folder, ParallelWalkOptions{.walk = {.skipHidden = true}, .threads = 0},
        [](const WalkEntry &entry, Sum &sum) {
            if (isOneOfSeveralNames(entry.facts))
                sum.linked.add(entry.facts);
            else if (!entry.facts.isDirectory())
                sum.bytes += entry.facts.allocatedSize;
            return WalkAction::proceed;
        },
        [&](Sum &sum) {
            total += sum.bytes;
            if (!sum.linked.empty())
                linked.merge(sum.linked);
            return true;
        },
        std::move(stop));
    return total + linked.space(rule);
}

} // namespace SorrelPlatform
