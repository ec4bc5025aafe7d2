#include "ui/feedlist.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QFocusEvent>
#include <QListView>
#include <QPainter>
#include <QShortcut>
#include <QUrl>

#include "protocol/protocol.h"

namespace ui {

namespace {

// The keyboard's place in the list always shows: a list that takes the focus with no row current
// (after its rows were replaced) makes its first row current, and an empty one frames itself.
class RowsView : public QListView {
 protected:
  void focusInEvent(QFocusEvent* e) override {
    QListView::focusInEvent(e);
    if (!currentIndex().isValid() && model()->rowCount() > 0 && e->reason() != Qt::MouseFocusReason)
      selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
  }
  void paintEvent(QPaintEvent* e) override {
    QListView::paintEvent(e);
    if (!hasFocus() || currentIndex().isValid()) return;
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
  }
};

}  // namespace

FeedList::FeedList(QWidget* parent) : QWidget(parent) {
  model_ = new FeedModel(this);
  view_ = new RowsView;
  view_->setModel(model_);
  view_->setItemDelegate(new RowDelegate(*model_, view_));
  view_->setUniformItemSizes(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setMouseTracking(true);
  // A click opens the row's page, and so does Enter. Not through activated: on a desktop set to
  // single-click activation a click sends both, and the page would open twice.
  connect(view_, &QListView::clicked, this, [this](const QModelIndex& i) { open(i.row()); });
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), view_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { open(view_->currentIndex().row()); });
  }
  note_ = new QLabel;
  note_->setAlignment(Qt::AlignCenter);
  note_->setAttribute(Qt::WA_TransparentForMouseEvents);
  note_->setWordWrap(true);
  note_->setTextFormat(Qt::PlainText);
  note_->hide();
  auto* body = new QGridLayout(this);
  body->setContentsMargins(0, 0, 0, 0);
  body->addWidget(view_, 0, 0);
  body->addWidget(note_, 0, 0, Qt::AlignCenter);
}

void FeedList::setNote(const QString& note) {
  if (note_->text() != note) note_->setText(note);
  note_->setVisible(!note.isEmpty());
}

QString FeedList::note() const { return note_->isVisibleTo(window()) ? note_->text() : QString(); }

void FeedList::open(int row) {
  view_->clearSelection();
  if (row < 0 || row >= model_->size()) return;
  const auto& e = model_->entry(row);
  if (e.Link.empty()) return;
  if (auto page = protocol::PageURL(e.Board.empty() ? board_ : e.Board, e.Link))
    QDesktopServices::openUrl(QUrl(QString::fromStdString(*page)));
}

}  // namespace ui
