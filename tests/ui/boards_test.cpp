// The window, the tray and the settings window of a monitor that follows three boards at once, each
// a board-sim of its own; and one board, which shows none of it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <cstdio>

#include "rig.h"
#include "sim.h"
#include "ui/boardfilter.h"
#include "ui/boardlines.h"
#include "ui/boardsection.h"
#include "ui/chart.h"
#include "ui/feedlist.h"
#include "ui/feedmodel.h"
#include "ui/settings.h"

using uitest::Desk;
using uitest::screenshot;
using uitest::waitUntil;
using namespace std::chrono_literals;

namespace {

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Three boards unless told: board 1 has no name of its own and is shown by its address.
struct Three {
  std::vector<std::unique_ptr<boardsim::Server>> sims;
  std::optional<Desk> d;
  int n;
  std::vector<std::string> names;  // given; else b0, b2, …
  explicit Three(std::chrono::milliseconds lostAfter = 30s, int n = 3, bool keepHistory = false, int preload = 2,
                 std::vector<std::string> given = {})
      : n(n), names(std::move(given)) {
    std::vector<config::BoardSettings> boards;
    for (int i = 0; i < n; ++i) {
      boardsim::Options so;
      so.preload = preload;
      so.name = "Board " + std::to_string(i);
      sims.push_back(std::make_unique<boardsim::Server>(so));
      boards.push_back({sims.back()->address(), "demo-token", i == 1 ? "" : name(i)});
    }
    d.emplace(boards, true, keepHistory, lostAfter);
  }
  std::string name(int i) const {
    if (i == 1 && sims.size() > 1) return sims[1]->address();
    return static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : "b" + std::to_string(i);
  }
  const ui::BoardLines& lines() const { return d->win().boardLines(); }
  client::State tray() const { return d->integration().tray()->state(); }
  bool allConnected() {
    return waitUntil([&] {
      if (lines().count() != n) return false;
      for (int i = 0; i < n; ++i)
        if (lines().line(i).state != client::Connected) return false;
      return tray() == client::Connected;
    });
  }
  // Board i goes away, refusing the link's return: milliseconds until the tray's dot says lost.
  std::optional<double> lose(int i) {
    sims[static_cast<size_t>(i)]->update([](auto& o) { o.refuseStatus = 503; });
    auto dropped = std::chrono::steady_clock::now();
    sims[static_cast<size_t>(i)]->dropAll();
    if (!waitUntil([&] { return tray() == client::Lost; })) return std::nullopt;
    return msSince(dropped);
  }
  // And lets the link back in: milliseconds from its connection to the tray's dot saying connected,
  // as often as the test looks (a few times in 100 ms).
  std::optional<double> back(int i) {
    auto& sim = *sims[static_cast<size_t>(i)];
    int before = sim.connections();
    sim.update([](auto& o) { o.refuseStatus = 0; });
    std::optional<std::chrono::steady_clock::time_point> connected;
    if (!waitUntil([&] {
          if (!connected && sim.connections() > before) connected = std::chrono::steady_clock::now();
          return connected && tray() == client::Connected;
        }))
      return std::nullopt;
    return msSince(*connected);
  }
  // Rows of the board's alerts (not notes) in the live feed.
  int rowsOf(int i) const {
    int n = 0;
    for (int r = 0; r < d->rows(); ++r)
      n += d->entryAt(r).Type != "monitor" && d->win().feed().boardName(r).toStdString() == name(i);
    return n;
  }
};

}  // namespace

TEST(SeveralBoards, EachBoardHasItsLineItsRowsAndTheTraysDotIsTheWorst) {
  Three t(300ms);  // the short limit matters from the first drop on: the test waits for all connected first
  ASSERT_TRUE(t.d->integration().hasTray());
  ASSERT_TRUE(t.allConnected());
  // The line beside the window's dot sums the boards up; each board's sentence is on its own line.
  ASSERT_TRUE(waitUntil([&] { return t.d->win().statusLine() == "3 of 3 boards connected."; }))
      << t.d->win().statusLine().toStdString();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.lines().line(i).name.toStdString(), t.name(i));
    EXPECT_TRUE(t.lines().line(i).line.startsWith(QString("Connected to Board %1 (Sorvanta").arg(i)))
        << t.lines().line(i).line.toStdString();
  }
  // Each board's alerts, each row with its board's name.
  ASSERT_TRUE(waitUntil([&] { return t.rowsOf(0) == 2 && t.rowsOf(1) == 2 && t.rowsOf(2) == 2; }));
  EXPECT_TRUE(t.d->win().feed().showsBoards());
  QString tip = t.d->integration().tray()->toolTip();
  EXPECT_EQ(tip.count('\n'), 3) << tip.toStdString();
  EXPECT_TRUE(tip.contains("b2: Connected to Board 2")) << tip.toStdString();
  // The history's board choice names the boards and shows every one.
  auto* filter = t.d->pane().boardFilter();
  EXPECT_TRUE(filter->isVisibleTo(&t.d->win()));
  EXPECT_EQ(filter->itemText(0).toStdString(), "b0");
  EXPECT_EQ(filter->itemText(1).toStdString(), t.sims[1]->address());
  EXPECT_EQ(filter->shown(), "");
  screenshot(&t.d->win(), "main-boards");

  // A notification names its board and opens its page there.
  std::vector<std::pair<QString, QString>> notified;
  QObject::connect(&t.d->bridge, &ui::Bridge::notified, [&](const QString& title, const QString& body, const QString& page) {
    if (body.contains("Ida Gale")) notified.emplace_back(title, page);
  });
  t.sims[2]->addAlert("new_user", "New user: Ida Gale (ida)", "/users/ida");
  ASSERT_TRUE(waitUntil([&] { return !notified.empty(); }));
  EXPECT_TRUE(notified[0].first.startsWith("b2: ")) << notified[0].first.toStdString();
  EXPECT_EQ(notified[0].second.toStdString(), t.sims[2]->address() + "/users/ida");

  // Board 2 goes away: its line and the tray's dot say lost, its note says which board.
  auto lost = t.lose(2);
  ASSERT_TRUE(lost);
  std::printf("lost shown in the tray after %.0f ms (limit 300 ms)\n", *lost);
  EXPECT_EQ(t.lines().line(2).state, client::Lost);
  EXPECT_TRUE(t.lines().line(2).line.startsWith("Lost contact for less than a minute:"));
  EXPECT_EQ(t.lines().line(0).state, client::Connected);
  EXPECT_TRUE(waitUntil([&] { return t.d->win().statusLine() == "2 of 3 boards connected."; }))
      << t.d->win().statusLine().toStdString();
  EXPECT_TRUE(waitUntil([&] {
    return t.d->entryAt(0).Type == "monitor" && t.d->win().feed().boardName(0) == "b2";
  })) << "the note of the loss names its board";
  screenshot(&t.d->win(), "main-boards-lost");

  // And comes back: shown within a moment of the connection.
  auto back = t.back(2);
  ASSERT_TRUE(back);
  std::printf("return shown in the tray %.0f ms after the connection\n", *back);
  EXPECT_EQ(t.lines().line(2).state, client::Connected);
}

// The search and the chart cover every board until the board choice narrows them to one; each
// found row names its board.
TEST(SeveralBoards, TheSearchAndTheChartNarrowToABoard) {
  Three t(30s, 3, true);
  ASSERT_TRUE(t.allConnected());
  ASSERT_TRUE(waitUntil([&] { return t.rowsOf(0) == 2 && t.rowsOf(1) == 2 && t.rowsOf(2) == 2; }));
  t.d->history->Flush();
  auto& pane = t.d->pane();
  auto& found = pane.results()->model();
  auto chartTotal = [&] {
    int n = 0;
    for (const auto& [kind, bars] : pane.chart()->bars())
      if (!bars.empty()) n += static_cast<int>(bars.back());
    return n;
  };
  pane.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return chartTotal() == 6; })) << chartTotal();
  QTest::keyClicks(pane.searchField(), "new user");
  ASSERT_TRUE(waitUntil([&] { return pane.searching() && found.size() == 3; }));
  QStringList boards;
  for (int r = 0; r < 3; ++r) boards << found.boardName(r);
  boards.sort();
  EXPECT_EQ(boards, (QStringList{"b0", "b2", QString::fromStdString(t.sims[1]->address())}));
  pane.boardFilter()->setCurrentIndex(pane.boardFilter()->findText("b2"));
  ASSERT_TRUE(waitUntil([&] { return found.size() == 1 && found.boardName(0) == "b2"; }));
  ASSERT_TRUE(waitUntil([&] { return chartTotal() == 2; })) << chartTotal();
  screenshot(&t.d->win(), "main-boards-search");
}

// At the window's first size, three boards' lines and the chart leave six rows of the feed: the
// chart takes what is left above them, and where that is too little it folds itself, until the
// sysop unfolds it (which is not kept) or folds it (which is).
TEST(SeveralBoards, AtTheFirstSizeTheFeedKeepsSixRows) {
  Three t(30s, 3, true, 4);
  ASSERT_TRUE(t.allConnected());
  ASSERT_TRUE(waitUntil([&] { return t.rowsOf(0) == 4 && t.rowsOf(1) == 4 && t.rowsOf(2) == 4; }));
  t.d->history->Flush();
  auto& win = t.d->win();
  auto& pane = t.d->pane();
  auto* chart = pane.chart();
  auto* fold = pane.chartFold();
  pane.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return pane.chartHasCounts(); }));
  // The layout settles over a few rounds of events.
  auto sixRows = [&] { return waitUntil([&] { return win.list()->viewport()->height() >= 6 * win.list()->sizeHintForRow(0); }); };
  win.resize(760, 460);
  EXPECT_TRUE(sixRows());
  EXPECT_TRUE(chart->isVisible()) << "room for the chart too";
  EXPECT_GE(chart->height(), 100);
  screenshot(&win, "main-boards-760x460");

  win.resize(760, 400);
  EXPECT_TRUE(sixRows());
  EXPECT_FALSE(chart->isVisible()) << "folded by itself";
  EXPECT_TRUE(fold->isVisible());
  EXPECT_FALSE(fold->isChecked());
  QTest::mouseClick(fold, Qt::LeftButton);
  EXPECT_TRUE(chart->isVisible()) << "unfolded by the sysop: shown all the same";
  EXPECT_FALSE(pane.chartFolded());
  QTest::mouseClick(fold, Qt::LeftButton);
  EXPECT_FALSE(chart->isVisible());
  ASSERT_TRUE(waitUntil([&] { return t.d->store.LoadConfig().config.ChartFolded; })) << "folded by the sysop: kept";
  win.resize(1200, 800);
  EXPECT_FALSE(chart->isVisible()) << "and stays folded where there is room";
  QTest::mouseClick(fold, Qt::LeftButton);
  EXPECT_TRUE(chart->isVisible());
  EXPECT_EQ(chart->height(), 160);
  ASSERT_TRUE(waitUntil([&] { return !t.d->store.LoadConfig().config.ChartFolded; }));
}

// Long names: cut in the middle wherever they show, whole in their tooltips, and the search field,
// the rows' columns and the status sentences keep their room.
TEST(SeveralBoards, LongNamesAreCutInTheMiddleAndWholeInTheirTooltips) {
  const std::string longName = "The Harbour Light Bulletin Board of the Northern Coast (main line)";
  Three t(30s, 3, false, 2, {longName, "", "Test board of the Harbour Light, kept for trying new doors"});
  ASSERT_TRUE(t.allConnected());
  ASSERT_TRUE(waitUntil([&] { return t.rowsOf(0) == 2 && t.rowsOf(2) == 2; }));
  auto& win = t.d->win();
  auto& pane = t.d->pane();
  win.resize(760, 460);
  QCoreApplication::processEvents();
  auto* filter = pane.boardFilter();
  filter->setCurrentIndex(filter->findText(QString::fromStdString(longName)));
  ASSERT_TRUE(waitUntil([&] { return pane.searching(); }));
  QCoreApplication::processEvents();
  const QString whole = QString::fromStdString(longName);
  auto cutInTheMiddle = [&](const QString& shown) {
    return shown != whole && shown.contains(QChar(0x2026)) && whole.startsWith(shown.section(QChar(0x2026), 0, 0)) &&
           whole.endsWith(shown.section(QChar(0x2026), 1)) && shown.section(QChar(0x2026), 1).size() > 3;
  };
  EXPECT_TRUE(cutInTheMiddle(filter->shownText())) << filter->shownText().toStdString();
  EXPECT_TRUE(filter->toolTip().contains(whole.toHtmlEscaped())) << filter->toolTip().toStdString();
  EXPECT_GE(pane.searchField()->width(), 200) << "the search field keeps its room";
  EXPECT_LE(filter->width(), 260);

  // The feed's board column, once painted.
  QTest::keyClick(pane.searchField(), Qt::Key_Escape);
  win.grab();
  auto& feed = win.feed();
  auto* delegate = static_cast<ui::RowDelegate*>(win.list()->itemDelegate());
  bool seen = false;
  for (int r = 0; r < feed.size(); ++r)
    if (feed.boardName(r) == whole && !delegate->boardShown(r).isEmpty()) {
      seen = true;
      EXPECT_TRUE(cutInTheMiddle(delegate->boardShown(r))) << delegate->boardShown(r).toStdString();
      EXPECT_TRUE(feed.data(feed.index(r), Qt::ToolTipRole).toString().contains(whole.toHtmlEscaped()));
    }
  EXPECT_TRUE(seen);

  // The board's line: its name cut, the sentence beside it with its room.
  auto labels = win.boardLines().findChildren<QLabel*>();
  bool lined = false;
  for (QLabel* l : labels)
    if (l->accessibleName() == whole && l->text() != whole && !l->text().isEmpty() && l->text() != t.lines().line(0).line) {
      lined = true;
      EXPECT_TRUE(cutInTheMiddle(l->text())) << l->text().toStdString();
      EXPECT_TRUE(l->toolTip().contains(whole.toHtmlEscaped()));
      EXPECT_LE(l->width(), 200);
    }
  EXPECT_TRUE(lined);
  screenshot(&win, "main-boards-long-names");
}

// The figures of a board lost among ten and back, as the tray shows them; printed, not asserted.
TEST(SeveralBoards, ALostBoardAmongTenAndItsReturnReachTheTray) {
  Three t(300ms, 10);
  ASSERT_TRUE(t.allConnected());
  auto lost = t.lose(7);
  ASSERT_TRUE(lost);
  std::printf("ten boards: lost shown in the tray after %.0f ms (limit 300 ms)\n", *lost);
  EXPECT_EQ(t.lines().line(7).state, client::Lost);
  auto back = t.back(7);
  ASSERT_TRUE(back);
  std::printf("ten boards: return shown in the tray %.0f ms after the connection\n", *back);
}

TEST(SeveralBoards, SettingsAddsAndRemovesBoardsAndSavesThemAllLosingNone) {
  Three t;
  boardsim::Server fourth{boardsim::Options{}};
  ASSERT_TRUE(t.allConnected());
  // The first board's rows are in the window before it goes, so that they can be seen to stay.
  ASSERT_TRUE(waitUntil([&] { return t.rowsOf(0) == 2; }));
  t.d->desktop->openSettings();
  auto* s = t.d->settings();
  auto* b = s->boards();
  ASSERT_EQ(b->list()->count(), 3);
  EXPECT_TRUE(b->list()->isVisibleTo(s));
  screenshot(s, "settings-boards");
  auto saved = [&] { return waitUntil([&] { return b->resultLine()->isVisible() && b->saveButton()->isEnabled(); }); };
  auto boardsInFile = [&] { return t.d->store.LoadConfig().config.Boards; };

  // A name for the second board: the others stay as they are.
  b->list()->setCurrentRow(1);
  EXPECT_EQ(b->boardEntry()->text().toStdString(), t.sims[1]->address());
  b->nameEntry()->setText("test");
  QTest::mouseClick(b->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(saved());
  auto file = boardsInFile();
  ASSERT_EQ(file.size(), 3u) << b->resultLine()->text().toStdString();
  EXPECT_EQ(file[0], (config::BoardSettings{t.sims[0]->address(), "demo-token", "b0"}));
  EXPECT_EQ(file[1], (config::BoardSettings{t.sims[1]->address(), "demo-token", "test"}));
  EXPECT_EQ(file[2], (config::BoardSettings{t.sims[2]->address(), "demo-token", "b2"}));
  ASSERT_TRUE(waitUntil([&] { return t.lines().line(1).name == "test"; }));

  // A fourth board, added and saved; then one refused for being in the list already.
  b->resultLine()->hide();
  QTest::mouseClick(b->addButton(), Qt::LeftButton);
  ASSERT_EQ(b->list()->count(), 4);
  EXPECT_TRUE(b->boardEntry()->text().isEmpty());
  b->boardEntry()->setText(QString::fromStdString(fourth.address()));
  b->tokenEntry()->setText("demo-token");
  b->nameEntry()->setText("club");
  QTest::mouseClick(b->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(saved());
  ASSERT_EQ(boardsInFile().size(), 4u) << b->resultLine()->text().toStdString();
  EXPECT_EQ(boardsInFile()[3], (config::BoardSettings{fourth.address(), "demo-token", "club"}));
  ASSERT_TRUE(waitUntil([&] { return t.lines().count() == 4 && t.lines().line(3).state == client::Connected; }));
  b->resultLine()->hide();
  QTest::mouseClick(b->addButton(), Qt::LeftButton);
  b->boardEntry()->setText(QString::fromStdString(t.sims[0]->address()));
  QTest::mouseClick(b->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(saved());
  EXPECT_EQ(b->resultLine()->text().toStdString(), "The board is in the list already");
  EXPECT_EQ(boardsInFile().size(), 4u);
  QTest::mouseClick(b->removeButton(), Qt::LeftButton);  // not saved: only the form forgets it
  ASSERT_EQ(b->list()->count(), 4);

  // The first board removed, after its question: the second is first now, and nothing else is
  // lost; the rows it sent keep its name.
  b->resultLine()->hide();
  b->list()->setCurrentRow(0);
  QTest::mouseClick(b->removeButton(), Qt::LeftButton);
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (ask = s->findChild<QMessageBox*>("removeBoardQuestion")) != nullptr; }));
  EXPECT_TRUE(ask->text().startsWith("Remove b0?")) << ask->text().toStdString();
  ask->findChild<QPushButton*>("removeBoardYes")->click();
  ASSERT_TRUE(saved());
  file = boardsInFile();
  ASSERT_EQ(file.size(), 3u) << b->resultLine()->text().toStdString();
  EXPECT_EQ(file[0].Board, t.sims[1]->address());
  EXPECT_EQ(file[1].Board, t.sims[2]->address());
  EXPECT_EQ(file[2].Board, fourth.address());
  EXPECT_EQ(b->list()->count(), 3);
  ASSERT_TRUE(waitUntil([&] { return t.lines().count() == 3 && t.lines().line(0).name == "test"; }));
  EXPECT_EQ(t.rowsOf(0), 2) << "the removed board's rows still say b0";
}

TEST(SeveralBoards, OneBoardShowsNoneOfIt) {
  boardsim::Server sim{boardsim::Options{}};
  Desk d(sim.address());
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected"); }));
  EXPECT_FALSE(d.win().boardLines().isVisibleTo(&d.win()));
  EXPECT_FALSE(d.win().feed().showsBoards());
  EXPECT_FALSE(d.pane().boardFilter()->isVisibleTo(&d.win()));
  if (d.integration().tray()) {
    EXPECT_EQ(d.integration().tray()->toolTip().toStdString(), "Sorvanta Monitor");
  }
  d.desktop->openSettings();
  auto* b = d.settings()->boards();
  EXPECT_FALSE(b->list()->isVisibleTo(d.settings()));
  EXPECT_FALSE(b->nameEntry()->isVisibleTo(d.settings()));
  EXPECT_FALSE(b->removeButton()->isVisibleTo(d.settings()));
}
