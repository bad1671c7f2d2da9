#pragma once
// Keeps one file up to date with state held in memory, without making the caller wait for the disk.
//
// The owner hands over the file's whole new contents after each change (submit); a serial worker of its own
// writes them. Contents handed over while an earlier write is on its way replace one another: only the newest
// is written, so a burst of changes costs one or two writes. The owner's reads never touch the file, so they see
// every change at once.
//
// flush() writes on the calling thread what the worker has not written yet (and tries a failed write again), and
// returns once the file holds the newest contents. The destructor flushes, and so does a submission once the
// worker is shut down (DispatchQueue::shutDownAll at the program's end drains the worker's writes first) or ended.
// Under simulation the worker's writes run when the test drains the queues.
//
// Safe from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class DispatchQueue;

class QueuedFileWriter {
public:
    // Writes `contents` to the file (atomically, Files::writeFileAtomically) and says whether it worked;
    // it reports its own failures. Called on the worker or by flush(), one call at a time.
    using Write = std::function<bool(const std::string& contents)>;

    explicit QueuedFileWriter(Write write);
    ~QueuedFileWriter();
    QueuedFileWriter(const QueuedFileWriter&) = delete;
    QueuedFileWriter& operator=(const QueuedFileWriter&) = delete;

    // The file's newest contents. Submissions from several threads are written in the order they are made.
    void submit(std::string contents);
    // True when the file holds the newest contents (also when nothing was ever submitted).
    bool flush();
    // Flushes and ends the worker: from then on each submission is written on the calling thread. For an owner
    // that stays alive unused once replaced, so that its worker does not.
    void endWorker();

private:
    // Writes the newest contents when they have not been tried yet, or also after a failure when `retry`.
    bool writeNewest(bool retry);

    const Write write_;
    // Guarded by mutex_; none once the worker has ended.
    std::shared_ptr<DispatchQueue> queue_;
    // Held while a write runs: writes never overlap and a flush waits for the worker's write.
    std::mutex writing_;
    std::mutex mutex_;
    // The newest contents and how many submissions there were; which of them was tried last and whether the
    // file holds it.
    std::string newest_;
    std::uint64_t submitted_ = 0;
    std::uint64_t tried_ = 0;
    bool triedFailed_ = false;
};

}  // namespace platform
