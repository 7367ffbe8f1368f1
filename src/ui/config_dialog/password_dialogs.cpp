/*
 * Builds the two password dialogs from shared pieces: PasswordEdit makes a field that hides its
 * text, and Buttons makes the OK and Cancel row. Cancel is wired in Buttons because it is the same
 * for both, while each constructor wires OK itself. The authentication dialog closes on OK
 * whatever was typed and leaves the check to its caller, who reads Password() afterwards. The
 * change dialog hands its three texts to the callback and lets the result decide whether it
 * closes.
 */
#include "ui/config_dialog/password_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_dialog_controls.h"
#include "config/operator_texts.h"
#include "config/settings_keys.h"
#include "ui/window/qt_text.h"

namespace velmira::ui {

namespace {

QLineEdit* PasswordEdit(QWidget* parent, PasswordControl id)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(static_cast<int>(id)));
    edit->setEchoMode(QLineEdit::Password);
    // The limit comes from the ConfigPassword setting, so a field takes no more characters than
    // that key allows. The key must exist under this name, because the lookup result is
    // dereferenced at once.
    edit->setMaxLength(static_cast<int>(FindSettingKey("ConfigPassword")->maxChars));
    return edit;
}

// Hands the OK button back through `ok` and leaves the box's accepted signal unconnected; a dialog
// that does not connect it would have an OK button that does nothing.
QDialogButtonBox* Buttons(QDialog* dialog, const OperatorTexts& texts, QPushButton** ok)
{
    auto* box = new QDialogButtonBox(dialog);
    *ok = box->addButton(Qs(texts.Get("BUTTON", "OK", "OK")), QDialogButtonBox::AcceptRole);
    (*ok)->setObjectName("1");
    (*ok)->setDefault(true);
    QPushButton* cancel = box->addButton(Qs(texts.Get("BUTTON", "CANCEL", "Cancel")), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

AuthenticationDialog::AuthenticationDialog(const OperatorTexts& texts, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString());
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(Qs(texts.Get("PASSWORD", "Authentication", "Authentication")), this);
    prompt->setObjectName(QString::number(static_cast<int>(PasswordControl::Prompt)));
    password_ = PasswordEdit(this, PasswordControl::Password);
    layout->addWidget(prompt);
    layout->addWidget(password_);
    QDialogButtonBox* box = Buttons(this, texts, &ok_);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(box);
}

std::string AuthenticationDialog::Password() const { return Ss(password_->text()); }

ChangePasswordDialog::ChangePasswordDialog(const OperatorTexts& texts, Change change, QWidget* parent)
    : QDialog(parent), change_(std::move(change))
{
    setWindowTitle(QString());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(kChangePasswordHeading, this));
    auto* form = new QFormLayout;
    // Tab order follows creation order by default, so the fields are made in the order old, new,
    // confirmation.
    old_ = PasswordEdit(this, PasswordControl::OldPassword);
    new_ = PasswordEdit(this, PasswordControl::Password);
    confirmation_ = PasswordEdit(this, PasswordControl::Confirmation);
    const struct {
        PasswordControl label;
        const char* key;
        const char* text;
        QLineEdit* field;
    } rows[] = {{PasswordControl::OldLabel, "OldPassword", "Old Password", old_},
                {PasswordControl::NewLabel, "NewPassword", "New Password", new_},
                {PasswordControl::ConfirmLabel, "ConfirmPassword", "Confirmed", confirmation_}};
    for (const auto& row : rows) {
        auto* label = new QLabel(Qs(texts.Get("PASSWORD", row.key, row.text)), this);
        label->setObjectName(QString::number(static_cast<int>(row.label)));
        form->addRow(label, row.field);
    }
    layout->addLayout(form);
    QDialogButtonBox* box = Buttons(this, texts, &ok_);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (change_(Ss(old_->text()), Ss(new_->text()), Ss(confirmation_->text())))
            accept();
    });
    layout->addWidget(box);
}

} // namespace velmira::ui
