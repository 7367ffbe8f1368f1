/*
 * Builds the settings dialog from tables of controls and places and keeps its widgets in step with
 * a model that holds all the state. A user action goes through the handler set up in Wire to the
 * model, and Refresh then copies the model's state back into every widget. Widgets are never the
 * source of truth: a new control needs its table rows and, if it is a push button, a case in Wire.
 * Signals caused by a refresh must not reach the model, which the signal blocker and refreshing_
 * ensure.
 */
#include "ui/config_dialog/config_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "config/operator_texts.h"
#include "ui/config_dialog/file_chooser.h"
#include "ui/config_dialog/password_dialogs.h"
#include "ui/window/qt_text.h"

namespace velmira::ui {

using C = ConfigControl;

namespace {

QWidget* MakeWidget(const ControlRow& row, QWidget* parent)
{
    switch (row.kind) {
    case ControlKind::Group: return new QGroupBox(parent);
    case ControlKind::Label: return new QLabel(parent);
    case ControlKind::List: return new QComboBox(parent);
    case ControlKind::Check: return new QCheckBox(parent);
    case ControlKind::Radio: {
        // The model keeps each group to one choice.
        auto* radio = new QRadioButton(parent);
        radio->setAutoExclusive(false);
        return radio;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(parent);
        // A limit of 0 leaves Qt's own default length in place.
        if (std::size_t limit = FieldLimit(row))
            edit->setMaxLength(static_cast<int>(limit));
        // The patterns also match empty text, so a field can be cleared. The edit owns the
        // validator and deletes it.
        if (row.chars != FieldChars::Any)
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(row.chars == FieldChars::Digits ? "[0-9]*" : "[0-9A-Fa-f]*"), edit));
        if (row.secret)
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    case ControlKind::Trackbar: {
        auto* bar = new QSlider(Qt::Horizontal, parent);
        bar->setRange(0, 100);
        bar->setPageStep(10);
        return bar;
    }
    case ControlKind::Button: return new QPushButton(parent);
    }
    return nullptr;
}

void ShowState(QWidget* widget, const ControlState& state)
{
    // Without the blocker, setting a slider's value here would emit valueChanged as if the user
    // had moved it.
    const QSignalBlocker blocker(widget);
    widget->setEnabled(state.enabled);
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(Qs(state.text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(Qs(state.text));
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
        QStringList items;
        for (const std::string& item : state.items)
            items << Qs(item);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->itemText(i);
        // The list is rebuilt only when its items differ, which spares clearing and refilling it
        // on every refresh.
        if (shown != items) {
            list->clear();
            list->addItems(items);
        }
        list->setCurrentIndex(state.value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // setText moves the cursor to the end, so writing unchanged text would disturb someone
        // typing in the middle of the field.
        if (edit->text() != Qs(state.text))
            edit->setText(Qs(state.text));
    } else if (auto* bar = qobject_cast<QSlider*>(widget)) {
        bar->setValue(state.value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(Qs(state.text));
        // Push buttons are not checkable and take only their text; check boxes and radio buttons
        // also take their state.
        if (button->isCheckable())
            button->setChecked(state.checked);
    }
}

} // namespace

// The order matters: the model is opened before its state is read, and Build creates the widgets
// that Refresh fills.
ConfigDialog::ConfigDialog(ConfigDialogContext context, FileChooser& files, QWidget* parent)
    : QDialog(parent), model_(context), files_(files), texts_(*context.texts)
{
    setWindowTitle(kConfigDialogTitle);
    model_.Open();
    Build();
    Refresh();
}

// Creates and wires all widgets first, because the layout steps below look them up by id. Groups
// come next, as each needs its grid before controls can be placed in it.
void ConfigDialog::Build()
{
    for (const ControlRow& row : ConfigControlRows()) {
        QWidget* widget = MakeWidget(row, this);
        widget->setObjectName(QString::number(static_cast<int>(row.id)));
        widgets_[row.id] = widget;
        Wire(row.id, widget);
    }

    auto* columns = new QHBoxLayout;
    QVBoxLayout* column[3] = {new QVBoxLayout, new QVBoxLayout, new QVBoxLayout};
    std::map<C, QGridLayout*> grids;
    for (const GroupPlace& g : ConfigGroupPlaces()) {
        // The grid belongs to the group box, so controls added to it later become children of that
        // box.
        auto* grid = new QGridLayout(Control(g.group));
        grids[g.group] = grid;
        column[g.column]->addWidget(Control(g.group));
    }
    for (QVBoxLayout* c : column) {
        c->addStretch(1);
        columns->addLayout(c);
    }
    // A control placed in a group that has no group place makes at() throw.
    for (const ControlPlace& p : ConfigControlPlaces())
        grids.at(p.group)->addWidget(Control(p.id), p.row, p.column, p.rowSpan, p.columnSpan);

    auto* buttons = new QHBoxLayout;
    for (C id : ConfigButtonRow()) {
        buttons->addWidget(Control(id));
        // The stretch pushes the buttons that follow to the right edge.
        if (id == C::ChangePassword)
            buttons->addStretch(1);
    }
    ControlAs<QPushButton>(C::Ok)->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);
}

// Connects each widget by its Qt type. Lists and edits use signals that only user input emits; the
// slider's valueChanged also fires on changes made by code. The QPushButton test must come before
// QAbstractButton, its base class, which catches check boxes and radio buttons.
void ConfigDialog::Wire(C id, QWidget* widget)
{
    // Wraps an action so that it is ignored during a refresh and followed by one otherwise. The
    // action is captured by value because the wrapper outlives this call.
    auto after = [this](auto action) {
        return [this, action](auto&&... args) {
            if (refreshing_)
                return;
            action(args...);
            Refresh();
        };
    };
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
        connect(list, &QComboBox::activated, this, after([this, id](int index) { model_.Select(id, index); }));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        connect(edit, &QLineEdit::textEdited, this,
                after([this, id](const QString& text) { model_.Type(id, Ss(text)); }));
        // Focus changes are not reported by a QLineEdit signal, so these two fields are watched
        // through eventFilter.
        if (id == C::Size1Edit || id == C::Size2Edit)
            edit->installEventFilter(this);
    } else if (auto* bar = qobject_cast<QSlider*>(widget)) {
        connect(bar, &QSlider::valueChanged, this, after([this](int value) { model_.MoveTrackbar(value); }));
    } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
        std::function<void()> press;
        switch (id) {
        case C::Ok: press = [this] { PressOk(); }; break;
        case C::Cancel: press = [this] { reject(); }; break;
        case C::Save: press = [this] { SaveSetting(); }; break;
        case C::Load: press = [this] { LoadSetting(); }; break;
        case C::ChangePassword: press = [this] { ChangePassword(); }; break;
        case C::IsoBrowse: press = [this] { BrowseIso(); }; break;
        case C::PostCopyBrowse1: press = [this] { BrowseFolder(C::PostCopyPath1); }; break;
        case C::PostCopyBrowse2: press = [this] { BrowseFolder(C::PostCopyPath2); }; break;
        default: break;
        }
        // A push button without a case above stays unconnected, since an empty function must not
        // be called.
        if (press)
            connect(push, &QPushButton::clicked, this, after([press](bool) { press(); }));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // Qt has already toggled the button by now; the refresh that follows sets it to what the
        // model decided, for example when a chosen radio button is clicked again.
        connect(button, &QAbstractButton::clicked, this, after([this, id](bool) { model_.Click(id); }));
    }
}

// Updates all widgets rather than the changed one, because a single choice can alter the text or
// the enabled state of others.
void ConfigDialog::Refresh()
{
    refreshing_ = true;
    for (const auto& [id, widget] : widgets_)
        ShowState(widget, model_.State(id));
    refreshing_ = false;
}

// Tells the model which size field has the focus. The event is passed on, so the field still
// receives it normally.
bool ConfigDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        for (C id : {C::Size1Edit, C::Size2Edit})
            if (watched == widgets_.at(id)) {
                model_.Focus(id);
                Refresh();
            }
    return QDialog::eventFilter(watched, event);
}

// If the model refuses, the dialog stays open and the refresh after the click shows the model's
// current state.
void ConfigDialog::PressOk()
{
    if (model_.PressOk())
        accept();
}

void ConfigDialog::SaveSetting()
{
    const QString name = files_.SaveFileName(this, "Save all setting to file ...", "Sorting.ini", "*.ini");
    // An empty name means the chooser gave no file; nothing is saved then.
    if (!name.isEmpty())
        model_.SaveSetting(Ss(name));
}

void ConfigDialog::LoadSetting()
{
    const QString name = files_.OpenFileName(this, "Load all setting from file ...", "Sorting.ini", "*.ini");
    if (!name.isEmpty())
        model_.LoadSetting(Ss(name));
}

void ConfigDialog::ChangePassword()
{
    // The dialog hands the three texts to the model through this callback and gets its result
    // back. exec() blocks until it closes, so capturing `this` holds for its whole life.
    ChangePasswordDialog dialog(
        texts_,
        [this](const std::string& oldText, const std::string& newText, const std::string& confirmation) {
            return model_.ChangePassword(oldText, newText, confirmation);
        },
        this);
    dialog.exec();
}

void ConfigDialog::BrowseIso()
{
    const QString name = files_.OpenFileName(this, "Load ISO File ...", "CDROM.iso", "*.iso");
    // Goes to the model directly, as text set by code would not emit textEdited; the field itself
    // is filled by the refresh after the button press.
    if (!name.isEmpty())
        model_.Type(C::IsoEdit, Ss(name));
}

void ConfigDialog::BrowseFolder(C pathField)
{
    const QString folder = files_.FolderName(this);
    if (!folder.isEmpty())
        model_.Type(pathField, Ss(folder));
}

} // namespace velmira::ui
