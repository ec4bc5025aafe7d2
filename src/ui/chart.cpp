#include "ui/chart.h"

#include <QCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QEvent>
#include <QHelpEvent>
#include <QLegend>
#include <QPainter>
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

// The keyboard's focus rests on the picture, where a screen reader reads its counts: a frame in
// the highlight colour shows it there, whatever the style draws.
class ChartView : public QChartView {
 public:
  using QChartView::QChartView;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QChartView::paintEvent(e);
    if (!hasFocus()) return;
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
  }
  void focusInEvent(QFocusEvent* e) override {
    QChartView::focusInEvent(e);
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QChartView::focusOutEvent(e);
    viewport()->update();
  }
};

constexpr int kLabelWidth = 140;  // a kind's label is cut past this, whole in its tooltip
constexpr int kColumnGap = 10;

}  // namespace

ChartLegend::ChartLegend(QWidget* parent) : QWidget(parent) {
  setObjectName("chartLegend");
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  setFont(small);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void ChartLegend::setEntries(std::vector<Entry> entries) {
  if (entries == entries_) return;
  entries_ = std::move(entries);
  updateGeometry();
  update();
}

int ChartLegend::lineHeight() const { return fontMetrics().height() + 2; }

int ChartLegend::rowsFit() const { return std::max(1, height() / lineHeight()); }

std::vector<std::pair<int, int>> ChartLegend::columns() const {
  std::vector<std::pair<int, int>> out;
  size_t rows = static_cast<size_t>(rowsFit());
  int x = 0;
  for (size_t first = 0; first < entries_.size(); first += rows) {
    int widest = 0;
    for (size_t i = first; i < std::min(entries_.size(), first + rows); ++i)
      widest = std::max(widest, std::min(kLabelWidth, fontMetrics().horizontalAdvance(entries_[i].label)));
    int w = fontMetrics().ascent() + 4 + widest + 2;  // the advance is rounded; eliding measures finer
    out.emplace_back(x, w);
    x += w + kColumnGap;
  }
  out.emplace_back(std::max(0, x - kColumnGap), 0);
  return out;
}

QRect ChartLegend::entryRect(size_t i) const {
  auto cols = columns();
  size_t rows = static_cast<size_t>(rowsFit());
  const auto& [x, w] = cols[i / rows];
  return QRect(x, static_cast<int>(i % rows) * lineHeight(), w, lineHeight());
}

QSize ChartLegend::sizeHint() const {
  return QSize(columns().back().first, lineHeight() * static_cast<int>(std::max<size_t>(1, entries_.size())));
}

QSize ChartLegend::minimumSizeHint() const { return QSize(columns().back().first, lineHeight()); }

void ChartLegend::resizeEvent(QResizeEvent*) {
  // Another number of rows fits: the columns, and so the width wanted, change.
  if (rowsFit() == laidOutRows_) return;
  laidOutRows_ = rowsFit();
  updateGeometry();
}

void ChartLegend::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  int swatch = fontMetrics().ascent() - 2;
  for (size_t i = 0; i < entries_.size(); ++i) {
    QRect r = entryRect(i);
    p.fillRect(QRect(r.left(), r.top() + (r.height() - swatch) / 2, swatch, swatch), entries_[i].colour);
    QRect text = r.adjusted(fontMetrics().ascent() + 4, 0, 0, 0);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(entries_[i].label, Qt::ElideRight, text.width()));
  }
}

bool ChartLegend::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return QWidget::event(e);
  auto* help = static_cast<QHelpEvent*>(e);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entryRect(i).contains(help->pos()) && fontMetrics().horizontalAdvance(entries_[i].label) > kLabelWidth) {
      // A tooltip is read as markup when it looks like some: the board's words go in escaped.
      QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(entries_[i].label, Qt::WhiteSpaceNormal), this);
      return true;
    }
  QToolTip::hideText();
  e->ignore();
  return true;
}

DayChart::DayChart(QWidget* parent) : QWidget(parent) {
  span_ = new QComboBox;
  span_->setObjectName("chartSpan");
  span_->addItems({q(tx("Last 24 hours")), q(tx("Last 30 days"))});
  span_->setAccessibleDescription(q(tx("Span of the chart")));
  chart_ = new QChart;
  chart_->setBackgroundVisible(false);
  chart_->setMargins(QMargins(0, 0, 0, 0));
  // The chart's own legend shows as many kinds as fit in one column and hides the rest; this one
  // takes more columns when it needs them.
  chart_->legend()->hide();
  chart_->setAnimationOptions(QChart::NoAnimation);
  legend_ = new ChartLegend;
  view_ = new ChartView(chart_);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setObjectName("chartView");
  // A strip above the feed, not a page: the feed stays the window's main part.
  setFixedHeight(160);
  auto* side = new QVBoxLayout;
  side->addWidget(span_);
  side->addWidget(legend_, 1);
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

std::vector<ChartLegend::Entry> DayChart::colours() const {
  std::vector<ChartLegend::Entry> out;
  for (auto* series : chart_->series())
    if (auto* bars = qobject_cast<QStackedBarSeries*>(series))
      for (int i = 0; i < bars->count() && i < static_cast<int>(kinds_.size()); ++i)
        out.push_back({label(kinds_[static_cast<size_t>(i)]), bars->barSets()[i]->color()});
  return out;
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
    // Qt Charts reads a set's label as markup wherever it shows it: the board's words go in escaped.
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
  std::vector<ChartLegend::Entry> entries;
  for (size_t i = 0; i < kinds.size(); ++i) entries.push_back({label(kinds[i]), colours[i].second});
  legend_->setEntries(std::move(entries));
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
  kinds_ = kinds;
  describe(kinds);
}

}  // namespace ui
