/*
 * Lets the operator pick a folder in a tree and records the choice in a process-wide path. A
 * click, a call to Select and the opening of the picker lead to Selected, which writes BrowsePath
 * and the status line together. The path is stored as the selection moves, not on OK, so the
 * return value of BrowseForFolder tells whether to use it.
 */
#include "ui/controls/browse_for_folder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmira {

namespace {

// Compares plain text, so both paths must already be clean and absolute. The added slash keeps
// /data from matching /database, and "/" needs its own case because adding a slash would give
// "//".
bool IsBelow(const QString& path, const QString& root) {
    if (root == QLatin1String("/"))
        return path.startsWith(u'/') && path != root;
    return path.startsWith(root + u'/');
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
    // Cleaning drops a trailing slash and resolves "..", as IsBelow needs: with /home/work as the
    // working folder, "iso\new\" becomes /home/work/iso/new.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

FolderPicker::FolderPicker(QWidget* owner, const QString& root)
    : QDialog(owner), root_(FolderPickerRoot(root)) {
    setObjectName(QStringLiteral("FolderPicker"));
    setWindowTitle(QStringLiteral("Browse For Folder"));
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(root_);

    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    tree_->setRootIndex(model_->index(root_));
    tree_->setHeaderHidden(true);
    for (int c = 1; c < model_->columnCount(); ++c)
        tree_->hideColumn(c);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("FolderPickerStatus"));
    status_->setTextInteractionFlags(Qt::NoTextInteraction);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(tree_, 1);
    layout->addWidget(buttons);
    resize(360, 420);

    // Connected after setModel, which gives the tree a new selection model; a connection made
    // before it would miss the tree's selections.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    Selected(model_->filePath(current));
            });
    // The tree opens on its root, which counts as the first selection.
    Selected(root_);
}

bool FolderPicker::Select(const QString& path) {
    // With the root /data, "a/b" becomes /data/a/b, while "../x" becomes /x and is refused below.
    const QString clean = QDir::cleanPath(QDir(root_).absoluteFilePath(path));
    if (!IsBelow(clean, root_) || !QFileInfo(clean).isDir())
        return false;
    const QModelIndex index = model_->index(clean);
    if (!index.isValid())
        return false;
    // Moving the current index fires currentChanged, which stores the path through Selected.
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
    return true;
}

QString FolderPicker::StatusLine() const { return status_->text(); }

void FolderPicker::Selected(const QString& path) {
    if (path.isEmpty())
        return;
    BrowsePath() = QDir::toNativeSeparators(path);
    status_->setText(BrowsePath());
}

int BrowseForFolder(QWidget* owner, const QString& rootPath) {
    FolderPicker picker(owner, rootPath);
    return picker.exec() == QDialog::Accepted ? 0 : 1;
}

} // namespace velmira
