/*
 * Gives tests a complete StationModel without hardware, with fakes standing in for devices, ports,
 * prompts, formatting and layout. The constructor wires the fakes into the station; a test then
 * plugs disks, calls MakeModel and drives the model by hand. Outcomes are read back through the
 * board, the jobs, the recorded prompts and the commands sent to each disk.
 */
#pragma once
// A station model on fake disks: a device tree with letters and port codes, scripted
// disks behind a transport, a catalogue file, and prompts that record what they say.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "app/station_model.h"
#include "platform/clock.h"
#include "support/fake_device_tree.h"
#include "support/fake_disks.h"
#include "support/force_ce_routine.h"
#include "support/fake_steps.h"

namespace velmira::test {

// Answers Yes to each question. onMessage runs after the text is stored and gets the count so far,
// 1 for the first, so a test can act while a message is being shown.
class RecordingPrompts : public OperatorPrompt {
public:
    void ShowMessage(std::string_view text, Icon) override
    {
        said.emplace_back(text);
        if (onMessage)
            onMessage(said.size());
    }
    bool AskYesNo(std::string_view) override { return true; }
    std::vector<std::string> said;
    std::function<void(std::size_t)> onMessage;
};

// Matches the ID of K9K8G08U0A in the constructor's catalogue; kHynixMlc matches neither line
// there.
inline constexpr std::array<uint8_t, 5> kSamsungSlc{0xEC, 0xD3, 0x51, 0x95, 0x58};
inline constexpr std::array<uint8_t, 5> kHynixMlc{0xAD, 0xDC, 0x84, 0x25, 0x00};

class StationModelTest : public ::testing::Test {
protected:
    StationModelTest() : transport_(std::make_shared<FakeDiskTransport>()), scope_(transport_)
    {
        // The process number keeps parallel runs apart, the test name the tests within one run.
        dir_ = std::filesystem::temp_directory_path() /
               ("velmira_model_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        WriteCatalogue("; test catalogue\r\nK9K8G08U0A,1,5,ECD3519558,2,128,MP123\r\nANYCE,0,2,98DA\r\n");
        settings_.FlashIndex = 1;
        settings_.FlashTypeIndex = 2;
        settings_.CleanDataOnRemoveDevice = 1;
        station_.Context().settings = &settings_;
        station_.Context().flash = &flash_;
        station_.Context().station = &stationConfig_;
        // A format that fails, as one whose pipeline is not built would.
        failingFormatter_.outcome = FormatOutcome{false, kResultNotAvailable, 0, 0, 0};
        station_.Context().formatter = &failingFormatter_;
        // More than a thousand million failures come first, so no test reaches a success.
        layout_.failuresBeforeSuccess = 1 << 30;
        station_.Context().layout = &layout_;
        station_.SetForceCeRoutine(kForceCeRoutine, "");
    }
    ~StationModelTest() override
    {
        // Ends the model while all it was given still exists. Left to member order, visible_ and
        // saveFlashStats_, declared after model_, would go before it.
        model_.reset();
        std::filesystem::remove_all(dir_);
    }

    void WriteCatalogue(const std::string& text)
    {
        // Binary mode keeps the \r\n line ends just as the text has them.
        std::ofstream out(dir_ / "FlashList.ini", std::ios::binary);
        out << text;
    }

    // A station disk on a letter and port, with one Samsung chip unless told otherwise.
    FakeDisk& PlugDisk(char letter, int32_t code, uint8_t firmware = 0xA6)
    {
        // The tree and the transport are tied by the handle of the letter, so both describe one
        // disk. The returned reference lets a test change it further, for example add more chip
        // IDs.
        tree_.Plug(letter, code);
        FakeDisk& disk = transport_->Disk(FakeDeviceTree::HandleOf(letter));
        disk.firmware = firmware;
        disk.ids[0] = kSamsungSlc;
        return disk;
    }

    // Timers are off by default, so scans happen only when a test calls the tick. Set
    // saveFlashStats_ before this call, as it is handed over here; visible_ is looked up at each
    // question and may change later.
    void MakeModel(bool startTimers = false)
    {
        StationModelSetup setup;
        setup.station = &station_;
        setup.tree = &tree_;
        setup.ports = &ports_;
        setup.catalogue = dir_ / "FlashList.ini";
        setup.prompts = &prompts_;
        setup.isVisible = [this] { return visible_; };
        setup.startTimers = startTimers;
        setup.saveFlashStats = saveFlashStats_;
        model_ = std::make_unique<StationModel>(setup);
        model_->InitMainWindow();
    }

    SlotLines Lines(int slot) { return station_.Board().Snapshot(slot); }
    SlotJob& Job(int slot) { return station_.Job(slot); }

    // Counts the commands sent to the disk that begin with these bytes; an empty prefix counts
    // them all. The prefix must not be longer than a cdb, as the index is not checked.
    int Count(char letter, std::initializer_list<uint8_t> prefix)
    {
        int n = 0;
        for (const auto& sent : transport_->SentTo(FakeDeviceTree::HandleOf(letter))) {
            bool same = true;
            std::size_t i = 0;
            for (uint8_t b : prefix)
                same = same && sent.cdb[i++] == b;
            n += same ? 1 : 0;
        }
        return n;
    }

    std::filesystem::path dir_;
    std::shared_ptr<FakeDiskTransport> transport_;
    // Declared after transport_, which it is built from, and so destroyed before it.
    TransportScope scope_;
    FakeDeviceTree tree_;
    MemoryPortStore ports_;
    RecordingPrompts prompts_;
    ProductionSettings settings_;
    FlashSelection flash_;
    StationConfig stationConfig_;
    FakeFormatter failingFormatter_;
    // Not wired up by the constructor; a test wanting it must point the station's context at it.
    FakeFormatter formatter_;
    FakeLayout layout_;  // every layout fails
    Station station_;
    std::unique_ptr<StationModel> model_;
    bool visible_ = true;
    std::function<void()> saveFlashStats_;
};

} // namespace velmira::test
