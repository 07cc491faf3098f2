#pragma once
// Pairwise objects opened and not yet closed, in the order they were opened.
// The latest open pair of a tag is found in constant time, so a text with
// many pairs left open is read and written in linear time: a closed pair is
// only marked, never erased from the middle.
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kx {

template <class T>
class TOpenPairs {
public:
    void Clear() {
        items_.clear();
        byTag_.clear();
    }
    void Push(int tag, T value) {
        byTag_[tag].push_back(items_.size());
        items_.push_back({tag, true, std::move(value)});
    }
    // Closes the latest open pair of the tag and gives its value; nothing
    // when none of the tag is open.
    std::optional<T> Close(int tag) {
        const auto it = byTag_.find(tag);
        if (it == byTag_.end() || it->second.empty()) return std::nullopt;
        const std::size_t i = it->second.back();
        it->second.pop_back();
        if (it->second.empty()) byTag_.erase(it);
        items_[i].open = false;
        return std::optional<T>(items_[i].value);
    }
    // A mark to close from later (CloseFrom).
    std::size_t Mark() const { return items_.size(); }
    // Calls f(tag, value) for the pairs opened since the mark and still
    // open, oldest first, and forgets them.
    template <class F>
    void CloseFrom(std::size_t mark, F&& f) {
        for (std::size_t i = mark; i < items_.size(); ++i)
            if (items_[i].open) f(items_[i].tag, items_[i].value);
        while (items_.size() > mark) {
            const Entry& e = items_.back();
            if (e.open) {
                auto& list = byTag_[e.tag];
                list.pop_back();
                if (list.empty()) byTag_.erase(e.tag);
            }
            items_.pop_back();
        }
    }

private:
    struct Entry {
        int tag;
        bool open;
        T value;
    };
    std::vector<Entry> items_;
    std::unordered_map<int, std::vector<std::size_t>> byTag_;
};

}  // namespace kx
