#include "platform/foundation/QueuedFileWriter.h"

#include <utility>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

QueuedFileWriter::QueuedFileWriter(Write write) : write_(std::move(write)), queue_(DispatchQueue::makeSerial()) {}

QueuedFileWriter::~QueuedFileWriter() {
    flush();
    // The writes still queued find nothing left to do; the worker is joined.
    queue_->shutDown();
}

void QueuedFileWriter::submit(std::string contents) {
    {
        std::lock_guard lock(mutex_);
        newest_ = std::move(contents);
        ++submitted_;
    }
    // Every submission queues a write; the ones that come after the newest has been written do nothing.
    queue_->async([this] { writeNewest(false); });
    // Once the worker is shut down it drops what it is handed: the write happens here.
    if (queue_->isShutDown()) writeNewest(false);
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
