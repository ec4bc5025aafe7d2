#pragma once
// The settings window: the board's address and token, every event's sound and notification, the
// tray and the appearance. Every change goes to the controller at once; only the address and the
// token wait for "Save and connect".
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <thread>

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

class CueRow;

class SettingsWindow : public QWidget {
 public:
  SettingsWindow(monitor::Controller& ctl, const std::string& configDir, const std::string& version);
  ~SettingsWindow() override;

  // The file chooser; tests replace it. Gives the chosen path, or empty when nothing was chosen.
  std::function<std::string()> chooseFile;
  // Error dialogs; tests replace it to see the text.
  std::function<void(const std::string&)> showError;

  QLineEdit* boardEntry() const { return board_; }
  QLineEdit* tokenEntry() const { return token_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* resultLine() const { return result_; }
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
  QWidget* boardSection(const config::Config& cfg);
  QWidget* cueSection(const config::Config& cfg);
  QWidget* generalSection(const config::Config& cfg, const std::string& configDir, const std::string& version);
  QLayout* quietRow(const config::Config& cfg);
  QLayout* historyRow(const config::Config& cfg);
  void storeQuietHours();
  void saveAndConnect();
  void saved(const base::Result<std::string>& result);
  std::string defaultChooser();
  const CueRow* row(const std::string& kind) const;

  monitor::Controller& ctl_;
  QLineEdit* board_ = nullptr;
  QLineEdit* token_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* result_ = nullptr;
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
  std::jthread apply_;
};

}  // namespace ui
