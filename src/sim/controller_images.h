#pragma once
// The synthetic controller code shipped in data/controller/: firmware images, patch
// blocks and the controller-side routines of the FF 40 family. Real controllers need
// the maker's own files; these only carry a tag the simulator recognises (see
// routine_tags.h) followed by filler bytes, in the sizes the station works with.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velmira::sim {

struct ControllerImage {
    const char* file;  // name in data/controller/
    uint32_t size;     // bytes
    const char* tag;   // first 8 bytes, or nullptr for patch blocks (filler only)
    const char* use;   // one line for the README and `sim images`
};

// Every shipped file, in README order.
std::span<const ControllerImage> ControllerImages();
const ControllerImage* FindControllerImage(const std::string& file);

// The bytes of a shipped file: the tag, for firmware images the header text at byte 16,
// then deterministic pseudo-random filler.
std::vector<uint8_t> SyntheticImage(const ControllerImage& image);

// Writes every file into dir (created when missing). False with a reason on failure.
bool WriteSyntheticImages(const std::filesystem::path& dir, std::string* error);

} // namespace velmira::sim
