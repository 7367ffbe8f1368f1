#include "ui/config_dialog/file_chooser.h"

#include <QFileDialog>

#include "ui/controls/browse_for_folder.h"

namespace velmira::ui {

namespace {

// The pattern first, then every file.
QString Filters(const QString& pattern) { return pattern + " (" + pattern + ");;*.* (*)"; }

} // namespace

QString PlatformFileChooser::SaveFileName(QWidget* parent, const QString& title, const QString& defaultName,
                                          const QString& filter)
{
    // The overwrite question is the station's own (asked when the file is written).
    return QFileDialog::getSaveFileName(parent, title, defaultName, Filters(filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString PlatformFileChooser::OpenFileName(QWidget* parent, const QString& title, const QString& defaultName,
                                          const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, defaultName, Filters(filter));
}

QString PlatformFileChooser::FolderName(QWidget* parent)
{
    return BrowseForFolder(parent, QStringLiteral("\\")) == 0 ? BrowsePath() : QString();
}

} // namespace velmira::ui
