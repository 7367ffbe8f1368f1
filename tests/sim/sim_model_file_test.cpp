// Disk model files: the shipped ones load, bad ones are refused with a reason.

#include <gtest/gtest.h>

#include "sim/sim_disk.h"
#include "sim/sim_model_file.h"
#include "support/temp_dir.h"

namespace velmira::sim {
namespace {

TEST(SimModelFile, ReadsEveryKey)
{
    // The text mixes what the parser must accept: CRLF line ends, a comment ahead of the section,
    // hexadecimal and decimal numbers, and ID bytes in either case.
    velmira::test::TempDir dir;
    const auto file = dir.Write("m.ini", "; comment\r\n[Model]\r\nName=x\r\nFirmwareByte=0xA7\r\nCECount=4\r\n"
                                         "ChipID=98 d5 94 BA 54\r\nNewID=1\r\nResetDelayMs=250\r\nSeed=77\r\n"
                                         "Vendor=ACME\r\n");
    std::string error;
    auto m = LoadModelFile(file, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->name, "x");
    EXPECT_EQ(m->firmwareByte, 0xA7);
    EXPECT_EQ(m->ceCount, 4);
    EXPECT_EQ(m->chipId, (ChipId{0x98, 0xD5, 0x94, 0xBA, 0x54}));
    EXPECT_TRUE(m->newId);
    EXPECT_EQ(m->resetDelayMs, 250u);
    EXPECT_EQ(m->seed, 77u);
    EXPECT_EQ(m->vendor, "ACME");
    EXPECT_EQ(m->productTag, DefaultModel().productTag) << "a missing key keeps the default";
}

TEST(SimModelFile, EveryFieldSurvivesTheTextForm)
{
    // The fields are given distinct values, so two keys swapped between writer and parser show up
    // as a difference in the text.
    SimDiskModel m;
    m.name = "round";
    m.firmwareByte = 0xA5;
    m.ceCount = 3;
    m.chipId = {0xAD, 0xD3, 0x14, 0xA5, 0x64};
    m.newId = true;
    m.extCode = 0x02;
    m.abl = true;
    m.idTableSignature = {0xAA, 0x55};
    m.logicalSectors = 123456;
    // This seed needs 48 bits, so a parser that narrows it to 32 would change it.
    m.seed = 0xFFFFFFFFFFFFull;
    // The values go in by position and follow the order in which the members are declared.
    // Reordering those members changes what this line sets, even where it still compiles.
    m.errors = {2, WeakPages::Upper, 4, 12, 7, 9, 500, 33, 12};
    m.faults.factoryBadPermille = 7;
    m.faults.eraseFailPermille = 8;
    m.faults.eraseFailAfter = 9;
    m.faults.programFailPpm = 10;
    m.faults.programFailAfter = 11;
    m.faults.readGarbagePpm = 12;
    m.faults.readGarbageAfter = 13;
    m.faults.bitFlipPpm = 14;
    // Each pair is a command kind and a rate in permille: 20 means that 2 percent of the commands
    // of that kind fail.
    m.faults.commandFailures = {{0xFF0A00, 20}, {0x280000, 5}};
    m.faults.vanishAtCommand = 99;
    m.faults.slowFactor = 2.5;
    m.time = {60, 700, 2500, 30000, 20000, 200};
    std::string error;
    const auto back = ParseModelText(ModelToText(m), "text", &error);
    ASSERT_TRUE(back) << error;
    // Comparing the two texts covers whatever the writer puts out. The checks after it look at
    // parsed fields directly, including the second entry of the list, whose order must hold.
    EXPECT_EQ(ModelToText(*back), ModelToText(m));
    EXPECT_EQ(back->faults.commandFailures.size(), 2u);
    EXPECT_EQ(back->faults.commandFailures[1].kind, 0x280000u);
    EXPECT_EQ(back->errors.weakPages, WeakPages::Upper);
    EXPECT_DOUBLE_EQ(back->faults.slowFactor, 2.5);
    EXPECT_EQ(back->idTableSignature[0], 0xAA);
}

TEST(SimModelFile, ShippedModelsLoadAndEachDecodesToAFlash)
{
    const auto files = ModelFilesIn(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data" / "sim");
    // Without a lower bound, an empty or misplaced folder would pass, as the loop would have
    // nothing to check.
    ASSERT_GE(files.size(), 10u);
    for (const auto& file : files) {
        std::string error;
        const auto m = LoadModelFile(file, &error);
        ASSERT_TRUE(m) << error;
        // A model's name must equal its file name without the extension, so renaming a file means
        // changing its Name key as well.
        EXPECT_EQ(m->name, file.stem().string());
        EXPECT_NE(SimDisk::Create(*m, &error), nullptr) << m->name << ": " << error;
    }
}

TEST(SimModelFile, BadFilesAreRefusedWithAReason)
{
    // Each text holds a single mistake, and several sit right at a limit: 0 and 9 around the range
    // 1..8, or 1001 for a permille value. The ID is tried with four bytes, with six, and with five
    // of which one is not hexadecimal.
    velmira::test::TempDir dir;
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"[Other]\nName=x\n", "has no [Model] section"},
        {"[Model]\nFirmwareByte=0x1A0\n", "FirmwareByte is not a byte"},
        {"[Model]\nCECount=9\n", "CECount is not 1..8"},
        {"[Model]\nCECount=0\n", "CECount is not 1..8"},
        {"[Model]\nChipID=EC D3 51 95\n", "ChipID is not five hexadecimal bytes"},
        {"[Model]\nChipID=EC D3 51 95 58 00\n", "ChipID is not five hexadecimal bytes"},
        {"[Model]\nChipID=EC D3 51 95 XY\n", "ChipID is not five hexadecimal bytes"},
        {"[Model]\nNewID=yes\n", "NewID is not 0 or 1"},
        {"[Model]\n[Errors]\nWeakPages=upper-odd\n",
         "WeakPages is not none, odd, even, upper, outside-im, past-quarter or past-eighth"},
        {"[Model]\nGrade=used\n", "Grade is not normal or downgrade"},
        {"[Model]\n[SortingBoard]\nTable=yes\n", "Table is not none, plain or scrambled"},
        {"[Model]\n[Errors]\nSpread=40\n", "a value in [Errors] is not a number in its range"},
        {"[Model]\n[Faults]\nFactoryBadPermille=1001\n", "a value in [Faults] is not a number in its range"},
        {"[Model]\n[Faults]\nFailCommand=FF0A00\n", "FailCommand is not a list of kind:permille pairs"},
        {"[Model]\n[Faults]\nSlowFactor=fast\n", "SlowFactor is not a number from 0.01 to 1000"},
        {"[Model]\n[Time]\nPageReadUs=-1\n", "a value in [Time] is not a number in its range"},
    };
    for (const auto& c : cases) {
        const auto file = dir.Write("bad.ini", c.text);
        std::string error;
        EXPECT_FALSE(LoadModelFile(file, &error)) << c.text;
        // The message is compared whole, path included, so rewording a reason in the loader means
        // changing the table here too.
        EXPECT_EQ(error, file.string() + ": " + c.reason) << c.text;
    }
    std::string error;
    // This file is never written, so the failure comes from opening it and not from its contents.
    // Only part of the message is compared.
    EXPECT_FALSE(LoadModelFile(dir / "missing.ini", &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

} // namespace
} // namespace velmira::sim
