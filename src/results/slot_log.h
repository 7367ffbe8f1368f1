#pragma once
// One slot's log text: 8-bit text with CR LF line ends that grows while a job runs.
// The job thread appends; the window thread empties it and views read copies.

#include <mutex>
#include <string>

namespace velmira {

class SlotLog {
public:
    void Append(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        text_ += text;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        text_.clear();
    }
    std::string Text() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    bool Empty() const
    {
        std::lock_guard lock(mutex_);
        return text_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

} // namespace velmira
