#include "ui/boardfilter.h"

#include <QSignalBlocker>
#include <algorithm>

#include "ui/words.h"

namespace ui {

BoardFilter::BoardFilter(QWidget* parent) : QComboBox(parent) {
  setObjectName("boards");
  setToolTip(q(tx("Whose alerts the search, the chart and export show")));
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  fill(QString());
}

void BoardFilter::setHeard(const std::string& board, const std::vector<monitor::BoardView>& named) {
  if (board == heard_ && named == named_) return;
  bool atDefault = this->atDefault();
  heard_ = board;
  named_ = named;
  // One board: the board heard is chosen again, as it always was; several: a choice stays.
  fill(named.empty() ? QString::fromStdString(board) : atDefault ? QString("") : currentData().toString());
}

void BoardFilter::setHeld(const std::vector<std::string>& held) {
  if (held == held_) return;
  held_ = held;
  fill(currentData().toString());
}

// Filled without a word: the pane asks what is shown once it is done.
void BoardFilter::fill(const QString& chosen) {
  QSignalBlocker quiet(this);
  clear();
  auto add = [this](const std::string& name, const std::string& board) {
    if (findData(QString::fromStdString(board)) < 0) addItem(QString::fromStdString(name), QString::fromStdString(board));
  };
  for (const auto& b : named_) add(b.Name, b.Board);
  if (!heard_.empty()) add(heard_, heard_);
  for (const auto& b : held_) add(b, b);
  bool others = !named_.empty() || std::any_of(held_.begin(), held_.end(), [&](const std::string& b) { return b != heard_; });
  addItem(q(tx("Every board")), QString(""));
  int at = findData(chosen);
  setCurrentIndex(others && at >= 0 ? at : defaultIndex());
  setVisible(others);
}

int BoardFilter::defaultIndex() const { return heard_.empty() || !named_.empty() ? count() - 1 : 0; }

std::string BoardFilter::shown() const { return currentData().toString().toStdString(); }

}  // namespace ui
