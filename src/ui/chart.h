#pragma once
// A picture of the board's day: alerts per hour for the last 24 hours, or per day for the last 30,
// stacked by kind, a colour for each kind; hovering a bar says its counts.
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
  std::vector<history::Count> counts_;
  std::map<std::string, std::string> labels_;
  base::Instant now_{};
  std::map<std::string, std::vector<int64_t>> bars_;
  QStringList categories_;
  std::vector<std::string> when_;  // each bar's time, as the tooltip says it
};

}  // namespace ui
