/*
 * Resolves the names of the station's files against the real entries of the working folder, so
 * that a file spelled in another case is still found where the file system tells case apart.
 */
#include "config/station_paths.h"

#include "platform/ascii_text.h"
#include "platform/ini_profile.h"

namespace velmira {

std::filesystem::path FindFileNoCase(const std::filesystem::path& folder, const std::string& name)
{
    std::filesystem::path exact = folder / name;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec))
        return exact;
    std::filesystem::path found;
    // The lowest name in byte order wins, so the result does not hang on the listing order:
    // "Mp.ini" beats "mp.ini". A folder that cannot be listed ends the loop.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (EqualsNoCase(candidate, name) && (found.empty() || candidate < found.filename().string()))
            found = it->path();
    }
    return found.empty() ? exact : found;
}

StationPaths BuildStationPaths(const std::filesystem::path& workDir, const IniDocument* station)
{
    StationPaths paths;
    std::string dir = workDir.string();
    // "/work//" becomes "/work"; the size test keeps "/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    paths.WorkDir = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
    paths.StationFile = FindFileNoCase(paths.WorkDir, "MP.INI");
    paths.FlashListPath = FindFileNoCase(paths.WorkDir, "FlashList.INI");
    paths.FlashStatsPath = FindFileNoCase(paths.WorkDir, "FlashStatic.BIN");
    const std::string language = station ? station->GetString("LANGUAGE", "FILE", "", 200) : std::string();
    if (!language.empty())
        paths.LanguageFile = FindFileNoCase(paths.WorkDir, language);
    return paths;
}

} // namespace velmira
