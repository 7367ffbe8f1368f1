#pragma once
// The main window's Setup: with the configuration lock on (EnableConfigPassword), the
// authentication dialog first; a wrong password gets "Your password is not correct !" and
// nothing opens. Then the modal configuration dialog "Configuration Setting ".

#include <cstdint>
#include <functional>

class QWidget;

namespace velmira {
class OperatorPrompt;
class StationAssembly;
struct StationSetup;
} // namespace velmira

namespace velmira::ui {

class FileChooser;

struct SetupInputs {
    StationSetup* setup = nullptr;    // the working folder's paths, texts and the record
    OperatorPrompt* prompt = nullptr;  // the window's message boxes
    // The serial-number counter's next number (Start No); empty: the record's CurrentSN.
    std::function<uint32_t()> startNumber;
    FileChooser* files = nullptr;      // null: the platform's file dialogs
};

// True when the settings changed (OK, or "Save Setting", "Load Setting" or "Change
// Password" changed the record): the window shows its information lines again.
bool RunSetup(QWidget* parent, const SetupInputs& inputs);

// The same for the assembled station: its settings and its serial-number counter.
bool RunSetup(QWidget* parent, StationAssembly& station, OperatorPrompt& prompt);

} // namespace velmira::ui
