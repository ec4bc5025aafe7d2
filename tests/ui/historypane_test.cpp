// The history pane as a sysop uses it: the search, its filters and pages, export, and the chart,
// over a real history written by a real controller from board-sim's alerts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include "history/store.h"
#include "rig.h"
#include "sim.h"
#include "support/controller.h"
#include "ui/bars.h"
#include "ui/boardfilter.h"
#include "ui/chart.h"
#include "ui/feedlist.h"
#include "ui/settings.h"

using uitest::Desk;
using uitest::screenshot;
using uitest::waitUntil;

namespace {

// A history of 250 logins, an upload and a new user, all written.
struct Filled {
  boardsim::Server sim{{}};
  Desk d{sim.address(), true, true};
  ui::HistoryPane& pane = d.pane();
  ui::FeedModel& found = pane.results()->model();

  Filled() {
    EXPECT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected"); }));
    for (int i = 0; i < 250; ++i) sim.addAlert("terminal_login", "Paged login " + std::to_string(i));
    sim.addAlert("file_upload", "Upload: ELLIS.ZIP in Files/Games", "/files/games/ellis.zip");
    sim.addAlert("new_user", "New user: Dara Ellis (dara)", "/users/dara");
    EXPECT_TRUE(waitUntil([&] { return d.rows() >= 252; }));
    d.history->Flush();
  }
  QListView* results() const { return pane.results()->view(); }
  // The first page of a search for `words`.
  bool search(const QString& words) {
    pane.searchField()->setText(words);
    return waitUntil([&] { return pane.searching() && found.size() > 0; });
  }
};

}  // namespace

TEST(HistoryPane, TypingSearchesTheWholeHistoryAndTheRowsOpenTheirPages) {
  Filled f;
  OpenedLinks links;
  QTest::keyClicks(f.pane.searchField(), "ellis");
  ASSERT_TRUE(waitUntil([&] { return f.pane.searching() && f.found.size() == 2; }));
  EXPECT_EQ(f.found.entry(0).Text, "New user: Dara Ellis (dara)");
  EXPECT_EQ(f.found.entry(1).Text, "Upload: ELLIS.ZIP in Files/Games");
  EXPECT_FALSE(f.results()->isHidden());
  screenshot(&f.d.win(), "main-search");
  QTest::mouseClick(f.results()->viewport(), Qt::LeftButton, {}, f.results()->visualRect(f.found.index(0)).center());
  ASSERT_EQ(links.urls.size(), 1);
  EXPECT_EQ(links.urls[0].toStdString(), f.sim.address() + "/users/dara");
}

TEST(HistoryPane, AKindOrATimeNarrowsTheSearch) {
  Filled f;
  ASSERT_TRUE(f.search("ellis"));
  auto* kinds = f.pane.kindFilter();
  kinds->setCurrentIndex(kinds->findData("file_upload"));
  ASSERT_TRUE(waitUntil([&] { return f.found.size() == 1; }));
  EXPECT_EQ(f.found.entry(0).Type, "file_upload");
  kinds->setCurrentIndex(0);
  // Everything here came today.
  f.pane.whenFilter()->setCurrentIndex(f.pane.whenFilter()->findData(1));
  ASSERT_TRUE(waitUntil([&] { return f.found.size() == 2; }));
}

TEST(HistoryPane, AWordNothingHoldsSaysSo) {
  Filled f;
  f.pane.searchField()->setText("nowhere");
  ASSERT_TRUE(waitUntil([&] { return f.pane.results()->note() == "No alerts in the history match."; }));
}

// The history writes every half second: a search typed just as alerts come finds them not yet
// written, and takes them once they are, above the rows it shows.
TEST(HistoryPane, ASearchTakesTheMatchingRowsWrittenAfterIt) {
  boardsim::Server sim{{}};
  Desk d{sim.address(), true, true};
  ui::HistoryPane& pane = d.pane();
  ui::FeedModel& found = pane.results()->model();
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected"); }));
  pane.searchField()->setText("zanzibar");
  ASSERT_TRUE(waitUntil([&] { return pane.results()->note() == "No alerts in the history match."; }));
  sim.addAlert("terminal_login", "Zanzibar logged in");
  ASSERT_TRUE(waitUntil([&] { return found.size() == 1; }));
  EXPECT_EQ(pane.results()->note(), "");
  sim.addAlert("file_upload", "Upload: ZANZIBAR.ZIP");
  ASSERT_TRUE(waitUntil([&] { return found.size() == 2; }));
  EXPECT_EQ(found.entry(0).Text, "Upload: ZANZIBAR.ZIP");
  EXPECT_EQ(found.entry(1).Text, "Zanzibar logged in");
}

// One page until the list is scrolled (a new search once asked for more at once, on the last
// search's scroll range).
TEST(HistoryPane, PagesComeOnlyAsTheListScrolls) {
  Filled f;
  ASSERT_TRUE(f.search("ellis"));
  f.pane.searchField()->setText("paged");
  ASSERT_TRUE(waitUntil([&] { return f.found.size() >= 100; }));
  EXPECT_EQ(f.found.size(), 100) << "whole pages, and only as the list scrolls";
  ASSERT_TRUE(waitUntil([&] {
    f.results()->scrollToBottom();
    return f.found.size() == 250;
  })) << f.found.size();
  EXPECT_EQ(f.found.entry(249).Text, "Paged login 0");
}

namespace ui {
// Reaches the pane's bound on the rows it keeps.
struct HistoryPaneProbe {
  static void keepRows(HistoryPane& p, int rows) { p.rowsKept_ = rows; }
};
}  // namespace ui

// A search left open while matching rows come in a few at a time keeps a bounded list: the oldest
// go, and scrolling down pages them in again, in order, none missing and none twice. What the
// sysop paged in himself stays while more come.
TEST(HistoryPane, ASearchLeftOpenKeepsABoundedListThatStillPagesToTheOldest) {
  Filled f;
  ui::HistoryPaneProbe::keepRows(f.pane, 150);
  ASSERT_TRUE(f.search("paged"));
  ASSERT_EQ(f.found.size(), 100);
  auto login = [](int i) { return "Paged login " + std::to_string(i); };
  int next = 250;
  auto write = [&](int n) {
    for (int i = 0; i < n; ++i) f.sim.addAlert("terminal_login", login(next++));
    EXPECT_TRUE(waitUntil([&] { return f.d.entryAt(0).Text == login(next - 1); }));
    f.d.history->Flush();
    return waitUntil([&] { return f.found.size() > 0 && f.found.entry(0).Text == login(next - 1); });
  };
  while (next < 450) {
    ASSERT_TRUE(write(3)) << next;
    ASSERT_LE(f.found.size(), 150) << next;
  }
  EXPECT_EQ(f.found.size(), 150);
  auto inOrderToTheOldest = [&] {
    if (f.found.size() != next) return testing::AssertionFailure() << f.found.size() << " rows of " << next;
    for (int row = 0; row < next; ++row)
      if (f.found.entry(row).Text != login(next - 1 - row))
        return testing::AssertionFailure() << "row " << row << ": " << f.found.entry(row).Text;
    return testing::AssertionSuccess();
  };
  ASSERT_TRUE(waitUntil([&] {
    f.results()->scrollToBottom();
    return f.found.size() >= next;
  })) << f.found.size();
  EXPECT_TRUE(inOrderToTheOldest());
  ASSERT_TRUE(write(3));
  EXPECT_TRUE(inOrderToTheOldest());
}

TEST(HistoryPane, ExportWritesEveryRowOfTheSearch) {
  Filled f;
  ASSERT_TRUE(f.search("paged"));
  std::string csv = f.d.dir / "paged.csv";
  f.pane.exportTo(QString::fromStdString(csv));
  ASSERT_TRUE(waitUntil([&] { return !f.pane.exportResult().isEmpty(); }));
  EXPECT_EQ(f.pane.exportResult(), "done");
  std::string text = testsupport::readFile(csv);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 251);
  EXPECT_TRUE(text.starts_with("time,kind,text,link,details,id,caught_up\r\n")) << text.substr(0, 80);
}

TEST(HistoryPane, EscapeLeavesTheSearchForTheLiveFeed) {
  Filled f;
  ASSERT_TRUE(f.search("paged"));
  QTest::keyClick(f.pane.searchField(), Qt::Key_Escape);
  EXPECT_FALSE(f.pane.searching());
  EXPECT_TRUE(f.pane.searchField()->text().isEmpty());
  EXPECT_TRUE(f.d.win().list()->isVisibleTo(&f.d.win()));
}

// This hour's alerts by kind, and the last 30 days.
TEST(HistoryPane, TheChartCountsTheAlertsByKindPerHourAndPerDay) {
  Filled f;
  auto* chart = f.pane.chart();
  f.pane.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return chart->isVisibleTo(&f.d.win()) && !chart->bars().empty(); }));
  auto bars = chart->bars();
  EXPECT_EQ(bars.at("terminal_login").back(), 250);
  EXPECT_EQ(bars.at("file_upload").back(), 1);
  EXPECT_EQ(chart->categories().size(), 24);
  screenshot(&f.d.win(), "main-chart");
  chart->setDays(true);
  EXPECT_EQ(chart->categories().size(), 30);
  EXPECT_EQ(chart->bars().at("terminal_login").back(), 250);
  chart->setDays(false);
}

// A first start as the demo sets one up: the place before the board's first alert, and three days
// of alerts in the catch-up. The chart puts each alert in the hour the board gives, not in the
// minute of the catch-up; what a screen reader hears of it tells the same counts; and its legend
// names every colour, at the window's first size and at a larger one.
TEST(HistoryPane, AFirstStartsCatchUpIsChartedWhenTheAlertsHappened) {
  boardsim::Options so;
  so.preload = 600;
  so.preloadHours = 72;
  boardsim::Server sim(so);
  config::State place;
  place.Boards = {{sim.address(), "0-0", "", 0, {}}};
  Desk d({{sim.address(), "demo-token", ""}}, true, true, std::chrono::seconds(30), place);
  auto& win = d.win();
  auto& pane = d.pane();
  auto* chart = pane.chart();
  ASSERT_TRUE(waitUntil([&] {
    for (int i = 0; i < d.rows(); ++i)
      if (d.entryAt(i).Text.starts_with("Caught up: 600")) return true;
    return false;
  }));
  d.history->Flush();

  // The board's own times, as the history keeps them, counted per hour.
  std::vector<history::Count> happened;
  {
    auto s = history::Store::OpenExisting(d.dir / "history.db");
    ASSERT_TRUE(s);
    auto rows = s->Search({}, 0, 1000);
    ASSERT_TRUE(rows);
    std::map<std::pair<int64_t, std::string>, int64_t> per;
    for (const auto& r : *rows)
      if (!r.ID.empty()) ++per[{std::chrono::floor<std::chrono::hours>(r.Time.instant.time_since_epoch()).count(), r.Kind}];
    for (const auto& [at, n] : per) happened.push_back({at.first, at.second, n});
  }
  auto charted = [&](bool days) {
    chart->setDays(days);
    pane.refreshChart();
    // Asked again should the hour turn meanwhile.
    return waitUntil([&] {
      if (chart->bars() == ui::MakeBars(happened, base::now().instant, days).counts) return true;
      pane.refreshChart();
      return false;
    });
  };
  auto totals = [&] {
    std::map<QString, int64_t> out;
    for (const auto& [kind, bars] : chart->bars())
      out[QString::fromStdString(pane.labels().at(kind))] = std::accumulate(bars.begin(), bars.end(), int64_t{0});
    return out;
  };
  auto heard = [&] {
    std::map<QString, int64_t> out;
    for (const QString& part : chart->focusOrder()[0]->accessibleDescription().split(", ")) {
      auto colon = part.lastIndexOf(": ");
      out[part.left(colon)] = part.mid(colon + 2).toLongLong();
    }
    return out;
  };
  ASSERT_TRUE(charted(false));
  ASSERT_TRUE(chart->isVisibleTo(&win));
  std::vector<int64_t> perHour(24);
  for (const auto& [_, bars] : chart->bars())
    for (size_t i = 0; i < bars.size(); ++i) perHour[i] += bars[i];
  int64_t day = std::accumulate(perHour.begin(), perHour.end(), int64_t{0});
  EXPECT_GT(day, 50);
  EXPECT_LT(day, 600) << "the day's alerts, not the three days'";
  EXPECT_GE(std::count_if(perHour.begin(), perHour.end(), [](int64_t n) { return n > 0; }), 6) << "spread over the day";
  EXPECT_LT(perHour.back(), day / 2) << "not one bar at the catch-up's hour";
  EXPECT_EQ(chart->focusOrder()[0]->accessibleName(), "Alerts per hour, last 24 hours");
  EXPECT_EQ(heard(), totals());

  // The legend: an entry for every colour drawn, each whole within it, at both sizes and spans.
  auto legendWhole = [&](const char* where) {
    const auto& legend = chart->legend();
    EXPECT_TRUE(legend.isVisible()) << where;
    EXPECT_EQ(legend.entries(), chart->colours()) << where;
    EXPECT_EQ(legend.entries().size(), chart->bars().size()) << where;
    QRect inChart(legend.mapTo(chart, QPoint(0, 0)), legend.size());
    EXPECT_TRUE(chart->rect().contains(inChart)) << where;
    for (size_t i = 0; i < legend.entries().size(); ++i) {
      EXPECT_TRUE(legend.rect().contains(legend.entryRect(i))) << where << ": " << legend.entries()[i].label.toStdString();
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(legend.entryRect(i).intersects(legend.entryRect(j))) << where;
    }
  };
  EXPECT_GE(chart->bars().size(), 8u);
  for (QSize size : {QSize(760, 460), QSize(1200, 800)}) {
    win.resize(size);
    QCoreApplication::processEvents();
    ASSERT_TRUE(chart->isVisible());
    legendWhole(size.width() == 760 ? "760x460, a day" : "1200x800, a day");
    if (size.width() == 760) screenshot(&win, "main-first-start");
  }
  ASSERT_TRUE(charted(true));
  EXPECT_EQ(chart->focusOrder()[0]->accessibleName(), "Alerts per day, last 30 days");
  EXPECT_EQ(heard(), totals());
  int64_t month = 0;
  for (const auto& [_, n] : totals()) month += n;
  EXPECT_EQ(month, 600);
  legendWhole("1200x800, a month");
  screenshot(&win, "main-first-start-30-days");
  win.resize(760, 460);
  QCoreApplication::processEvents();
  legendWhole("760x460, a month");
  chart->setDays(false);
}

// At the window's first size, 760 by 460, the chart, the search and rows of the feed all fit;
// folding the chart gives the feed its room, and the next start keeps it folded.
TEST(HistoryPane, FoldingTheChartGivesTheFeedItsRoomAndTheNextStartKeepsItFolded) {
  Filled f;
  auto& win = f.d.win();
  auto* chart = f.pane.chart();
  f.pane.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return chart->isVisibleTo(&win) && !chart->bars().empty(); }));
  win.resize(760, 460);
  QCoreApplication::processEvents();
  EXPECT_EQ(win.size(), QSize(760, 460));
  EXPECT_TRUE(chart->isVisible());
  EXPECT_EQ(chart->height(), 160) << "the chart whole";
  EXPECT_TRUE(f.pane.searchField()->isVisible());
  EXPECT_GE(win.list()->height(), 3 * win.list()->sizeHintForRow(0)) << "and three rows of the feed at least";
  screenshot(&win, "main-760x460-chart");
  ASSERT_TRUE(f.pane.chartFold()->isVisible());
  int listHigh = win.list()->height();
  QTest::mouseClick(f.pane.chartFold(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(chart->isVisible());
  EXPECT_GT(win.list()->height(), listHigh + 100);
  ASSERT_TRUE(waitUntil([&] { return f.d.store.LoadConfig().config.ChartFolded; }));
  screenshot(&win, "main-760x460-folded");
  {
    history::Browser browser(f.d.dir / "history.db");
    ui::Bridge bridge("");
    ui::Desktop next(*uitest::app(), bridge, *f.d.ctl, browser, "0.1.0", f.d.dir.path());
    EXPECT_TRUE(ui::DesktopProbe::pane(next).chartFolded());
  }
  QTest::mouseClick(f.pane.chartFold(), Qt::LeftButton);
  EXPECT_TRUE(chart->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !f.d.store.LoadConfig().config.ChartFolded; }));
}

// Where the history holds alerts of more than one board, a filter offers each, the board the
// monitor hears first and chosen; the search, the chart, export and the rows' pages follow it.
// With one board there is no filter at all.
TEST(HistoryPane, ABoardFilterWhereTheHistoryHoldsSeveralBoards) {
  boardsim::Server a({}), b({});
  OpenedLinks links;
  Desk d(a.address(), true, true);
  auto* win = &d.win();
  auto& pane = d.pane();
  auto* filter = pane.boardFilter();
  auto fed = [&](const std::string& text) {
    for (int i = 0; i < d.rows(); ++i)
      if (d.entryAt(i).Text == text) return true;
    return false;
  };
  auto chartIs = [&](std::map<std::string, int> want) {
    if (!pane.chart()->isVisibleTo(win)) return false;
    std::map<std::string, int> now;
    for (const auto& [kind, bars] : pane.chart()->bars())
      if (!bars.empty() && bars.back() > 0) now[kind] = static_cast<int>(bars.back());
    return now == want;
  };
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected"); }));
  a.addAlert("file_upload", "Upload: ALPHA.ZIP", "/files/alpha.zip");
  a.addAlert("new_user", "New user: Ada (ada)");
  ASSERT_TRUE(waitUntil([&] { return fed("New user: Ada (ada)"); }));
  d.history->Flush();
  pane.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return chartIs({{"file_upload", 1}, {"new_user", 1}}); }));
  EXPECT_TRUE(filter->isHidden()) << "one board: nothing new in the window";

  // "Save and connect" to another board: the first board's alerts stay reachable.
  auto cfg = d.ctl->Config();
  cfg.Boards[0].Board = b.address();
  std::atomic<bool> applied = false;
  std::jthread apply([&] {
    EXPECT_TRUE(monitor::ControllerProbe::Apply(*d.ctl, cfg));
    applied = true;
  });
  ASSERT_TRUE(waitUntil([&] { return applied.load() && filter->isVisibleTo(win); }));
  b.addAlert("file_upload", "Upload: BRAVO.ZIP", "/files/bravo.zip");
  ASSERT_TRUE(waitUntil([&] { return fed("Upload: BRAVO.ZIP"); }));
  d.history->Flush();
  {
    // A third board's row, from an earlier run.
    auto s = history::Store::Open(d.dir / "history.db");
    ASSERT_TRUE(s);
    std::vector<history::Record> rows(1);
    rows[0].ID = "7-0";
    rows[0].Time = base::now();
    rows[0].Kind = "file_upload";
    rows[0].Text = "Upload: ZERO.ZIP";
    rows[0].Board = "http://0.example";
    ASSERT_TRUE(s->Add(rows));
  }
  pane.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return filter->count() == 4 && chartIs({{"file_upload", 1}}); }));
  QStringList items;
  for (int i = 0; i < filter->count(); ++i) items << filter->itemText(i);
  EXPECT_EQ(items, (QStringList{QString::fromStdString(b.address()), "http://0.example",
                                QString::fromStdString(a.address()), "Every board"}))
      << "the board the monitor hears first, the others by their address";
  EXPECT_EQ(filter->currentIndex(), 0);
  EXPECT_FALSE(pane.searching()) << "the board heard is no search: the live feed stays";

  QTest::keyClicks(pane.searchField(), "upload");
  ASSERT_TRUE(waitUntil([&] { return pane.searching() && pane.results()->model().size() == 1; }));
  EXPECT_EQ(pane.results()->model().entry(0).Text, "Upload: BRAVO.ZIP");

  // Another board: its rows, its chart, its pages, its export.
  filter->setCurrentIndex(2);
  ASSERT_TRUE(waitUntil([&] {
    return pane.results()->model().size() == 1 && pane.results()->model().entry(0).Text == "Upload: ALPHA.ZIP";
  }));
  ASSERT_TRUE(waitUntil([&] { return chartIs({{"file_upload", 1}, {"new_user", 1}}); }));
  auto* results = pane.results()->view();
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(pane.results()->model().index(0)).center());
  ASSERT_EQ(links.urls.size(), 1);
  EXPECT_EQ(links.urls[0].toStdString(), a.address() + "/files/alpha.zip") << "a page on its own board";
  std::string csv = d.dir / "alpha.csv";
  pane.exportTo(QString::fromStdString(csv));
  ASSERT_TRUE(waitUntil([&] { return !pane.exportResult().isEmpty(); }));
  EXPECT_EQ(pane.exportResult(), "done");
  std::string text = testsupport::readFile(csv);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("ALPHA.ZIP"), std::string::npos) << text;

  // Every board.
  filter->setCurrentIndex(3);
  ASSERT_TRUE(waitUntil([&] { return pane.results()->model().size() == 3; }));
  EXPECT_EQ(pane.results()->model().entry(0).Text, "Upload: ZERO.ZIP");
  ASSERT_TRUE(waitUntil([&] { return chartIs({{"file_upload", 3}, {"new_user", 1}}); }));
  screenshot(win, "main-board-filter");

  // Escape: the live feed, the board heard chosen again, and its chart.
  QTest::keyClick(pane.searchField(), Qt::Key_Escape);
  EXPECT_FALSE(pane.searching());
  EXPECT_EQ(filter->currentIndex(), 0);
  EXPECT_TRUE(waitUntil([&] { return chartIs({{"file_upload", 1}}); }));
}
