// Setup through the real dialogs: the authentication dialog with the lock on (right and
// wrong password), then the configuration dialog.

#include "ui/config_dialog/setup_dialogs.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include "config/recording_prompt.h"
#include "config/station_setup.h"
#include "dialog_driver.h"
#include "platform/ini_profile.h"
#include "support/temp_dir.h"
#include "ui/config_dialog/config_dialog.h"
#include "ui/config_dialog/password_dialogs.h"

namespace velmira {
namespace {

using C = ConfigControl;
using test::Click;

// Runs ui::RunSetup on a freshly set up station for each test, while timers in the test answer the
// modal dialogs. Messages raised during the station setup go to setupPrompt, so prompt holds only
// those of RunSetup and can be compared exactly. Call SetUpStationWithLock before Run, because Run
// passes pointers to setup, prompt and files and works on what they hold by then.
class SetupDialogs : public ::testing::Test {
protected:
    // The shipped station file, with the lock turned on or off for this run.
    void SetUpStationWithLock(bool lockOn)
    {
        std::string error;
        // With the lock off, a different key fills the single override, so the lock keeps the
        // value of the shipped file.
        ASSERT_TRUE(SetUpStation({dir.path(), DefaultDataDir(), {lockOn ? "EnableConfigPassword=1" : "LED=0"}},
                                 setupPrompt, setup, &error))
            << error;
    }
    // Blocks until the dialogs are closed, so whatever is to answer them must be armed first.
    bool Run() { return ui::RunSetup(nullptr, {&setup, &prompt, {}, &files}); }

    // Counts configuration dialogs that open, closing each with Cancel.
    struct ConfigWatch {
        QTimer timer;
        int opened = 0;
        ConfigWatch()
        {
            // The timer fires inside the dialog's own modal loop, which is how a blocked Run can
            // be ended from here. The cast ignores other dialog types, so the authentication
            // dialog is neither counted nor closed. Counting ends with this object, so it has to
            // outlive the Run call.
            QObject::connect(&timer, &QTimer::timeout, [this] {
                if (auto* d = qobject_cast<ui::ConfigDialog*>(QApplication::activeModalWidget())) {
                    ++opened;
                    d->reject();
                }
            });
            timer.start(10);
        }
    };

    test::TempDir dir;
    test::RecordingPrompt setupPrompt;
    test::RecordingPrompt prompt;
    test::ScriptedFiles files;
    StationSetup setup;
};

TEST_F(SetupDialogs, LockOnRightPasswordOpensTheConfiguration)
{
    SetUpStationWithLock(true);
    ASSERT_EQ(setup.values.settings.ConfigPassword, "3917402");  // MP.INI's, not built in
    bool asked = false;
    test::WhenShown<ui::AuthenticationDialog>([&](ui::AuthenticationDialog* auth) {
        asked = true;
        EXPECT_TRUE(auth->windowTitle().isEmpty());
        EXPECT_EQ(auth->PasswordField()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(auth->PasswordField(), "3917402");
        Click(auth->OkButton());
    });
    // Both answers are armed before Run and each waits for its own dialog type, so this one keeps
    // polling while the authentication is open; its 5000 ms include that time.
    test::WhenShown<ui::ConfigDialog>([&](ui::ConfigDialog* config) {
        test::TypeInto(test::Find<QLineEdit>(config, C::VendorEdit), "UNLOCKED");
        Click(test::Find(config, C::Ok));
    });
    EXPECT_TRUE(Run());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(GetProfileString(setup.paths.StationFile, "CurrentSetting", "VendorName", "", 9), "UNLOCKED");
    EXPECT_EQ(setup.values.settings.VendorName, "UNLOCKED");
}

TEST_F(SetupDialogs, LockOnWrongPasswordChangesNothing)
{
    SetUpStationWithLock(true);
    const std::string before = test::TempDir::Read(setup.paths.StationFile);
    // One password is wrong in its last digit only, the other is left empty.
    for (const char* wrong : {"3917403", ""}) {
        prompt.messages.clear();
        ConfigWatch watch;
        test::WhenShown<ui::AuthenticationDialog>([&](ui::AuthenticationDialog* auth) {
            QTest::keyClicks(auth->PasswordField(), wrong);
            Click(auth->OkButton());
        });
        EXPECT_FALSE(Run());
        EXPECT_EQ(watch.opened, 0) << wrong;
        // Exactly one message also shows that a wrong password ends Run without a second attempt.
        EXPECT_EQ(prompt.messages, std::vector<std::string>{"Your password is not correct !"});
    }
    // Cancel on the authentication: nothing either, and no message.
    prompt.messages.clear();
    ConfigWatch watch;
    test::WhenShown<ui::AuthenticationDialog>([](ui::AuthenticationDialog* auth) { auth->reject(); });
    EXPECT_FALSE(Run());
    EXPECT_EQ(watch.opened, 0);
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(test::TempDir::Read(setup.paths.StationFile), before);
}

TEST_F(SetupDialogs, LockOffOpensTheConfigurationAtOnce)
{
    SetUpStationWithLock(false);
    ConfigWatch watch;
    // No answer is armed for an authentication dialog, since none is expected with the lock off.
    EXPECT_FALSE(Run());  // cancelled: nothing changed
    EXPECT_EQ(watch.opened, 1);
}

} // namespace
} // namespace velmira
