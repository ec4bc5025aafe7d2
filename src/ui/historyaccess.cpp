// The pane from the keyboard and for a screen reader: Ctrl+F to the words, Enter from them to the
// alerts found, Escape back to the live feed, Tab through it as it is laid out; and the names of
// what a screen reader cannot tell from the widgets themselves.
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>

#include "ui/boardfilter.h"
#include "ui/chart.h"
#include "ui/feedlist.h"
#include "ui/historypane.h"
#include "ui/words.h"

namespace ui {

void HistoryPane::addKeysAndNames() {
  results_->view()->setAccessibleName(q(tx("Search results")));
  results_->view()->setAccessibleDescription(q(tx("Newest first. Enter opens the alert's page on the board")));
  search_->setAccessibleName(q(tx("Search the history")));
  search_->setAccessibleDescription(
      q(tx("Ctrl+F comes here. Enter goes to the alerts found, Escape back to the live feed")));
  for (auto* clear : search_->findChildren<QToolButton*>()) clear->setAccessibleName(q(tx("Clear the search")));
  // A screen reader on Linux names a combo box by its choice, and says this after it.
  kinds_->setAccessibleDescription(q(tx("Kind of alert")));
  when_->setAccessibleDescription(q(tx("Time of alert")));

  // From the words to the alerts found, without a trip through the filters.
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    if (!searching() || results_->model().size() == 0) return;
    auto* view = results_->view();
    if (!view->currentIndex().isValid()) view->setCurrentIndex(results_->model().index(0));
    view->setFocus(Qt::ShortcutFocusReason);
  });
  // Escape leaves the search, wherever the focus is in the window; a focus on the rows found goes
  // to the live feed's.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    bool onResults = results_->view()->hasFocus();
    leaveSearch();
    if (onResults) static_cast<FeedList*>(pages_->widget(0))->view()->setFocus(Qt::ShortcutFocusReason);
  });
}

void HistoryPane::focusSearch() {
  search_->setFocus(Qt::ShortcutFocusReason);
  search_->selectAll();
}

QList<QWidget*> HistoryPane::focusOrder() const {
  QList<QWidget*> order = chart_->focusOrder();
  order << fold_ << search_ << kinds_ << when_ << boards_ << exportButton_;
  for (int i = 0; i < pages_->count(); ++i) order << static_cast<FeedList*>(pages_->widget(i))->view();
  return order;
}

}  // namespace ui
