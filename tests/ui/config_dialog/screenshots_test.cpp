// Pictures of the configuration dialog for three flash types, for the documentation
// (docs/config-dialog-*.png are taken from these).

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include "config/config_dialog_fixture.h"
#include "config/station_setup.h"
#include "dialog_driver.h"
#include "ui/config_dialog/config_dialog.h"

namespace velmira {
namespace {

TEST(ConfigDialogScreenshots, ThreeFlashTypes)
{
    const struct {
        int type;
        const char* name;
    } shots[] = {{0, "normal-flash"}, {2, "downgrade-flash"}, {6, "dos-format-only"}};
    QDir().mkpath(VELMIRA_SCREENSHOT_DIR);
    for (const auto& shot : shots) {
        // The shipped station file and language file, one chip of the catalogue chosen.
        test::TempDir dir;
        test::RecordingPrompt prompt;
        StationSetup setup;
        std::string error;
        ASSERT_TRUE(SetUpStation({dir.path(), DefaultDataDir(), {"FlashIndex=2", "Partition-2=2", "ReadWriteTest=30"}}, prompt, setup,
                                 &error))
            << error;
        test::ScriptedFiles files;
        ui::ConfigDialog dialog({&setup.values, &setup.paths, &setup.texts, &prompt, [] { return 1042u; }}, files);
        dialog.show();
        test::Choose(test::Find<QComboBox>(&dialog, ConfigControl::TypeList), shot.type);
        const QPixmap picture = dialog.grab();
        ASSERT_FALSE(picture.isNull());
        EXPECT_GT(picture.width(), 600);
        EXPECT_GT(picture.height(), 400);
        const QString file = QString(VELMIRA_SCREENSHOT_DIR) + "/config-dialog-" + shot.name + ".png";
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
}

} // namespace
} // namespace velmira
