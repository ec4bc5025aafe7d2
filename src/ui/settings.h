#pragma once
// The settings window: the boards (BoardSection), every event's sound and notification, the tray
// and the appearance. Every change goes to the controller at once; only a board's address, token
// and name wait for "Save and connect".
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "monitor/controller.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QLayout;
class QSpinBox;
class QTimeEdit;

namespace ui {

class BoardSection;
class CueRow;

class SettingsWindow : public QWidget {
 public:
  SettingsWindow(monitor::Controller& ctl, const std::string& configDir, const std::string& version);
  ~SettingsWindow() override;

  // The file chooser; tests replace it. Gives the chosen path, or empty when nothing was chosen.
  std::function<std::string()> chooseFile;
  // Error dialogs; tests replace it to see the text.
  std::function<void(const std::string&)> showError;

  BoardSection* boards() const { return boards_; }
  QLineEdit* boardEntry() const;
  QLineEdit* tokenEntry() const;
  QPushButton* saveButton() const;
  QLabel* resultLine() const;
  QComboBox* soundChoice(const std::string& kind) const;
  QCheckBox* playBox(const std::string& kind) const;
  QCheckBox* notifyBox(const std::string& kind) const;
  QPushButton* playButton(const std::string& kind) const;
  QComboBox* appearanceChoice() const { return appearance_; }
  QCheckBox* trayBox() const { return tray_; }
  QCheckBox* loginBox() const { return login_; }
  QCheckBox* quietBox() const { return quiet_; }
  QTimeEdit* quietFrom() const { return quietFrom_; }
  QTimeEdit* quietTo() const { return quietTo_; }
  QCheckBox* quietNotifyBox() const { return quietNotify_; }
  QSpinBox* historyDays() const { return historyDays_; }
  QSpinBox* historyRows() const { return historyRows_; }
  QSpinBox* historySize() const { return historySize_; }

 private:
  QWidget* cueSection(const config::Config& cfg);
  QWidget* generalSection(const config::Config& cfg, const std::string& configDir, const std::string& version);
  QLayout* quietRow(const config::Config& cfg);
  QLayout* historyRow(const config::Config& cfg);
  void storeQuietHours();
  std::string defaultChooser();
  const CueRow* row(const std::string& kind) const;

  monitor::Controller& ctl_;
  BoardSection* boards_ = nullptr;
  QComboBox* appearance_ = nullptr;
  QCheckBox* tray_ = nullptr;
  QCheckBox* login_ = nullptr;
  QCheckBox* quiet_ = nullptr;
  QTimeEdit* quietFrom_ = nullptr;
  QTimeEdit* quietTo_ = nullptr;
  QCheckBox* quietNotify_ = nullptr;
  QSpinBox* historyDays_ = nullptr;
  QSpinBox* historyRows_ = nullptr;
  QSpinBox* historySize_ = nullptr;
  std::map<std::string, CueRow*> rows_;  // children of this window
};

}  // namespace ui
