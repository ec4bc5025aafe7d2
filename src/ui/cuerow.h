#pragma once
// One event's row in the settings window: its name and hint, the sound, a play button, whether
// it plays and whether it notifies. The row keeps its own setting and stores every change.
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "cues/setting.h"
#include "monitor/controller.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QPushButton;

namespace ui {

// The cue table's columns: the kind's name and hint take what is left; the sound, the play button
// and the two boxes have these widths, whatever their content (a long file name is cut).
inline constexpr int kCueColumns[] = {0, 190, 36, 90, 96};

class CueRow : public QObject {
 public:
  struct Hooks {
    std::function<std::string()> chooseFile;
    std::function<void(const std::string&)> showError;
  };
  // Adds its widgets to the grid at the given row; parent is the window holding the grid.
  CueRow(monitor::Controller& ctl, const protocol::AlertType& kind, const cues::Setting& setting, Hooks hooks,
         QGridLayout* grid, int at, QWidget* parent);
  ~CueRow() override;

  QComboBox* sound() const { return sound_; }
  QPushButton* play() const { return play_; }
  QCheckBox* on() const { return on_; }
  QCheckBox* notify() const { return notify_; }

 private:
  void fillChoices();
  void selectCurrent();
  void chosen(const QString& text);
  void checked(const cues::Setting& s, const base::Status& result);
  bool store(const cues::Setting& s);
  // Changes the row's own selection without taking it as the user's choice.
  void quietly(const std::function<void()>& f);

  monitor::Controller& ctl_;
  std::string kind_;
  cues::Setting setting_;
  Hooks hooks_;
  QComboBox* sound_;
  QPushButton* play_;
  QCheckBox* on_;
  QCheckBox* notify_;
  bool busy_ = false;
  std::jthread check_;  // a chosen file being tried, off the user-interface thread; last, joined first
};

}  // namespace ui
