#pragma once
// Whole-file replacement that a crash can never leave half done: the new bytes go to a
// temporary file beside the target, are flushed to the disk, and then take the target's
// name in one rename. A reader sees either the old file or the new one. A writer that
// dies half way leaves its temporary file behind; RemoveStaleTemporaryFiles clears those.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmira {

// Replaces (or creates) `target` with `bytes`. An existing file keeps its permission bits;
// a new one is readable by its owner only, since station files may hold passwords.
// False with a reason in `error` when anything fails; the target is then untouched.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error = nullptr);

// Removes the temporary files that writers which ended before their rename left in
// `folder` (a live writer holds a lock on its own, which is kept). Returns what it removed.
std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder);

// No size limit for ReadWholeFile.
inline constexpr std::uintmax_t kAnySize = static_cast<std::uintmax_t>(-1);

// The whole content of a regular file as bytes, or nothing, with the reason in `error`,
// when it cannot be opened or read, is not a regular file (a folder, a FIFO or a device,
// which could block the reader for ever) or holds more than `maxBytes` bytes.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* error = nullptr,
                                         std::uintmax_t maxBytes = kAnySize);

// The same refusals without reading: true when `path` is a regular file of at most
// `maxBytes` bytes (the file is looked at, never opened, so nothing can block).
bool CheckReadableFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string* error = nullptr);

} // namespace velmira
