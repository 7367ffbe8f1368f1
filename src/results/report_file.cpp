#include "results/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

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

namespace {
constexpr int kMostCopiesOfOneName = 10000;
}

std::optional<std::filesystem::path> SaveNewReport(const std::filesystem::path& folder, std::time_t now, int slot,
                                                   const std::string& text, std::string* error)
{
    const std::string name = NormaliseReportPath(ProposedReportName(now, slot));
    const std::string stem = name.substr(0, name.size() - 4);  // without ".TXT"
    for (int copy = 1; copy < kMostCopiesOfOneName; ++copy) {
        const std::filesystem::path path =
            folder / (copy == 1 ? name : StrPrintf("%s_%d.TXT", stem.c_str(), copy));
        // Creating the file only when it does not exist claims the name; the text then
        // replaces the empty claimed file in one step.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (error)
                *error = path.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        ::close(fd);
        if (!ReplaceFileAtomically(path, text, error)) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return std::nullopt;
        }
        return path;
    }
    if (error)
        *error = (folder / name).string() + ": every variant of the name is taken";
    return std::nullopt;
}

} // namespace velmira
