#pragma once
// The folder picker: a tree of folders below a root, only folders can be chosen; the
// folder selected last is kept in BrowsePath and shown on the picker's status line.

#include <QString>

class QWidget;

namespace velmira {

// The folder selected last in the picker, for the whole process.
QString& BrowsePath();

// Where the picker's tree starts: "\" (or "/") is the root of the current drive, which on
// this system is the file system's root; backslashes count as separators and a relative
// path is taken from the working folder.
QString FolderPickerRoot(const QString& rootPath);

// 0 when a folder was chosen (BrowsePath holds it), 1 when the operator cancelled
// (BrowsePath keeps the last selection made while the picker was open).
int BrowseForFolder(QWidget* owner, const QString& rootPath);

} // namespace velmira
