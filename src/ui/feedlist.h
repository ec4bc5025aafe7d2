#pragma once
// A list of alerts as the window shows them, the live feed or a search's rows: a row's page opens
// on a click or Enter, and a sentence stands over the list when there is something to say (it is
// empty, the history cannot be read).
#include <QWidget>
#include <string>

#include "ui/feedmodel.h"

class QLabel;
class QListView;

namespace ui {

class FeedList : public QWidget {
 public:
  explicit FeedList(QWidget* parent = nullptr);
  FeedModel& model() { return *model_; }
  const FeedModel& model() const { return *model_; }
  QListView* view() const { return view_; }
  // The board whose pages the rows open; a row of another board opens its own.
  void setBoard(const std::string& board) { board_ = board; }
  // The sentence over the list; empty for none.
  void setNote(const QString& note);
  // The sentence as shown; empty while there is none or the list is hidden.
  QString note() const;

 private:
  void open(int row);

  FeedModel* model_;
  QListView* view_;
  QLabel* note_;
  std::string board_;
};

}  // namespace ui
