#pragma once
// Where the configuration dialog asks the operator for a file or a folder: the settings
// file of "Save Setting" and "Load Setting", the ISO image and the PostCopy folders. The
// station uses the platform's dialogs; tests answer with names of their own.

#include <QString>

class QWidget;

namespace velmira::ui {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // An empty name: the operator cancelled. `filter` lists patterns as "*.ini".
    virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& defaultName,
                                 const QString& filter) = 0;
    virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& defaultName,
                                 const QString& filter) = 0;
    virtual QString FolderName(QWidget* parent) = 0;
};

// The platform's file dialogs and the station's folder picker.
class PlatformFileChooser final : public FileChooser {
public:
    QString SaveFileName(QWidget* parent, const QString& title, const QString& defaultName,
                         const QString& filter) override;
    QString OpenFileName(QWidget* parent, const QString& title, const QString& defaultName,
                         const QString& filter) override;
    QString FolderName(QWidget* parent) override;
};

} // namespace velmira::ui
