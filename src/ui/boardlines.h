#pragma once
// One line per board above the feed, with several boards: the state's dot, the board's name and
// the status line's sentence. Hidden with one board, whose status is the window's own line.
#include <QWidget>
#include <vector>

#include "ui/bridge.h"

class QGridLayout;
class QLabel;

namespace ui {

class BoardLines : public QWidget {
 public:
  explicit BoardLines(QWidget* parent = nullptr);
  void setLines(const std::vector<BoardLine>& lines);

  int count() const { return static_cast<int>(shown_.size()); }
  const BoardLine& line(int i) const { return shown_[static_cast<size_t>(i)]; }

 private:
  struct Row {
    QLabel *dot, *name, *line;
  };
  QGridLayout* grid_;
  std::vector<Row> rows_;  // as many as were ever shown; those beyond the boards hidden
  std::vector<BoardLine> shown_;
};

}  // namespace ui
