#include "results/report_file.h"

#include <cctype>

#include "platform/atomic_file.h"
#include "platform/log_format.h"

namespace velmira {

std::string ReportDialogTitle(int slot) { return StrPrintf(" Slot-%d: Test Result ... ...", slot + 1); }

std::string ProposedReportName(std::time_t now, int slot)
{
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &local);
    return StrPrintf("%s-%d.txt", stamp, slot);
}

std::string NormaliseReportPath(const std::string& chosen)
{
    // Only the file name is upper-cased: the folders above it are kept as chosen, so
    // the path still leads to them on a file system that tells case apart.
    const std::size_t cut = chosen.find_last_of('/');
    const std::size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
    std::string path = chosen;
    for (std::size_t i = nameStart; i < path.size(); ++i)
        path[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
    if (path.find(".TXT", nameStart) == std::string::npos)
        path = StrPrintf("%s.TXT", path.c_str());
    return path;
}

bool SaveReport(const std::string& path, const std::string& text)
{
    // A full disk or a crash midway leaves the old report (or none), never half of one.
    return ReplaceFileAtomically(path, text);
}

} // namespace velmira
