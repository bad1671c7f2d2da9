#pragma once
// What a stand-in took (requests, batches, faults), in order of arrival. A test keeps everything; a stand-in
// that runs for hours (the demo broadcaster's) keeps only the newest entries, so its memory stays flat. Every
// entry is numbered in order of arrival from 0, kept or not, so that a reader that looks now and then asks for
// what came after the last entry it read and learns how many it missed. Not locked: the stand-in's own mutex
// guards it.

#include <cstddef>
#include <deque>
#include <limits>
#include <vector>

namespace testing_support {

template <class T>
class RecentLog {
public:
    static constexpr std::size_t kEverything = std::numeric_limits<std::size_t>::max();

    // What arrived from a number on: the entries still kept, how many of those numbers were dropped before they
    // were read, and the number of the next entry to come.
    struct Since {
        std::vector<T> entries;
        std::size_t missed = 0;
        std::size_t next = 0;
    };

    // From now on at most `count` entries (at least one) are kept, the oldest dropped first.
    void keepAtMost(std::size_t count) {
        limit_ = count == 0 ? 1 : count;
        trim();
    }

    void add(T entry) {
        entries_.push_back(std::move(entry));
        trim();
    }

    // The entries kept, oldest first.
    std::vector<T> kept() const { return {entries_.begin(), entries_.end()}; }
    const std::deque<T>& keptEntries() const { return entries_; }

    // Every entry that ever arrived, kept or dropped.
    std::size_t total() const { return dropped_ + entries_.size(); }

    Since since(std::size_t from) const {
        Since result;
        result.next = total();
        if (from >= result.next) return result;
        if (from < dropped_) {
            result.missed = dropped_ - from;
            from = dropped_;
        }
        result.entries.assign(entries_.begin() + static_cast<std::ptrdiff_t>(from - dropped_), entries_.end());
        return result;
    }

private:
    void trim() {
        while (entries_.size() > limit_) {
            entries_.pop_front();
            ++dropped_;
        }
    }

    std::deque<T> entries_;
    std::size_t dropped_ = 0;
    std::size_t limit_ = kEverything;
};

}  // namespace testing_support
