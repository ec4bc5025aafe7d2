// The chart of the board's day.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include "ui/chart.h"

// The legend shows a board's kinds as written, never as markup, and whole in a tooltip when cut.
TEST(DayChart, TheBoardsWordsInTheLegendAreWords) {
  ui::DayChart c;
  auto now = base::now().instant;
  int64_t hour = std::chrono::floor<std::chrono::hours>(now.time_since_epoch()).count();
  QString markup = R"(<i>Web</i> <img src="/dev/zero"> and a label far longer than any column of the legend)";
  c.setCounts({{hour, "web_visit", 2}}, {{"web_visit", markup.toStdString()}}, now);
  c.resize(700, 160);
  ASSERT_EQ(c.legend().entries().size(), 1u);
  EXPECT_EQ(c.legend().entries()[0].label, markup);
  EXPECT_EQ(c.colours(), c.legend().entries());
  EXPECT_EQ(c.bars().at("web_visit").back(), 2);
  c.show();
  auto* legend = const_cast<ui::ChartLegend*>(&c.legend());
  QPoint at = legend->entryRect(0).center();
  QHelpEvent hover(QEvent::ToolTip, at, legend->mapToGlobal(at));
  QApplication::sendEvent(legend, &hover);
  EXPECT_TRUE(QToolTip::text().contains("&lt;i&gt;Web&lt;/i&gt;")) << QToolTip::text().toStdString();
  EXPECT_TRUE(QToolTip::text().contains("any column of the legend")) << "whole";
}
