#pragma once
// Where a drive object writes its log text: the slot's log in the station, a plain
// string for the slot information dialog and the command line, a recorder in tests.

#include <string>
#include <string_view>

namespace velmira {

class DriveLog {
public:
    virtual ~DriveLog() = default;
    virtual void Append(std::string_view text) = 0;
};

// A log kept in one string (8-bit text, "\r\n" line ends as written).
class StringLog final : public DriveLog {
public:
    void Append(std::string_view text) override { text_.append(text); }
    const std::string& Text() const { return text_; }
    void Clear() { text_.clear(); }

private:
    std::string text_;
};

} // namespace velmira
