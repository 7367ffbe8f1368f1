#pragma once
// The paths of the station's files in its working folder. On a file system that tells
// case apart, an existing file is found whatever the case of its name (MP.INI, mp.ini,
// FlashList.ini, FlashList.INI, ...); a missing one gets the station's own spelling.

#include <filesystem>

namespace velmira {

class IniDocument;

struct StationPaths {
    std::filesystem::path WorkDir;
    std::filesystem::path StationFile;     // MP.INI
    std::filesystem::path FlashListPath;   // FlashList.INI
    std::filesystem::path FlashStatsPath;  // FlashStatic.BIN
    std::filesystem::path LanguageFile;    // empty when section LANGUAGE names none
};

// The file `name` in `folder`, matched without regard to case when no file has that
// exact name; the exact name when none matches.
std::filesystem::path FindFileNoCase(const std::filesystem::path& folder, const std::string& name);

// Forms the paths for `workDir` (a trailing separator dropped, the root kept) and takes the
// language file name (key FILE of section LANGUAGE, up to 199 characters) from `station`,
// the station file as already read; without it LanguageFile stays empty. No file is read.
StationPaths BuildStationPaths(const std::filesystem::path& workDir, const IniDocument* station = nullptr);

} // namespace velmira
