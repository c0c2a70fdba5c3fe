// A bounded in-memory store of rendered labels and printed jobs.
//
// The page's server never writes a file: every picture it hands out lives here, in memory, under
// a number. The store keeps at most a given number of entries and of bytes; when a new entry does
// not fit, the oldest ones are dropped first, so a printer that runs for days keeps only its
// recent jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace krompreview::web {

template <class T>
class BoundedStore {
public:
    using Entry = std::pair<std::uint64_t, std::shared_ptr<const T>>;

    BoundedStore(std::size_t max_entries, std::size_t max_bytes)
        : max_entries_(max_entries), max_bytes_(max_bytes) {}

    // Stores the item and returns its number (1, 2, ...), or 0 when the item alone is larger
    // than the store: nothing is dropped for it then.
    std::uint64_t add(std::shared_ptr<const T> item, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        if (bytes > max_bytes_ || max_entries_ == 0) return 0;
        while (!entries_.empty() && (entries_.size() >= max_entries_ || bytes_ + bytes > max_bytes_)) {
            bytes_ -= entries_.front().bytes;
            entries_.pop_front();
        }
        const std::uint64_t id = ++last_id_;
        entries_.push_back({id, bytes, std::move(item)});
        bytes_ += bytes;
        return id;
    }

    std::shared_ptr<const T> get(std::uint64_t id) const {
        std::lock_guard lock(mutex_);
        // Entries are in the order of their numbers: a binary search finds one.
        std::size_t lo = 0, hi = entries_.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (entries_[mid].id < id) lo = mid + 1; else hi = mid;
        }
        if (lo < entries_.size() && entries_[lo].id == id) return entries_[lo].item;
        return nullptr;
    }

    // The entries numbered above `after`, oldest first.
    std::vector<Entry> since(std::uint64_t after) const {
        std::lock_guard lock(mutex_);
        std::vector<Entry> out;
        for (const auto& e : entries_)
            if (e.id > after) out.emplace_back(e.id, e.item);
        return out;
    }

    std::uint64_t last_id() const {
        std::lock_guard lock(mutex_);
        return entries_.empty() ? 0 : entries_.back().id;
    }

private:
    struct Slot {
        std::uint64_t id;
        std::size_t bytes;
        std::shared_ptr<const T> item;
    };
    const std::size_t max_entries_, max_bytes_;
    mutable std::mutex mutex_;
    std::deque<Slot> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t last_id_ = 0;
};

}  // namespace krompreview::web
