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

void BoardFilter::setHeard(const std::string& board) {
  if (board == heard_) return;
  heard_ = board;
  fill(QString::fromStdString(board));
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
  if (!heard_.empty()) addItem(QString::fromStdString(heard_), QString::fromStdString(heard_));
  for (const auto& b : held_)
    if (b != heard_) addItem(QString::fromStdString(b), QString::fromStdString(b));
  bool others = std::any_of(held_.begin(), held_.end(), [&](const std::string& b) { return b != heard_; });
  addItem(q(tx("Every board")), QString(""));
  int at = findData(chosen);
  setCurrentIndex(others && at >= 0 ? at : defaultIndex());
  setVisible(others);
}

int BoardFilter::defaultIndex() const { return heard_.empty() ? count() - 1 : 0; }

std::string BoardFilter::shown() const { return currentData().toString().toStdString(); }

}  // namespace ui
