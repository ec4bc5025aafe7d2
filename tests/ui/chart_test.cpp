// The chart of the board's day.
#include <gtest/gtest.h>

#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QTextDocument>

#include "ui/chart.h"

// The legend reads its labels as markup; a board's kinds show as written.
TEST(DayChart, TheBoardsWordsInTheLegendAreWords) {
  ui::DayChart c;
  auto now = base::now().instant;
  int64_t hour = std::chrono::floor<std::chrono::hours>(now.time_since_epoch()).count();
  c.setCounts({{hour, "web_visit", 2}}, {{"web_visit", R"(<i>Web</i> <img src="/dev/zero">)"}}, now);
  auto markers = c.chart()->legend()->markers();
  ASSERT_EQ(markers.size(), 1);
  QTextDocument shown;
  shown.setHtml(markers[0]->label());
  EXPECT_EQ(shown.toPlainText().toStdString(), R"(<i>Web</i> <img src="/dev/zero">)");
  EXPECT_EQ(c.bars().at("web_visit").back(), 2);
}
