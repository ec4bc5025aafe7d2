#include "ui/boardfilter.h"

#include <QAbstractItemView>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextDocument>
#include <algorithm>

#include "ui/words.h"

namespace ui {

BoardFilter::BoardFilter(QWidget* parent) : QComboBox(parent) {
  setObjectName("boards");
  // A room of its own, whatever the boards' names: a long one is cut in the middle, where an
  // address differs least, and shown whole in the tooltip and the list.
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  setMaximumWidth(fontMetrics().averageCharWidth() * kShownLength + 40);
  view()->setTextElideMode(Qt::ElideMiddle);
  connect(this, &QComboBox::currentIndexChanged, this, [this] { sayWhole(); });
  fill(QString());
}

QString BoardFilter::shownText() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, field.width() - 2);
}

void BoardFilter::sayWhole() {
  QString what = q(tx("Whose alerts the search, the chart and export show"));
  if (shownText() != currentText()) what = currentText() + "\n" + what;
  setToolTip(Qt::convertFromPlainText(what, Qt::WhiteSpaceNormal));
}

void BoardFilter::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  opt.currentText = shownText();
  p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void BoardFilter::resizeEvent(QResizeEvent* e) {
  QComboBox::resizeEvent(e);
  sayWhole();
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
    if (findData(QString::fromStdString(board)) >= 0) return;
    addItem(QString::fromStdString(name), QString::fromStdString(board));
    setItemData(count() - 1, Qt::convertFromPlainText(QString::fromStdString(name), Qt::WhiteSpaceNormal), Qt::ToolTipRole);
  };
  for (const auto& b : named_) add(b.Name, b.Board);
  if (!heard_.empty()) add(heard_, heard_);
  for (const auto& b : held_) add(b, b);
  bool others = !named_.empty() || std::any_of(held_.begin(), held_.end(), [&](const std::string& b) { return b != heard_; });
  addItem(q(tx("Every board")), QString(""));
  int at = findData(chosen);
  setCurrentIndex(others && at >= 0 ? at : defaultIndex());
  setVisible(others);
  sayWhole();
}

int BoardFilter::defaultIndex() const { return heard_.empty() || !named_.empty() ? count() - 1 : 0; }

std::string BoardFilter::shown() const { return currentData().toString().toStdString(); }

}  // namespace ui
