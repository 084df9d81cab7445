#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace glasspane::image {

// Objects kept warm between uses (their memory already grown) instead of
// freed and made again, at most a bound of them. Not locked: its owner's
// lock guards it.
template <class T>
class KeptList {
public:
    // Keeps item while fewer than bound are kept. What is not kept (over
    // the bound, or no memory to keep it) is handed back, for its owner to
    // free once its lock is let go.
    [[nodiscard]] std::unique_ptr<T> Keep(std::unique_ptr<T> item, size_t bound) noexcept {
        if (!item || items_.size() >= bound) return item;
        try {
            items_.push_back(std::move(item));
        } catch (...) {
            // A failed push_back leaves item as it was.
        }
        return item;
    }
    // A kept one, or nullptr.
    std::unique_ptr<T> Take() noexcept {
        if (items_.empty()) return nullptr;
        std::unique_ptr<T> item = std::move(items_.back());
        items_.pop_back();
        return item;
    }
    void Trim(size_t bound) noexcept {
        while (items_.size() > bound) items_.pop_back();
    }
    size_t Size() const noexcept { return items_.size(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

} // namespace glasspane::image
