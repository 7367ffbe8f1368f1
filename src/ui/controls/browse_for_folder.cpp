#include "ui/controls/browse_for_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QUrl>

namespace velmira {

namespace {

bool IsInside(const QString& path, const QString& root) {
    const QString p = QDir::cleanPath(path);
    if (root == QLatin1String("/"))
        return p.startsWith(u'/');
    return p == root || p.startsWith(root + u'/');
}

} // namespace

QString& BrowsePath() {
    static QString path;
    return path;
}

QString FolderPickerRoot(const QString& rootPath) {
    QString path = rootPath;
    path.replace(u'\\', u'/');
    if (path.isEmpty())
        return QDir::rootPath();
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

int BrowseForFolder(QWidget* owner, const QString& rootPath) {
    const QString root = FolderPickerRoot(rootPath);

    QFileDialog picker(owner);
    picker.setObjectName(QStringLiteral("FolderPicker"));
    picker.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::Directory);
    picker.setAcceptMode(QFileDialog::AcceptOpen);
    picker.setSidebarUrls({QUrl::fromLocalFile(root)});
    picker.setDirectory(root);

    auto* status = new QLabel(&picker);
    status->setObjectName(QStringLiteral("FolderPickerStatus"));
    if (auto* grid = qobject_cast<QGridLayout*>(picker.layout()))
        grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());

    auto select = [status](const QString& path) {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        BrowsePath() = QDir::toNativeSeparators(QDir::cleanPath(path));
        status->setText(BrowsePath());
    };
    // The tree opens on its root, which counts as the first selection.
    select(root);
    QObject::connect(&picker, &QFileDialog::currentChanged, &picker, select);
    // The tree stays below its root.
    QObject::connect(&picker, &QFileDialog::directoryEntered, &picker,
                     [&picker, &root](const QString& dir) {
                         if (!IsInside(dir, root))
                             picker.setDirectory(root);
                     });

    if (picker.exec() != QDialog::Accepted)
        return 1;
    const QStringList chosen = picker.selectedFiles();
    if (!chosen.isEmpty())
        select(chosen.front());
    return 0;
}

} // namespace velmira
