#pragma once
// The folder picker: a tree of the folders below a root (only folders, nothing above the
// root), a status line with the selected folder's path, OK and Cancel. The folder
// selected last is kept in BrowsePath for the whole process.

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QTreeView;

namespace velmira {

// The folder selected last in the picker, for the whole process.
QString& BrowsePath();

// Where the picker's tree starts: "\" (or "/") is the root of the current drive, which on
// this system is the file system's root; backslashes count as separators and a relative
// path is taken from the working folder.
QString FolderPickerRoot(const QString& rootPath);

// 0 when a folder was chosen (BrowsePath holds it), 1 when the operator cancelled
// (BrowsePath keeps the last selection made while the picker was open). The root counts
// as selected when the picker opens.
int BrowseForFolder(QWidget* owner, const QString& rootPath);

class FolderPicker : public QDialog {
    Q_OBJECT
public:
    FolderPicker(QWidget* owner, const QString& root);

    // Selects a folder below the root as if the operator clicked it; false (and nothing
    // selected) for anything else.
    bool Select(const QString& path);
    QString Root() const { return root_; }
    QString StatusLine() const;

private:
    void Selected(const QString& path);

    QString root_;
    QFileSystemModel* model_;
    QTreeView* tree_;
    QLabel* status_;
};

} // namespace velmira
