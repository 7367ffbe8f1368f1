#pragma once
// The Test Result dialog's report-file rules, apart from any dialog.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace velmira {

// The dialog's title for a slot (0-based): " Slot-%d: Test Result ... ..." with slot + 1.
std::string ReportDialogTitle(int slot);

// The proposed file name: local time "%y%m%d%H%M%S", a hyphen, the 0-based slot, ".txt".
std::string ProposedReportName(std::time_t now, int slot);

// The chosen file name in upper case, with ".TXT" appended when it holds no ".TXT".
std::string NormaliseReportPath(const std::string& chosen);

// Writes the text byte for byte (its CR LF line ends as they are), replacing an
// existing file in one step. False when the file cannot be written (the old file, if
// any, is then left as it was); the caller stays silent.
bool SaveReport(const std::string& path, const std::string& text);

// Saves a finished job's report in `folder` under the proposed name as the dialog saves
// it ("261218090507-0.TXT"), never over another file: while a name is taken, "_2",
// "_3", ... go before ".TXT". The name is claimed before it is written, so reports saved
// at the same second, by this process or another, all survive. The path written, or
// nothing with the reason in `error`.
std::optional<std::filesystem::path> SaveNewReport(const std::filesystem::path& folder, std::time_t now, int slot,
                                                   const std::string& text, std::string* error = nullptr);

} // namespace velmira
