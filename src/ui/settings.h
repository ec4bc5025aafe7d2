#pragma once
// The settings window: the board's address and token, every event's sound and notification, the
// tray and the appearance. Every change goes to the controller at once; only the address and the
// token wait for "Save and connect".
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "cues/setting.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QGridLayout;

namespace ui {

class Window;

class SettingsWindow : public QWidget {
 public:
  explicit SettingsWindow(Window& w);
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

 private:
  struct Row;
  void build();
  void saveAndConnect();
  void cueRow(QGridLayout* grid, int at, const std::string& kind, const std::string& label, const std::string& hint);
  void fillChoices(Row& r);
  void selectCurrent(Row& r);
  void chosen(Row& r, const QString& text);
  void checked(const std::string& kind, const cues::Setting& s, const std::optional<base::Error>& err);
  bool store(Row& r, const cues::Setting& s);
  std::string defaultChooser();

  Window& w_;
  QLineEdit* board_ = nullptr;
  QLineEdit* token_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* result_ = nullptr;
  QComboBox* appearance_ = nullptr;
  QCheckBox* tray_ = nullptr;
  std::map<std::string, std::unique_ptr<Row>> rows_;
  std::jthread apply_;
};

}  // namespace ui
