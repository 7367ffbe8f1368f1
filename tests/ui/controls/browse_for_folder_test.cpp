// The folder picker, driven as the operator would: select folders, then choose or cancel.
#include "ui/controls/browse_for_folder.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.h"

namespace velmira {
namespace {

// Checks how a root is normalised: backslashes become slashes, a closing separator is dropped
// unless it is the whole root, and a relative name is resolved against the current folder.
TEST(FolderPickerRoot, BackslashRootIsTheRootOfTheDrive) {
    EXPECT_EQ(FolderPickerRoot(QStringLiteral("\\")), QStringLiteral("/"));
    EXPECT_EQ(FolderPickerRoot(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(FolderPickerRoot(QStringLiteral("\\data\\files\\")), QStringLiteral("/data/files"));
    EXPECT_EQ(FolderPickerRoot(QStringLiteral("files")), QDir::current().absoluteFilePath("files"));
}

// Folders a and b in a fresh folder, and the picker run on it while `drive` acts on the
// open picker.
struct Picker {
    test::TempDir dir;
    QString root, a, b;
    Picker() {
        root = QString::fromStdString(dir.path().string());
        QDir(root).mkpath(QStringLiteral("a"));
        QDir(root).mkpath(QStringLiteral("b"));
        a = root + QStringLiteral("/a");
        b = root + QStringLiteral("/b");
    }
    // BrowseForFolder blocks in a modal loop, so find is queued first and runs inside that loop,
    // trying again every 10 ms until the picker is the active modal window. The lambda holds find
    // and driven by reference, which works because both live until the call returns. drive has to
    // accept or reject the picker, or Run does not come back.
    int Run(std::function<void(FolderPicker&)> drive) {
        bool driven = false;
        std::function<void()> find;
        find = [&] {
            auto* picker = qobject_cast<FolderPicker*>(QApplication::activeModalWidget());
            if (picker == nullptr) {
                QTimer::singleShot(10, find);
                return;
            }
            driven = true;
            drive(*picker);
        };
        QTimer::singleShot(0, find);
        const int result = BrowseForFolder(nullptr, root);
        EXPECT_TRUE(driven);
        return result;
    }
};

TEST(BrowseForFolder, ChosenFolderIsTheLastSelectionAndShowsOnTheStatusLine) {
    Picker p;
    QString statusAfterA;
    const int result = p.Run([&](FolderPicker& picker) {
        // Opening the picker already sets BrowsePath to the root, before anything is selected.
        EXPECT_EQ(BrowsePath(), p.root);
        EXPECT_EQ(picker.StatusLine(), p.root);
        EXPECT_TRUE(picker.Select(p.a));
        statusAfterA = picker.StatusLine();
        picker.accept();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(BrowsePath(), p.a);
    EXPECT_EQ(statusAfterA, p.a);
}

TEST(BrowseForFolder, CancelKeepsTheLastSelectionMadeWhileOpen) {
    Picker p;
    // BrowsePath outlives the picker, so a marker can be placed in it beforehand. Opening and
    // selecting overwrite it and cancelling does not restore it: the result is 1, yet the path
    // ends as b and not as /before.
    BrowsePath() = QStringLiteral("/before");
    const int result = p.Run([&](FolderPicker& picker) {
        EXPECT_TRUE(picker.Select(p.a));
        EXPECT_TRUE(picker.Select(p.b));
        picker.reject();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(BrowsePath(), p.b);
}

TEST(BrowseForFolder, NothingAboveOrBesideTheRootCanBeSelected) {
    Picker p;
    const int result = p.Run([&](FolderPicker& picker) {
        EXPECT_TRUE(picker.Select(p.a));
        EXPECT_FALSE(picker.Select(QDir::tempPath()));
        // This path starts with the text of the root but leads to the folder above it, so a plain
        // prefix comparison would let it through.
        EXPECT_FALSE(picker.Select(p.root + QStringLiteral("/../")));
        EXPECT_FALSE(picker.Select(p.root + QStringLiteral("/no-such-folder")));
        // The three refused selections must leave the earlier one in place.
        EXPECT_EQ(picker.StatusLine(), p.a);
        picker.accept();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(BrowsePath(), p.a);
}

TEST(BrowseForFolder, BackslashRootReachesEveryFolder) {
    Picker p;
    // No modal loop is needed here: the constructor sets BrowsePath, and Select works on a picker
    // that was not shown.
    FolderPicker picker(nullptr, QStringLiteral("\\"));
    EXPECT_EQ(picker.Root(), QStringLiteral("/"));
    EXPECT_EQ(BrowsePath(), QStringLiteral("/"));
    EXPECT_TRUE(picker.Select(p.b));
    EXPECT_EQ(BrowsePath(), p.b);
}

} // namespace
} // namespace velmira
