/*
 * Runs the setup in two stages: the password check when the lock is on, then the modal
 * configuration dialog. A cancelled or failed check returns false before the configuration dialog
 * is built. The station overload gathers the inputs and calls the other one.
 */
#include "ui/config_dialog/setup_dialogs.h"

#include <QLineEdit>

#include "app/station_assembly.h"
#include "config/config_lock.h"
#include "config/station_setup.h"
#include "ui/config_dialog/config_dialog.h"
#include "ui/config_dialog/file_chooser.h"
#include "ui/config_dialog/password_dialogs.h"

namespace velmira::ui {

bool RunSetup(QWidget* parent, const SetupInputs& in)
{
    StationSetup& setup = *in.setup;
    if (ConfigLockOn(setup.values.settings)) {
        AuthenticationDialog auth(setup.texts, parent);
        if (auth.exec() != QDialog::Accepted)
            return false;
        const std::string entered = auth.Password();
        auth.PasswordField()->clear();
        if (!CheckConfigPassword(setup.values.settings, entered, *in.prompt))
            return false;
    }
    // Declared before the dialog, which keeps a reference to its chooser, so that the chooser is
    // destroyed after it.
    PlatformFileChooser platform;
    ConfigDialog dialog({&setup.values, &setup.paths, &setup.texts, in.prompt, in.startNumber},
                        in.files ? *in.files : platform, parent);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The record can have changed before the operator pressed Cancel, so the dialog's result alone
    // is not enough.
    return ok || dialog.Model().RecordChanged();
}

bool RunSetup(QWidget* parent, StationAssembly& station, OperatorPrompt& prompt)
{
    const SerialNumberSource& serials = station.Serials();
    return RunSetup(parent, {&station.Setup(), &prompt, [&serials] { return serials.Counter(); }, nullptr});
}

} // namespace velmira::ui
