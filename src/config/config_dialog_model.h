#pragma once
// The configuration dialog without its widgets: one value per control while the dialog is
// open (text, check mark, list items and selection, trackbar position), whether each
// control is enabled, the handlers of the lists, buttons and fields, and OK, "Save
// Setting", "Load Setting" and "Change Password" with their messages. A view builds its
// widgets from config_dialog_controls.h, hands every operator action to the model and shows
// the controls' states again afterwards.
//
// The record is exchanged with the controls only when the dialog opens (and after "Load
// Setting") and when OK or "Save Setting" succeeds. What OK and Save refuse
// (settings_checks.h) is refused before anything is written: the file and the record keep
// their values and the dialog keeps the operator's input.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_dialog_controls.h"
#include "config/station_config.h"

namespace velmira {

class OperatorPrompt;
class OperatorTexts;
struct StationPaths;

inline constexpr const char* kWrongOldPasswordMessage = "Old password is not is not correct !";
inline constexpr const char* kWrongConfirmationMessage = " Confirm new password is not correct !";
inline constexpr const char* kEmptyNewPasswordMessage = "The new password is empty: the lock needs a password !";

struct ControlState {
    std::string text;  // a caption, or the content of an edit field
    bool enabled = true;
    bool checked = false;             // check boxes and radio buttons
    std::vector<std::string> items;   // lists
    int value = -1;                   // a list's selection (-1: none), the trackbar's position
};

struct ConfigDialogContext {
    StationValues* values = nullptr;  // the record: OK, Save, Load and Change Password change it
    const StationPaths* paths = nullptr;
    const OperatorTexts* texts = nullptr;
    OperatorPrompt* prompt = nullptr;  // the dialog's message boxes and questions
    // The serial-number counter's next number (Start No); empty: the record's CurrentSN.
    std::function<uint32_t()> startNumber;
};

class ConfigDialogModel {
public:
    explicit ConfigDialogModel(ConfigDialogContext context);

    // Opening: the lists filled, every control loaded from the record, then the rules.
    void Open();

    const ControlState& State(ConfigControl id) const;
    const std::string& Text(ConfigControl id) const { return State(id).text; }
    bool Enabled(ConfigControl id) const { return State(id).enabled; }
    bool Checked(ConfigControl id) const { return State(id).checked; }
    int Selection(ConfigControl id) const { return State(id).value; }

    // The operator's input. Each is ignored for a control that is disabled.
    // An edit field's new content; characters the field does not take, and those past its
    // limit, are dropped.
    void Type(ConfigControl edit, std::string_view text);
    void Select(ConfigControl list, int index);
    void Click(ConfigControl control);  // a check box toggles, a radio button is chosen
    void MoveTrackbar(int value);
    void Focus(ConfigControl edit);     // the input focus enters a field

    // The buttons. OK: true when the dialog closes (the settings are saved onto MP.INI).
    bool PressOk();
    // "Save Setting" onto the file the operator chose (the ".INI" naming rule applies).
    bool SaveSetting(const std::filesystem::path& chosen);
    // "Load Setting" from the file the operator chose; the controls show it.
    void LoadSetting(const std::filesystem::path& chosen);
    // The change-password dialog's OK: true when the lock password changed (in the record;
    // the file gets it with the next OK or "Save Setting").
    bool ChangePassword(std::string_view oldPassword, std::string_view newPassword, std::string_view confirmation);

    // The settings as OK would save them: the record with the controls' values taken in.
    StationValues TakeValues() const;
    // OK, Save, Load or Change Password has changed the record since the dialog opened.
    bool RecordChanged() const { return recordChanged_; }

private:
    ControlState& At(ConfigControl id) { return controls_.at(id); }
    std::string Caption(const ControlRow& row) const;
    void FillLists();
    void FillPageModes();
    void LoadControls();

    // Handlers and rules (config_dialog_rules.cpp).
    void FlashSelected();
    void TypeSelected();
    void ApplyTypeRules();
    void ApplyPartition1Rules();
    void ApplyPartition2Rules();
    void ApplyEnabledStates();
    // What holds after every change: the page-mode list for the type and method, the
    // read/write-test rules, the trackbar's text, and every control's enabled state.
    void Rules();

    int Type() const;
    int RadioIndex(ConfigControl first) const;
    void SetRadio(ConfigControl first, int index);
    void SetChecked(ConfigControl id, bool checked) { At(id).checked = checked; }

    bool Save(const std::filesystem::path& target);

    ConfigDialogContext cx_;
    std::map<ConfigControl, ControlState> controls_;
    bool recordChanged_ = false;
};

} // namespace velmira
