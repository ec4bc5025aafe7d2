#pragma once
// One line per board above the feed, with several boards: the state's dot, the board's name and
// the status line's sentence. Hidden with one board, whose status is the window's own line.
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/bridge.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace ui {

class BoardLines : public QWidget {
 public:
  explicit BoardLines(QWidget* parent = nullptr);
  void setLines(const std::vector<BoardLine>& lines);
  // The boards whose certificate may be trusted: their lines offer it.
  void setOffers(const std::vector<Offer>& offers);
  std::function<void(size_t)> onTrust;  // a board's "Trust this board's certificate…", by its place
  QPushButton* trustButton(int i) const { return rows_[static_cast<size_t>(i)].trust; }

  int count() const { return static_cast<int>(shown_.size()); }
  const BoardLine& line(int i) const { return shown_[static_cast<size_t>(i)]; }

 private:
  struct Row {
    QLabel *dot, *name, *line;
    QPushButton* trust;
  };
  void showTrust();
  QGridLayout* grid_;
  std::vector<Row> rows_;  // as many as were ever shown; those beyond the boards hidden
  std::vector<BoardLine> shown_;
  std::vector<Offer> offers_;
};

}  // namespace ui
