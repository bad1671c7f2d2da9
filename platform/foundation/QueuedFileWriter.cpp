#include "platform/foundation/QueuedFileWriter.h"

#include <utility>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

QueuedFileWriter::QueuedFileWriter(Write write) : write_(std::move(write)), queue_(DispatchQueue::makeSerial()) {}

QueuedFileWriter::~QueuedFileWriter() { endWorker(); }

void QueuedFileWriter::endWorker() {
    flush();
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        queue.swap(queue_);
    }
    // The writes still queued find nothing left to do; the worker is joined, and the queue goes with it.
    if (queue) queue->shutDown();
}

void QueuedFileWriter::submit(std::string contents) {
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        newest_ = std::move(contents);
        ++submitted_;
        queue = queue_;
    }
    // Every submission queues a write; the ones that come after the newest has been written do nothing.
    if (queue) queue->async([this] { writeNewest(false); });
    // Once the worker is shut down or ended it takes nothing more: the write happens here.
    if (!queue || queue->isShutDown()) writeNewest(false);
}

bool QueuedFileWriter::flush() {
    for (;;) {
        if (!writeNewest(true)) return false;
        std::lock_guard lock(mutex_);
        if (tried_ == submitted_) return true;
    }
}

bool QueuedFileWriter::writeNewest(bool retry) {
    std::lock_guard writing(writing_);
    std::string contents;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        if (tried_ == submitted_ && (!triedFailed_ || !retry)) return !triedFailed_;
        contents = newest_;
        number = submitted_;
    }
    const bool written = write_(contents);
    std::lock_guard lock(mutex_);
    tried_ = number;
    triedFailed_ = !written;
    // Kept only while it may have to be written again.
    if (written && tried_ == submitted_) std::string().swap(newest_);
    return written;
}

}  // namespace platform
