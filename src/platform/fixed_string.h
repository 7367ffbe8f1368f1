#pragma once
// A zero-terminated 8-bit text of a fixed capacity (capacity counts the terminating zero),
// the form of the station's record fields that also go into on-flash images. Assigning a
// longer text keeps its first Capacity-1 characters.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace velmira {

template <std::size_t Capacity>
class FixedString {
    static_assert(Capacity >= 1);

public:
    static constexpr std::size_t kCapacity = Capacity;
    static constexpr std::size_t kMaxLength = Capacity - 1;

    FixedString() = default;
    FixedString(std::string_view text) { assign(text); }  // NOLINT: implicit like a char array
    FixedString(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
    FixedString(const std::string& text) { assign(text); }

    FixedString& operator=(std::string_view text) { return assign(text); }
    FixedString& operator=(const char* text) { return assign(text ? std::string_view(text) : std::string_view()); }
    FixedString& operator=(const std::string& text) { return assign(text); }

    FixedString& assign(std::string_view text)
    {
        std::size_t n = std::min(text.size(), kMaxLength);
        std::memmove(chars_.data(), text.data(), n);
        std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(n), chars_.end(), '\0');
        return *this;
    }
    void clear() { chars_.fill('\0'); }

    const char* c_str() const { return chars_.data(); }
    std::size_t size() const { return std::strlen(chars_.data()); }
    bool empty() const { return chars_[0] == '\0'; }
    std::string_view view() const { return std::string_view(chars_.data(), size()); }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT
    operator std::string() const { return str(); }       // NOLINT

    // All Capacity bytes, terminator and zero fill included (the on-flash form).
    const std::array<char, Capacity>& bytes() const { return chars_; }

    friend bool operator==(const FixedString& a, const FixedString& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const FixedString& a, const char* b) { return a.view() == std::string_view(b); }
    friend bool operator==(const FixedString& a, const std::string& b) { return a.view() == b; }

private:
    std::array<char, Capacity> chars_{};
};

} // namespace velmira
