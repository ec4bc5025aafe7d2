#include "ui/feedmodel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>
#include <chrono>

#include "feed/entry.h"
#include "ui/icons.h"
#include "ui/text.h"
#include "ui/words.h"

namespace ui {

namespace {

base::Instant now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

float Columns::minWidth(float padding) const {
  float w = padding * static_cast<float>(widths.size() - 1);
  for (size_t i = 0; i < widths.size(); ++i) w += static_cast<int>(i) == flex ? 40 : widths[i];
  return w;
}

std::vector<std::pair<float, float>> Columns::layout(float width, float padding) const {
  float fixed = padding * static_cast<float>(widths.size() - 1);
  for (size_t i = 0; i < widths.size(); ++i)
    if (static_cast<int>(i) != flex) fixed += widths[i];
  std::vector<std::pair<float, float>> out;
  float x = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    float w = static_cast<int>(i) == flex ? std::max(0.0f, width - fixed) : widths[i];
    out.emplace_back(x, w);
    x += w + padding;
  }
  return out;
}

void FeedModel::apply(const feed::Change& c) {
  if (!c.reset && c.added.empty() && rows_.size() == c.size) return;
  if (c.reset || c.added.size() >= c.size) {  // nothing of what is shown stays
    beginResetModel();
    rows_.assign(c.added.begin(), c.added.begin() + static_cast<std::ptrdiff_t>(std::min(c.added.size(), c.size)));
    endResetModel();
    return;
  }
  if (!c.added.empty()) {
    beginInsertRows({}, 0, static_cast<int>(c.added.size()) - 1);
    rows_.insert(rows_.begin(), c.added.begin(), c.added.end());
    endInsertRows();
  }
  if (rows_.size() > c.size) {
    beginRemoveRows({}, static_cast<int>(c.size), static_cast<int>(rows_.size()) - 1);
    rows_.resize(c.size);
    endRemoveRows();
  }
}

void FeedModel::append(const feed::Rows& rows) {
  if (rows.empty()) return;
  beginInsertRows({}, size(), size() + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), rows.begin(), rows.end());
  endInsertRows();
}

void FeedModel::setLabels(std::map<std::string, std::string> labels) {
  if (labels == labels_) return;
  labels_ = std::move(labels);
  if (!rows_.empty()) emit dataChanged(index(0), index(size() - 1));
}

std::string FeedModel::label(const std::string& type) const {
  if (type == feed::kNoteType) return tx("Monitor");
  auto it = labels_.find(type);
  return it != labels_.end() ? it->second : type;
}

void FeedModel::setBoardNames(const std::vector<monitor::BoardView>& boards, const std::string& unnamed) {
  if (boards == boards_ && unnamed == unnamed_) return;
  boards_ = boards;
  unnamed_ = unnamed;
  for (const auto& b : boards) formerNames_[b.Board] = b.Name;
  if (!rows_.empty()) emit dataChanged(index(0), index(size() - 1));
}

QString FeedModel::boardName(int row) const {
  const auto& e = entry(row);
  if (boards_.empty() || (e.Board.empty() && e.Type == feed::kNoteType)) return {};
  const std::string& board = e.Board.empty() ? unnamed_ : e.Board;
  for (const auto& b : boards_)
    if (b.Board == board) return QString::fromStdString(b.Name);
  auto former = formerNames_.find(board);
  return QString::fromStdString(former != formerNames_.end() ? former->second : board);
}

QVariant FeedModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= size()) return {};
  const auto& e = entry(index.row());
  if (role == Qt::DisplayRole) return QString::fromStdString(e.Text);
  // What a screen reader says of a row: all that the row shows, in the order it shows it.
  if (role == Qt::AccessibleTextRole)
    return QString::fromStdString(clock(e.Time.instant, now()) + ", " + label(e.Type) + ", " + e.Text);
  // A tooltip is read as markup when it looks like some: the board's text goes in escaped.
  if (role == Qt::ToolTipRole) {
    QString tip = QString::fromStdString(label(e.Type) + ": " + e.Text);
    if (QString board = boardName(index.row()); !board.isEmpty()) tip = board + "\n" + tip;
    return Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal);
  }
  return {};
}

namespace {

// The kind's icon, the time, the kind, the text; with several boards the board's name before the kind.
const Columns kFeedColumns{{24, 96, 150, 0}, 3}, kBoardColumns{{24, 96, 130, 150, 0}, 4};
// Room left after a board's name, which is never bold, before the kind's bold label.
constexpr int kBoardGap = 12;

const Columns& columns(const FeedModel& m) { return m.showsBoards() ? kBoardColumns : kFeedColumns; }

int padding() { return QApplication::style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing); }

}  // namespace

const RowDelegate::LaidOutRow& RowDelegate::laidOut(const feed::Row& row, const QString& board,
                                                    const QStyleOptionViewItem& option,
                                                    const std::vector<std::pair<float, float>>& cols) const {
  // Asked at every paint of every row: the font's key is made again only when the font changes,
  // and a row's clock once a second.
  if (fontKey_.isEmpty() || option.font != keyFont_) {
    keyFont_ = option.font;
    fontKey_ = option.font.key();
  }
  auto& l = laidOut_[row.get()];
  l.used = ++paints_;
  auto now = base::nowInstant();
  auto second = std::chrono::floor<std::chrono::seconds>(now);
  QString clockText = l.row && l.clockAt == second ? l.inputs.clock : QString::fromStdString(clock(row->Time.instant, now));
  l.clockAt = second;
  LayoutInputs inputs{option.rect.width(), fontKey_, clockText, board, QString::fromStdString(model_.label(row->Type))};
  if (l.row && l.inputs == inputs) return l;
  l.row = row;
  l.inputs = inputs;
  QFont bold = option.font;
  bold.setBold(true);
  auto prepared = [](const QString& text, const QFont& font) {
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);  // the board's words, never markup
    t.prepare(QTransform(), font);
    return t;
  };
  auto elided = [&](const QString& text, const QFont& font, size_t col, Qt::TextElideMode mode = Qt::ElideRight,
                    int gap = 0) {
    return prepared(QFontMetrics(font).elidedText(text, mode, static_cast<int>(cols[col].second) - gap), font);
  };
  size_t k = cols.size() - 4;  // 1 with the board's column
  if (QString key = inputs.font + '/' + QString::number(inputs.width) + '/' + QString::number(k);
      key != phrasesFor_ || phrases_.size() > 200) {
    phrases_.clear();
    phrasesFor_ = key;
  }
  auto phrase = [&](QChar column, const QString& text, auto make) -> const QStaticText& {
    auto [it, made] = phrases_.try_emplace(column + text);
    if (made) it->second = make();
    return it->second;
  };
  l.clock = phrase('c', inputs.clock, [&] { return prepared(inputs.clock, option.font); });
  // A board's name is cut in the middle, where addresses differ least; the row's tooltip has it whole.
  if (k) l.board = phrase('b', board, [&] { return elided(board, option.font, 2, Qt::ElideMiddle, kBoardGap); });
  l.label = phrase('l', inputs.label, [&] { return elided(inputs.label, bold, 2 + k); });
  // Shaping is most of a new row's cost: a one-line text that fits its column, as most do, is
  // shaped once, not measured for the cut and then laid out again.
  QString text = QString::fromStdString(row->Text);
  bool oneLine = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
    return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c.unicode() == 0x85;
  });
  if (oneLine) l.text = prepared(text, option.font);
  if (!oneLine || l.text.size().width() > static_cast<int>(cols[3 + k].second)) l.text = elided(text, option.font, 3 + k);
  // Enough for a few screens of rows; the least recently painted half goes first.
  if (laidOut_.size() > 300) {
    std::vector<quint64> uses;
    for (const auto& [_, x] : laidOut_) uses.push_back(x.used);
    std::nth_element(uses.begin(), uses.begin() + 150, uses.end());
    quint64 keepFrom = uses[150];
    std::erase_if(laidOut_, [&](const auto& kv) { return kv.second.used < keepFrom && kv.first != row.get(); });
  }
  return laidOut_.at(row.get());
}

void RowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.row() >= model_.size()) return;
  const feed::Row& row = model_.row(index.row());
  QRect r = option.rect;
  auto cols = columns(model_).layout(static_cast<float>(r.width() - 8), static_cast<float>(padding()));
  const LaidOutRow& l = laidOut(row, model_.boardName(index.row()), option, cols);
  int k = static_cast<int>(cols.size()) - 4;
  auto x = [&](int i) { return r.left() + 4 + static_cast<int>(cols[i].first); };
  auto y = [&](const QStaticText& t) { return r.top() + (r.height() - static_cast<int>(t.size().height())) / 2; };
  // The selection and the keyboard's row as the style draws them, and a frame on the keyboard's
  // row whatever the style does (the highlight's colour, or its text's on a selected row): Tab or
  // Enter into a list shows where it is.
  const QWidget* view = option.widget;
  (view ? view->style() : QApplication::style())->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, p, view);
  const QPalette& pal = option.palette;
  bool selected = option.state & QStyle::State_Selected;
  if (option.state & QStyle::State_HasFocus) {
    p->save();
    p->setPen(QPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 2));
    p->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    p->restore();
  }
  typeIcon(row->Type).paint(p, QRect(x(0) + 4, r.center().y() - 8, 16, 16));
  p->save();
  p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
  p->setFont(option.font);
  p->drawStaticText(x(1), y(l.clock), l.clock);
  if (k) p->drawStaticText(x(2), y(l.board), l.board);
  QFont bold = option.font;
  bold.setBold(true);
  p->setFont(bold);
  p->drawStaticText(x(2 + k), y(l.label), l.label);
  p->setFont(option.font);
  if (!selected && row->Type == feed::kNoteType) p->setPen(pal.color(QPalette::PlaceholderText));
  p->drawStaticText(x(3 + k), y(l.text), l.text);
  p->restore();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(static_cast<int>(columns(model_).minWidth(static_cast<float>(padding()))), rowHeight(option.font));
}

QString RowDelegate::boardShown(int row) const {
  auto it = laidOut_.find(model_.row(row).get());
  return it == laidOut_.end() ? QString() : it->second.board.text();
}

QString RowDelegate::textShown(int row) const {
  auto it = laidOut_.find(model_.row(row).get());
  return it == laidOut_.end() ? QString() : it->second.text.text();
}

int RowDelegate::rowHeight(const QFont& font) { return std::max(28, QFontMetrics(font).height() + 10); }

}  // namespace ui
