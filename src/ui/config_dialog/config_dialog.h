#pragma once
// "Configuration Setting ": the modal configuration dialog, a thin view over
// ConfigDialogModel. Its widgets are made from the model's control rows (each named by
// its control number) and placed by config_dialog_layout.cpp; every operator action goes
// to the model, and every widget then shows the model's state again.

#include <QDialog>

#include <map>

#include "config/config_dialog_model.h"

namespace velmira::ui {

class FileChooser;

class ConfigDialog final : public QDialog {
    Q_OBJECT
public:
    // Opens the model (lists filled, controls loaded from the record, rules applied).
    ConfigDialog(ConfigDialogContext context, FileChooser& files, QWidget* parent = nullptr);

    ConfigDialogModel& Model() { return model_; }
    QWidget* Control(ConfigControl id) const { return widgets_.at(id); }
    template <typename W>
    W* ControlAs(ConfigControl id) const
    {
        return qobject_cast<W*>(Control(id));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void Wire(ConfigControl id, QWidget* widget);
    void Refresh();
    void PressOk();
    void SaveSetting();
    void LoadSetting();
    void ChangePassword();
    void BrowseIso();
    void BrowseFolder(ConfigControl pathField);

    ConfigDialogModel model_;
    FileChooser& files_;
    const OperatorTexts& texts_;
    std::map<ConfigControl, QWidget*> widgets_;
    bool refreshing_ = false;
};

// Where each control goes (config_dialog_layout.cpp): its group box and cell, and the
// group boxes in the dialog's three columns; the buttons form the bottom row.
struct ControlPlace {
    ConfigControl id;
    ConfigControl group;
    int row, column, rowSpan = 1, columnSpan = 1;
};
struct GroupPlace {
    ConfigControl group;
    int column;
};
const std::vector<ControlPlace>& ConfigControlPlaces();
const std::vector<GroupPlace>& ConfigGroupPlaces();
// The bottom row, left to right.
const std::vector<ConfigControl>& ConfigButtonRow();

} // namespace velmira::ui
