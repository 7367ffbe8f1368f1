#pragma once
// The configuration lock's two small dialogs (neither has a title): the authentication
// asked before the configuration opens, and the change of the lock password. Their
// password fields hide what is typed; the texts never leave the dialog except through
// Password() / the change callback.

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace velmira {
class OperatorTexts;
}

namespace velmira::ui {

class AuthenticationDialog final : public QDialog {
    Q_OBJECT
public:
    AuthenticationDialog(const OperatorTexts& texts, QWidget* parent = nullptr);
    std::string Password() const;
    QLineEdit* PasswordField() const { return password_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QLineEdit* password_;
    QPushButton* ok_;
};

class ChangePasswordDialog final : public QDialog {
    Q_OBJECT
public:
    // `change` is called with the old, new and confirmed texts on OK; the dialog closes
    // when it returns true and stays open (keeping what was typed) otherwise.
    using Change = std::function<bool(const std::string&, const std::string&, const std::string&)>;
    ChangePasswordDialog(const OperatorTexts& texts, Change change, QWidget* parent = nullptr);
    QLineEdit* OldField() const { return old_; }
    QLineEdit* NewField() const { return new_; }
    QLineEdit* ConfirmationField() const { return confirmation_; }
    QPushButton* OkButton() const { return ok_; }

private:
    Change change_;
    QLineEdit* old_;
    QLineEdit* new_;
    QLineEdit* confirmation_;
    QPushButton* ok_;
};

} // namespace velmira::ui
