#pragma once
// A picture of the board's day: alerts per hour for the last 24 hours, or per day for the last 30,
// stacked by kind, a colour for each kind; hovering a bar says its counts.
#include <QColor>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "base/time.h"
#include "history/record.h"

class QChart;
class QChartView;
class QComboBox;

namespace ui {

// Every kind with bars in the chart, its colour and its label, in columns as many as its height
// needs; a label too long for its column is cut, and whole in its tooltip.
class ChartLegend : public QWidget {
 public:
  struct Entry {
    QString label;
    QColor colour;
    bool operator==(const Entry&) const = default;
  };
  explicit ChartLegend(QWidget* parent = nullptr);
  void setEntries(std::vector<Entry> entries);
  const std::vector<Entry>& entries() const { return entries_; }
  // Where an entry is drawn, in the legend's own coordinates.
  QRect entryRect(size_t i) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;

 private:
  int rowsFit() const;
  int lineHeight() const;
  // Each column's left edge and width for the legend's height; the last entry is the total width.
  std::vector<std::pair<int, int>> columns() const;
  std::vector<Entry> entries_;
  int laidOutRows_ = 0;
};

class DayChart : public QWidget {
 public:
  explicit DayChart(QWidget* parent = nullptr);
  // Counts from the history (per hour, UTC hours), the kinds' labels, and the time it is now.
  void setCounts(std::vector<history::Count> counts, std::map<std::string, std::string> labels, base::Instant now);
  bool days() const;
  void setDays(bool days);
  // The bars as drawn, for tests: one row per kind (its label), one count per bar.
  std::map<std::string, std::vector<int64_t>> bars() const { return bars_; }
  // Each bar's name under it; empty for a bar without one.
  QStringList categories() const { return categories_; }
  QChart* chart() const { return chart_; }
  const ChartLegend& legend() const { return *legend_; }
  // Each bar set's label and colour, as drawn.
  std::vector<ChartLegend::Entry> colours() const;
  // Its controls in the order they are laid out: the picture (which a screen reader reads as the
  // counts per kind), then the span.
  QList<QWidget*> focusOrder() const;

 private:
  void rebuild();
  QString label(const std::string& kind) const;
  // The picture in words, for a screen reader: the span, and each kind's count over it.
  void describe(const std::vector<std::string>& kinds);
  QComboBox* span_;
  QChart* chart_;
  QChartView* view_;
  ChartLegend* legend_;
  std::vector<history::Count> counts_;
  std::map<std::string, std::string> labels_;
  base::Instant now_{};
  std::map<std::string, std::vector<int64_t>> bars_;
  QStringList categories_;
  std::vector<std::string> when_;  // each bar's time, as the tooltip says it
  std::vector<std::string> kinds_;  // as the series holds them
};

}  // namespace ui
