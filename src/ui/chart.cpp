#include "ui/chart.h"

#include <QCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLegend>
#include <QBarLegendMarker>
#include <QLegendMarker>
#include <QStackedBarSeries>
#include <QTextDocument>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/bars.h"
#include "ui/words.h"

namespace ui {

namespace {

// A kind keeps its colour from one minute to the next: the colours go round the kinds in the
// board's order (the labels' keys), and a kind the board did not list takes one by its name.
QColor colourOf(const std::string& kind, const std::map<std::string, std::string>& labels) {
  static const QColor palette[] = {{0x3b, 0x7d, 0xd8}, {0xe0, 0x7b, 0x39}, {0x2e, 0xa0, 0x5a}, {0xc2, 0x3b, 0x3b},
                                   {0x8e, 0x5c, 0xc6}, {0x1f, 0xa8, 0xa8}, {0xd0, 0xa2, 0x1c}, {0x9a, 0x6b, 0x4f},
                                   {0xd6, 0x5d, 0xa8}, {0x6b, 0x7f, 0x8e}};
  size_t at = std::hash<std::string>{}(kind);
  if (auto it = labels.find(kind); it != labels.end()) at = static_cast<size_t>(std::distance(labels.begin(), it));
  return palette[at % std::size(palette)];
}

}  // namespace

DayChart::DayChart(QWidget* parent) : QWidget(parent) {
  span_ = new QComboBox;
  span_->setObjectName("chartSpan");
  span_->addItems({q(tx("Last 24 hours")), q(tx("Last 30 days"))});
  span_->setAccessibleDescription(q(tx("Span of the chart")));
  chart_ = new QChart;
  chart_->setBackgroundVisible(false);
  chart_->setMargins(QMargins(0, 0, 0, 0));
  chart_->legend()->setAlignment(Qt::AlignRight);
  chart_->setAnimationOptions(QChart::NoAnimation);
  view_ = new QChartView(chart_);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setObjectName("chartView");
  // A strip above the feed, not a page: the feed stays the window's main part.
  setFixedHeight(160);
  auto* side = new QVBoxLayout;
  side->addWidget(span_);
  side->addStretch();
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(view_, 1);
  box->addLayout(side);
  connect(span_, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
  describe({});
}

QString DayChart::label(const std::string& kind) const {
  auto it = labels_.find(kind);
  return QString::fromStdString(it != labels_.end() ? it->second : kind);
}

QList<QWidget*> DayChart::focusOrder() const { return {view_, span_}; }

void DayChart::describe(const std::vector<std::string>& kinds) {
  QString name = days() ? q(tx("Alerts per day, last 30 days")) : q(tx("Alerts per hour, last 24 hours"));
  QStringList counts;
  for (const auto& k : kinds) {
    int64_t total = 0;
    for (int64_t v : bars_[k]) total += v;
    counts << QString("%1: %2").arg(label(k)).arg(total);
  }
  // The view and its viewport, where the keyboard's focus lands, say the same; setting it tells a
  // screen reader of the change.
  for (QWidget* w : {static_cast<QWidget*>(view_), view_->viewport()}) {
    w->setAccessibleName(name);
    w->setAccessibleDescription(counts.isEmpty() ? q(tx("No alerts")) : counts.join(", "));
  }
}

bool DayChart::days() const { return span_->currentIndex() == 1; }
void DayChart::setDays(bool d) { span_->setCurrentIndex(d ? 1 : 0); }

void DayChart::setCounts(std::vector<history::Count> counts, std::map<std::string, std::string> labels,
                         base::Instant now) {
  counts_ = std::move(counts);
  labels_ = std::move(labels);
  now_ = now;
  rebuild();
}

void DayChart::rebuild() {
  auto b = MakeBars(counts_, now_, days());
  int n = static_cast<int>(b.names.size());
  categories_.clear();
  for (const auto& name : b.names) categories_ << QString::fromStdString(name);
  when_ = std::move(b.when);
  bars_ = std::move(b.counts);
  const auto& kinds = b.kinds;

  chart_->removeAllSeries();
  for (auto* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  auto* series = new QStackedBarSeries;
  series->setBarWidth(0.8);
  std::vector<std::pair<QBarSet*, QColor>> colours;
  for (const auto& k : kinds) {
    // The legend reads its labels as markup: the board's words go in escaped.
    auto* set = new QBarSet(label(k).toHtmlEscaped());
    for (int64_t v : bars_[k]) *set << static_cast<qreal>(v);
    series->append(set);
    colours.emplace_back(set, colourOf(k, labels_));
  }
  connect(series, &QStackedBarSeries::hovered, this, [this, kinds](bool on, int index, QBarSet*) {
    if (!on || index < 0 || index >= static_cast<int>(when_.size())) {
      QToolTip::hideText();
      return;
    }
    QString tip = QString::fromStdString(when_[static_cast<size_t>(index)]);
    for (const auto& k : kinds)
      if (int64_t v = bars_[k][static_cast<size_t>(index)]) tip += QString("\n%1: %2").arg(label(k)).arg(v);
    // A tooltip is read as markup when it looks like some: the board's words go in escaped.
    QToolTip::showText(QCursor::pos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), view_);
  });
  chart_->addSeries(series);
  // After adding: the chart's theme colours a series as it joins.
  for (auto [set, colour] : colours) {
    set->setColor(colour);
    set->setBorderColor(colour);
  }
  // The strip has room for the busiest few kinds in its legend; hovering a bar names them all.
  constexpr size_t kLegendRows = 6;
  for (auto* marker : chart_->legend()->markers(series)) {
    auto* bar = qobject_cast<QBarLegendMarker*>(marker);
    auto at = std::find_if(colours.begin(), colours.end(), [&](const auto& c) { return bar && c.first == bar->barset(); });
    if (at != colours.end() && static_cast<size_t>(at - colours.begin()) >= kLegendRows) marker->setVisible(false);
  }
  auto* x = new QCategoryAxis;
  x->setRange(-0.5, n - 0.5);
  x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (int i = 0; i < n; ++i)
    if (!categories_[i].isEmpty()) x->append(categories_[i], i);
  chart_->addAxis(x, Qt::AlignBottom);
  series->attachAxis(x);
  auto* y = new QValueAxis;
  y->setLabelFormat("%d");
  y->setRange(0, static_cast<qreal>(b.most));
  y->applyNiceNumbers();
  chart_->addAxis(y, Qt::AlignLeft);
  series->attachAxis(y);
  QPalette pal = palette();
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  for (auto* axis : {static_cast<QAbstractAxis*>(x), static_cast<QAbstractAxis*>(y)}) {
    axis->setLabelsColor(pal.color(QPalette::WindowText));
    axis->setLabelsFont(small);
    axis->setGridLineVisible(axis == y);
  }
  y->setTickCount(3);
  chart_->legend()->setLabelColor(pal.color(QPalette::WindowText));
  chart_->legend()->setFont(small);
  describe(kinds);
}

}  // namespace ui
