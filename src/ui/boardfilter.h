#pragma once
// Whose alerts the history's search, chart and export show. Hidden while the history holds only
// the board the monitor hears; else it offers that board first (chosen unless the sysop chose
// another), the others by their address, and every board. With several boards it offers each by
// its name, the first first, then boards no longer followed by their address, and every board,
// chosen unless the sysop chose another.
#include <QComboBox>
#include <string>
#include <vector>

#include "monitor/controller.h"

namespace ui {

class BoardFilter : public QComboBox {
 public:
  explicit BoardFilter(QWidget* parent = nullptr);
  // The board the monitor hears; empty when none is set, and then every board is the default.
  // named: every board followed, with several; else empty.
  void setHeard(const std::string& board, const std::vector<monitor::BoardView>& named = {});
  // The boards whose alerts the history holds.
  void setHeld(const std::vector<std::string>& held);
  // The chosen board; empty for every board.
  std::string shown() const;
  bool atDefault() const { return currentIndex() == defaultIndex(); }
  void chooseDefault() { setCurrentIndex(defaultIndex()); }

  // The chosen board's name as shown, cut in the middle when it is longer than the room.
  QString shownText() const;
  static constexpr int kShownLength = 18;  // characters of room at most, and the arrow's

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void fill(const QString& chosen);
  // The tooltip: what the choice does, after the chosen board's whole name when it is cut.
  void sayWhole();
  int defaultIndex() const;
  std::string heard_;
  std::vector<std::string> held_;
  std::vector<monitor::BoardView> named_;
};

}  // namespace ui
