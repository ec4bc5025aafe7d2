// Where the keyboard's focus is, at every stop of Tab in the main window and in the settings
// window: on a real X server, where Tab and the focus work as on a desktop.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QListWidget>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "rig.h"
#include "sim.h"
#include "ui/boardlines.h"
#include "ui/boardsection.h"
#include "ui/chart.h"
#include "ui/feedlist.h"
#include "ui/settings.h"

using uitest::Desk;
using uitest::waitUntil;
using namespace std::chrono_literals;

namespace {

QString nameOf(const QWidget* w) {
  auto* button = qobject_cast<const QAbstractButton*>(w);
  return QString("%1 \"%2\" (%3)")
      .arg(w->metaObject()->className(), w->objectName(), button ? button->text() : w->accessibleName());
}

// A list shows its focus on its current row: some of that row's pixels are in the highlight
// colour (the style's selection, or the frame the rows draw).
bool rowMarked(QAbstractItemView* list, const QImage& image) {
  QModelIndex current = list->currentIndex();
  if (!current.isValid()) return false;
  QRect row = list->visualRect(current).translated(list->viewport()->mapTo(list, QPoint(0, 0)));
  QRgb mark = list->palette().color(QPalette::Active, QPalette::Highlight).rgb();
  int marked = 0;
  for (int y = std::max(0, row.top()); y <= std::min(image.height() - 1, row.bottom()); ++y)
    for (int x = std::max(0, row.left()); x <= std::min(image.width() - 1, row.right()); ++x)
      marked += image.pixel(x, y) == mark;
  return marked >= row.height();
}

// Where the widget itself draws: a scroll area draws in its viewport.
QWidget* drawingPart(QWidget* w) {
  auto* area = qobject_cast<QAbstractScrollArea*>(w);
  return area ? area->viewport() : w;
}

struct Stop {
  QWidget* widget;
  QImage focused;  // as Tab left it
  bool onScreen;
};

// Tab from `first` round the window, each widget it stops at as it looks there.
std::vector<Stop> tabStops(QWidget* window, QWidget* first) {
  window->activateWindow();
  EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; })) << "the window is active";
  // As the sysop comes to it: with the keyboard (a style may show the focus only then).
  first->setFocus(Qt::TabFocusReason);
  QTest::keyClick(first, Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  std::vector<Stop> stops;
  for (int i = 0; i < 60; ++i) {
    QCoreApplication::processEvents();
    QWidget* w = QApplication::focusWidget();
    if (!w || (i > 0 && w == first)) break;
    stops.push_back({w, w->grab().toImage(), !drawingPart(w)->visibleRegion().isEmpty()});
    QTest::keyClick(w, Qt::Key_Tab);
  }
  return stops;
}

// Whether the focus shows at a stop: the widget is on screen, and it looks otherwise with the focus
// than without (a list: its current row marked). `elsewhere` takes the focus for the comparison.
void expectFocusShows(const Stop& stop, QWidget* elsewhere, const std::string& where) {
  QWidget* w = stop.widget;
  SCOPED_TRACE(where + ": " + nameOf(w).toStdString());
  ASSERT_TRUE(w->isVisible());
  EXPECT_TRUE(stop.onScreen) << "on screen when Tab came";
  EXPECT_GT(w->width(), 4);
  EXPECT_GT(w->height(), 4);
  if (auto* list = qobject_cast<QAbstractItemView*>(w); list && list->model()->rowCount() > 0) {
    EXPECT_TRUE(rowMarked(list, stop.focused)) << "the current row is marked";
  }
  elsewhere->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  EXPECT_NE(stop.focused, w->grab().toImage()) << "nothing shows the focus";
}

}  // namespace

TEST(Focus, EveryTabStopOfTheMainWindowShowsWhereTheFocusIs) {
  boardsim::Options so;
  so.preload = 8;
  boardsim::Server sim(so);
  Desk d(sim.address(), true, true);
  auto& win = d.win();
  auto& pane = d.pane();
  ASSERT_TRUE(waitUntil([&] { return win.statusLine().startsWith("Connected") && d.rows() >= 8; }));
  d.history->Flush();
  pane.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return pane.chart()->isVisible() && !pane.chart()->bars().empty(); }));

  auto stops = tabStops(&win, win.findChild<QWidget*>("mute"));
  ASSERT_GE(stops.size(), 8u);
  auto stopsAt = [&](QWidget* w) { return std::any_of(stops.begin(), stops.end(), [&](const Stop& s) { return s.widget == w; }); };
  EXPECT_TRUE(stopsAt(win.list())) << "the feed is a stop";
  EXPECT_TRUE(stopsAt(pane.chart()->focusOrder()[0])) << "the chart is a stop";
  for (size_t i = 0; i < stops.size(); ++i) expectFocusShows(stops[i], stops[(i + 1) % stops.size()].widget, "main window");

  // Enter in the search: the first row found, marked.
  pane.focusSearch();
  QTest::keyClicks(pane.searchField(), "logged");
  QListView* results = pane.results()->view();
  ASSERT_TRUE(waitUntil([&] { return pane.searching() && pane.results()->model().size() > 0; }));
  QTest::keyClick(pane.searchField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return results->hasFocus(); }));
  EXPECT_EQ(results->currentIndex().row(), 0);
  expectFocusShows({results, results->grab().toImage(), !results->viewport()->visibleRegion().isEmpty()},
                   pane.searchField(), "results after Enter");
}

// With two boards, so that their list is a stop too.
TEST(Focus, EveryTabStopOfTheSettingsWindowShowsWhereTheFocusIs) {
  boardsim::Server main(boardsim::Options{}), test(boardsim::Options{});
  Desk d({{main.address(), "demo-token", "main"}, {test.address(), "demo-token", "test"}});
  ASSERT_TRUE(waitUntil([&] { return d.win().boardLines().count() == 2; }));
  d.desktop->openSettings();
  auto* s = d.settings();
  ASSERT_TRUE(s);
  ASSERT_TRUE(waitUntil([&] { return s->isVisible() && QApplication::focusWidget() && s->isAncestorOf(QApplication::focusWidget()); }));
  // From where the window opens its focus, as the sysop finds it.
  auto stops = tabStops(s, QApplication::focusWidget());
  ASSERT_GE(stops.size(), 5u);
  EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [&](const Stop& st) { return st.widget == s->boards()->list(); }));
  for (size_t i = 0; i < stops.size(); ++i) expectFocusShows(stops[i], stops[(i + 1) % stops.size()].widget, "settings");
}
