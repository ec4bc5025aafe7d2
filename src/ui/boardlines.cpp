#include "ui/boardlines.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <algorithm>

#include "ui/icons.h"
#include "ui/widgets.h"
#include "ui/words.h"

namespace ui {

namespace {

constexpr int kNameWidth = 180;  // pixels a board's name takes at most

}  // namespace

BoardLines::BoardLines(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  setObjectName("boardLines");
  setAccessibleName(q(tx("Boards")));
  // Close together: with several boards the lines take room from the feed.
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setVerticalSpacing(2);
  grid_->setColumnStretch(2, 1);
  setVisible(false);
}

void BoardLines::setLines(const std::vector<BoardLine>& lines) {
  if (lines == shown_) return;
  while (rows_.size() < lines.size()) {
    // The board's name and its words are plain text: markup in them is shown, never loaded.
    Row r{new QLabel, boldLabel({}), plainLabel(), new QPushButton(q(tx("Trust this board's certificate…")))};
    r.dot->setFixedSize(16, 16);
    r.line->setWordWrap(true);
    r.line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    int at = static_cast<int>(rows_.size());
    grid_->addWidget(r.dot, at, 0, Qt::AlignTop);
    grid_->addWidget(r.name, at, 1, Qt::AlignTop);
    grid_->addWidget(r.line, at, 2);
    grid_->addWidget(r.trust, at, 3, Qt::AlignTop);
    r.trust->setObjectName("trustCertificate");
    connect(r.trust, &QPushButton::clicked, this, [this, at] {
      if (onTrust) onTrust(static_cast<size_t>(at));
    });
    rows_.push_back(r);
  }
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    bool used = i < lines.size();
    for (QLabel* l : {r.dot, r.name, r.line}) l->setVisible(used);
    if (!used) continue;
    const BoardLine& b = lines[i];
    if (i >= shown_.size() || shown_[i].state != b.state) r.dot->setPixmap(StateIcon(b.state).icon.pixmap(16, 16));
    // A long name is cut in the middle, and is whole in its tooltip: the sentence keeps its room.
    QString shown = r.name->fontMetrics().elidedText(b.name, Qt::ElideMiddle, kNameWidth);
    r.name->setText(shown);
    r.name->setToolTip(shown == b.name ? QString() : Qt::convertFromPlainText(b.name, Qt::WhiteSpaceNormal));
    r.name->setAccessibleName(b.name);
    r.line->setText(b.line);
    r.line->setAccessibleName(b.name);
  }
  shown_ = lines;
  setVisible(!lines.empty());
  showTrust();
}

void BoardLines::setOffers(const std::vector<Offer>& offers) {
  offers_ = offers;
  showTrust();
}

void BoardLines::showTrust() {
  for (size_t i = 0; i < rows_.size(); ++i) {
    bool offered = i < shown_.size() && std::any_of(offers_.begin(), offers_.end(), [i](const Offer& o) { return o.index == i; });
    rows_[i].trust->setVisible(offered);
    if (offered) rows_[i].trust->setAccessibleDescription(shown_[i].name);
  }
}

}  // namespace ui
