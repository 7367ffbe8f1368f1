#pragma once
// Disk models as INI text (data/sim/*.ini, and the model record inside a disk file).
//
// [Model]  Name, FirmwareByte, Vendor, Product, Revision, ProductTag, CECount, ChipID
//          (five hexadecimal bytes), NewID, ExtCode, Abl, IdSignature (two hexadecimal
//          bytes), LogicalSectors, ResetDelayMs, Seed, Grade (normal, downgrade)
// [Errors] Spread, WeakPages (none, odd, even, upper, outside-im, past-quarter,
//          past-eighth), WeakExtra, WeakFailPermille, WeakBlockPermille, WeakBlockExtra, WearPer1000,
//          InitialWear, UnreadablePpm, EccLimit, PatternPermille
// [SortingBoard] Table (none, plain, scrambled), Dip, Result
// [Faults] FactoryBadPermille, EraseFailPermille, EraseFailAfter, ProgramFailPpm,
//          ProgramFailAfter, ReadGarbagePpm, ReadGarbageAfter, BitFlipPpm,
//          FailCommand (kind:permille pairs, kinds as CommandKind() in hex, e.g.
//          "FF0A00:20, 280000:5"), VanishAtCommand, SlowFactor (a decimal number),
//          SilentBadBlocks (global block numbers, comma-separated)
// [Time]   PageReadUs, PageProgramUs, BlockEraseUs, UsbReadKBps, UsbWriteKBps, CommandUs
// [Disturb] Layout (none, even, odd, slc, im or a mask, see program_disturb.h)
// A missing key keeps the default model's value. Numbers are decimal or 0x-prefixed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_model.h"

namespace velmira::sim {

// Nothing, with a reason, when the file cannot be read or a value is not valid.
std::optional<SimDiskModel> LoadModelFile(const std::filesystem::path& file, std::string* error);
// The same from text; `origin` names it in the reason.
std::optional<SimDiskModel> ParseModelText(std::string_view text, const std::string& origin, std::string* error);

// Every field of a model as INI text that ParseModelText reads back to the same model.
std::string ModelToText(const SimDiskModel& model);

// The model files of a folder (*.ini), in name order.
std::vector<std::filesystem::path> ModelFilesIn(const std::filesystem::path& folder);

// A shipped model by name from a folder of model files (name = file stem).
std::optional<SimDiskModel> FindModel(const std::filesystem::path& folder, const std::string& name, std::string* error);

} // namespace velmira::sim
