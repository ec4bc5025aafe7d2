#include "ui/feedmodel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <chrono>

#include "ui/icons.h"
#include "ui/text.h"

namespace ui {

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

void FeedModel::setLabels(std::map<std::string, std::string> labels) {
  if (labels == labels_) return;
  labels_ = std::move(labels);
  if (!rows_.empty()) emit dataChanged(index(0), index(size() - 1));
}

std::string FeedModel::label(const std::string& type) const {
  if (type == "monitor") return "Monitor";
  auto it = labels_.find(type);
  return it != labels_.end() ? it->second : type;
}

QVariant FeedModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= size()) return {};
  const auto& e = entry(index.row());
  if (role == Qt::DisplayRole) return QString::fromStdString(e.Text);
  // A tooltip is read as markup when it looks like some: the board's text goes in escaped.
  if (role == Qt::ToolTipRole)
    return Qt::convertFromPlainText(QString::fromStdString(label(e.Type) + ": " + e.Text), Qt::WhiteSpaceNormal);
  return {};
}

namespace {

const Columns kFeedColumns{{24, 96, 150, 0}, 3};

int padding() { return QApplication::style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing); }

base::Instant now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

void RowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.row() >= model_.size()) return;
  p->save();
  QRect r = option.rect;
  auto cols = kFeedColumns.layout(static_cast<float>(r.width() - 8), static_cast<float>(padding()));
  auto rect = [&](int i) {
    return QRect(r.left() + 4 + static_cast<int>(cols[i].first), r.top(), static_cast<int>(cols[i].second), r.height());
  };
  const feed::Entry& e = model_.entry(index.row());
  QRect iconRect = rect(0);
  typeIcon(e.Type).paint(p, QRect(iconRect.left() + 4, iconRect.center().y() - 8, 16, 16));
  const QPalette& pal = option.palette;
  p->setPen(pal.color(QPalette::Text));
  p->drawText(rect(1), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(clock(e.Time.instant, now())));
  QFont bold = option.font;
  bold.setBold(true);
  p->setFont(bold);
  QFontMetrics bm(bold);
  p->drawText(rect(2), Qt::AlignVCenter | Qt::AlignLeft,
              bm.elidedText(QString::fromStdString(model_.label(e.Type)), Qt::ElideRight, rect(2).width()));
  p->setFont(option.font);
  QFontMetrics fm(option.font);
  p->setPen(e.Type == "monitor" ? pal.color(QPalette::PlaceholderText) : pal.color(QPalette::Text));
  p->drawText(rect(3), Qt::AlignVCenter | Qt::AlignLeft,
              fm.elidedText(QString::fromStdString(e.Text), Qt::ElideRight, rect(3).width()));
  p->restore();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(static_cast<int>(kFeedColumns.minWidth(static_cast<float>(padding()))),
               std::max(28, QFontMetrics(option.font).height() + 10));
}

}  // namespace ui
