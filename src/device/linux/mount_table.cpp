/*
 * Turns the text of the kernel's mount and swap tables into records and answers path questions
 * about them. Lines and Fields cut the text into views, Number and ParseDevNumber check the
 * numeric fields, and DecodeOctalEscapes restores paths after the splitting. That order matters: a
 * decoded blank would otherwise split a path in two. MountsToRelease and IsSystemMountPoint then
 * work on the results without reading anything themselves.
 */
#include "device/linux/mount_table.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace velmira::linuxdev {

namespace {

// Runs of blanks and tabs count as one separator, so no field is empty. The views point into
// `line`, whose text must outlive them.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; a closing newline adds no
        // empty line after it.
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The whole text must be the number: "33x", an empty text and a value too large for T all give
// false. `out` may already be changed then, as "33x" stores 33 before the check fails.
template <typename T>
bool Number(std::string_view text, T& out)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

bool ParseDevNumber(std::string_view text, DevNumber& out)
{
    // A sysfs "dev" file ends in a newline, which would make the minor number fail the whole-text
    // check.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.remove_suffix(1);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    // Filled in a local first, so `out` keeps its value when either half is bad.
    DevNumber number;
    if (!Number(text.substr(0, colon), number.major) || !Number(text.substr(colon + 1), number.minor))
        return false;
    out = number;
    return true;
}

std::string DecodeOctalEscapes(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The backslash and three digits must fit in what is left. In "a\040b" i is 1 and 1 + 4 <=
        // 6, so "040" is read as 32, a blank; i moves on by 3 and the loop's own step reaches "b".
        if (text[i] == '\\' && i + 4 <= text.size()) {
            const std::string_view digits = text.substr(i + 1, 3);
            unsigned value = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
            // All three characters must be octal digits and fit one byte: "\400" would be 256, so
            // it is copied as it stands, as is a lone backslash.
            if (error == std::errc() && end == digits.data() + 3 && value < 256) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> mounts;
    for (std::string_view line : Lines(text)) {
        const auto fields = Fields(line);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The number of optional fields varies, so the "-" is searched for. In "36 25 8:33 /
        // /media/op/DISK rw shared:1 - ext4 /dev/sdc1 rw" it is at index 7; without "shared:1" it
        // would be at 6, the lowest allowed. These checks make fields[0] to fields[4], dash[1] and
        // dash[2] valid below.
        if (fields.size() < 7 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3)
            continue;
        MountEntry entry;
        if (!Number(fields[0], entry.id) || !Number(fields[1], entry.parentId) ||
            !ParseDevNumber(fields[2], entry.device))
            continue;
        entry.root = DecodeOctalEscapes(fields[3]);
        entry.mountPoint = DecodeOctalEscapes(fields[4]);
        entry.fsType = DecodeOctalEscapes(dash[1]);
        entry.source = DecodeOctalEscapes(dash[2]);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<std::string> ParseSwapDevices(std::string_view text)
{
    std::vector<std::string> devices;
    for (std::string_view line : Lines(text)) {
        const auto fields = Fields(line);
        if (fields.empty() || fields[0] == "Filename")
            continue;
        devices.push_back(DecodeOctalEscapes(fields[0]));
    }
    return devices;
}

bool PathIsUnder(std::string_view path, std::string_view mountPoint)
{
    // The general rule cannot serve the root: it would want a slash at index 1, where "/home" has
    // an "h".
    if (mountPoint == "/")
        return !path.empty() && path.front() == '/';
    if (path.size() < mountPoint.size() || path.substr(0, mountPoint.size()) != mountPoint)
        return false;
    // The next character must be a slash, so "/media/op/DISK2" is not below "/media/op/DISK".
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

bool IsSystemMountPoint(std::string_view mountPoint)
{
    // Exact names do not cover what lies below them: "/home" is the system's, "/home/op/usb" is
    // not. "/" must stay out of the trees, or every absolute path would count as the system's.
    static constexpr std::string_view kExact[] = {"/", "/usr", "/var", "/home", "/opt", "/srv", "/etc", "/root", "/tmp"};
    static constexpr std::string_view kTrees[] = {"/boot", "/efi", "/usr", "/var"};
    if (std::find(std::begin(kExact), std::end(kExact), mountPoint) != std::end(kExact))
        return true;
    return std::any_of(std::begin(kTrees), std::end(kTrees),
                       [&](std::string_view tree) { return PathIsUnder(mountPoint, tree); });
}

std::vector<MountEntry> MountsToRelease(const std::vector<MountEntry>& mounts, const std::vector<DevNumber>& devices)
{
    std::vector<MountEntry> mine;
    // Matched by device number, not by source name, so a second mount of the same unit elsewhere
    // is found too.
    for (const MountEntry& m : mounts)
        if (std::find(devices.begin(), devices.end(), m.device) != devices.end())
            mine.push_back(m);
    // The table lists a mount after the one it sits on: the reverse order lets go of
    // the upper ones first.
    std::reverse(mine.begin(), mine.end());
    return mine;
}

} // namespace velmira::linuxdev
