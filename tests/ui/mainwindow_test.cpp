// The main window as a sysop uses it: real widgets (offscreen, or under Xvfb), a real controller,
// board-sim, and a Store in a temporary directory.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProxyStyle>
#include <QTest>
#include <QToolButton>
#include <thread>

#include "rig.h"
#include "sim.h"
#include "ui/appearance.h"
#include "ui/bridge.h"
#include "ui/feedmodel.h"

using uitest::app;
using uitest::closeQuits;
using uitest::Desk;
using uitest::screenshot;
using uitest::waitUntil;
using namespace std::chrono_literals;

namespace {

// A slow first connection may have been declared lost: its notes are not the board's alerts.
int alertRows(const Desk& d) {
  int n = 0;
  for (int i = 0; i < d.rows(); ++i) n += d.entryAt(i).Type != "monitor";
  return n;
}

// Connected to a board-sim that has three alerts waiting.
struct Connected {
  boardsim::Server sim{[] {
    boardsim::Options so;
    so.preload = 3;
    return so;
  }()};
  Desk d;
  explicit Connected(std::chrono::milliseconds lostAfter = 30s) : d(sim.address(), true, false, lostAfter) {}
  bool live() {
    return waitUntil([&] { return d.win().statusLine().startsWith("Connected") && alertRows(d) == 3; });
  }
};

QToolButton* muteButton(const Desk& d) { return d.win().findChild<QToolButton*>("mute"); }

}  // namespace

TEST(MainWindow, ConnectedSaysToWhatAndSinceWhenAndShowsTheAlertsNewestFirst) {
  Connected c;
  auto& d = c.d;
  EXPECT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected to Harbour Light (Sorvanta 2.4.1) since "); }))
      << d.win().statusLine().toStdString();
  ASSERT_TRUE(waitUntil([&] { return alertRows(d) == 3; }));
  EXPECT_FALSE(d.win().emptyShown());
  std::string id = c.sim.addAlert("new_user", "New user: Dara Ellis (dara)", "/users/dara");
  ASSERT_TRUE(waitUntil([&] { return alertRows(d) == 4; }));
  EXPECT_EQ(d.entryAt(0).ID, id);
  screenshot(&d.win(), "main-connected");
}

// Hidden in the tray the list is brought up to date only now and then; shown again, it is whole at once.
TEST(MainWindow, ShownFromTheTrayTheFeedIsWholeAtOnce) {
  Connected c;
  auto& d = c.d;
  ASSERT_TRUE(c.live());
  d.win().hide();
  c.sim.addAlert("new_user", "New user 1");
  std::string id = c.sim.addAlert("new_user", "New user 2");
  // Its place is saved after its row went to the window's side.
  ASSERT_TRUE(waitUntil([&] {
    auto saved = d.store.LoadState().state;
    return !saved.Boards.empty() && saved.Boards[0].LastID == id;
  }));
  d.win().show();
  EXPECT_EQ(alertRows(d), 5);
  EXPECT_EQ(d.entryAt(0).Text, "New user 2");
}

// A text that fits its column is shown whole; a longer one is cut at its end, where its tooltip has it whole.
TEST(MainWindow, ARowsTextIsWholeWhereItFitsAndCutAtItsEndWhereNot) {
  Connected c;
  ASSERT_TRUE(c.live());
  const std::string shortText = "New user: Dara Ellis (dara)";
  std::string longText = "Node 3: ";
  while (longText.size() < 400) longText += "a caller with a very long story to tell, ";
  c.sim.addAlert("new_user", shortText);
  c.sim.addAlert("new_user", longText);
  ASSERT_TRUE(waitUntil([&] { return alertRows(c.d) == 5; }));
  auto& win = c.d.win();
  win.resize(760, 460);
  win.grab();
  auto* delegate = static_cast<ui::RowDelegate*>(win.list()->itemDelegate());
  EXPECT_EQ(delegate->textShown(1).toStdString(), shortText);
  QString cut = delegate->textShown(0);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  EXPECT_TRUE(QString::fromStdString(longText).startsWith(cut.chopped(1))) << cut.toStdString();
  EXPECT_GT(cut.size(), 20);
}

TEST(MainWindow, TheKindColumnShowsTheBoardsLabelOrTheKindItself) {
  Connected c;
  ASSERT_TRUE(c.live());
  auto& feed = c.d.win().feed();
  EXPECT_EQ(feed.label("new_user"), "New user");
  EXPECT_EQ(feed.label("monitor"), "Monitor");
  EXPECT_EQ(feed.label("brand_new"), "brand_new");
}

TEST(MainWindow, AClickOnARowOpensItsPageOnTheBoardAndLeavesNoSelection) {
  Connected c;
  OpenedLinks links;
  ASSERT_TRUE(c.live());
  c.sim.addAlert("new_user", "New user: Dara Ellis (dara)", "/users/dara");
  ASSERT_TRUE(waitUntil([&] { return alertRows(c.d) == 4; }));
  QListView* list = c.d.win().list();
  QRect r = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(waitUntil([&] { return !links.urls.isEmpty(); }));
  EXPECT_EQ(links.urls.front().toStdString(), c.sim.address() + "/users/dara");
  EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
}

// The window changes only when the controller answers; the player's problem stays in the detail
// line beside the mute.
TEST(MainWindow, TheMuteButtonFlipsTheMuteOnceTheControllerAnswers) {
  Connected c;
  auto& d = c.d;
  ASSERT_TRUE(c.live());
  EXPECT_EQ(d.win().muteText(), "Mute");
  auto* mute = muteButton(d);
  ASSERT_NE(mute, nullptr);
  QTest::mouseClick(mute, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d.win().muteText() == "Unmute"; }));
  EXPECT_TRUE(d.win().detailLine().startsWith("Sounds are muted."));
  EXPECT_TRUE(d.store.LoadConfig().config.Muted);
  d.bridge.SoundProblem("No sound device (none)");
  ASSERT_TRUE(waitUntil([&] { return d.win().detailLine() == "Sounds are muted. No sound device (none)."; }));
  QTest::mouseClick(mute, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d.win().muteText() == "Mute"; }));
  EXPECT_EQ(d.win().detailLine(), "No sound device (none).");
}

TEST(MainWindow, TheMuteButtonsMenuMutesForAWhileAndTheDetailLineSaysUntilWhen) {
  Connected c;
  auto& d = c.d;
  ASSERT_TRUE(c.live());
  auto* mute = muteButton(d);
  ASSERT_NE(mute, nullptr);
  auto* menu = mute->menu();
  ASSERT_NE(menu, nullptr);
  QStringList choices;
  for (auto* a : menu->actions()) choices << a->text();
  EXPECT_EQ(choices.join("|").toStdString(),
            "For 15 minutes|For 1 hour|For 8 hours|Until tomorrow morning|Until I unmute");
  menu->popup(mute->mapToGlobal(QPoint(0, mute->height())));
  screenshot(menu, "main-mute-menu");
  menu->hide();
  menu->actions()[1]->trigger();
  ASSERT_TRUE(waitUntil([&] { return d.win().detailLine().startsWith("Sounds muted until "); }))
      << d.win().detailLine().toStdString();
  EXPECT_EQ(d.win().muteText(), "Unmute");
  EXPECT_FALSE(d.store.LoadConfig().config.MutedUntil.empty());
  if (d.integration().hasTray()) {
    EXPECT_TRUE(d.trayMuteChecked()) << "the tray's Mute sounds is checked";
  }
  QTest::mouseClick(mute, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d.win().muteText() == "Mute"; }));
  EXPECT_TRUE(d.store.LoadConfig().config.MutedUntil.empty());
}

TEST(MainWindow, LosingTheBoardSaysForHowLongAndNotesTheLossInTheFeed) {
  Connected c(300ms);
  auto& d = c.d;
  ASSERT_TRUE(waitUntil([&] { return alertRows(d) == 3; }));
  c.sim.update([](auto& o) { o.refuseStatus = 503; });
  c.sim.dropAll();
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Lost contact for less than a minute:"); }))
      << d.win().statusLine().toStdString();
  EXPECT_TRUE(waitUntil([&] { return d.entryAt(0).Type == "monitor"; })) << "the note of the loss";
  screenshot(&d.win(), "main-lost");
  ui::ApplyAppearance(*app(), "dark");
  screenshot(&d.win(), "main-dark");
  ui::ApplyAppearance(*app(), "");
}

namespace {

// A board whose name and alert have markup in them.
struct Marked {
  boardsim::Server sim{[] {
    boardsim::Options so;
    so.name = R"(<img src="/dev/zero"><b>Harbour</b>)";
    return so;
  }()};
  Desk d{sim.address()};
  bool connected() {
    return waitUntil([&] { return d.win().statusLine().startsWith(R"(Connected to <img src="/dev/zero"><b>Harbour</b> )"); });
  }
  bool alerted() {
    sim.addAlert("web_visit", "<a href=\"http://elsewhere\">click</a>", "/users/dara");
    return waitUntil([&] { return d.rows() == 1; });
  }
};

}  // namespace

// Board words with markup in them are shown as the words they are, never loaded or followed (an
// <img> of /dev/zero read as rich text would read until memory runs out).
TEST(MainWindow, TheBoardsNameInTheStatusLineIsShownAsWords) {
  Marked m;
  ASSERT_TRUE(m.connected()) << m.d.win().statusLine().toStdString();
  for (auto* l : m.d.win().findChildren<QLabel*>()) {
    if (l->text() == m.d.win().statusLine()) {
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }
  }
}

TEST(MainWindow, AnAlertsMarkupIsEscapedInItsRowsTooltip) {
  Marked m;
  ASSERT_TRUE(m.alerted());
  QListView* list = m.d.win().list();
  QString tip = list->model()->data(list->model()->index(0, 0), Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains("&lt;a href=")) << tip.toStdString();
}

// One click opens one page even on a desktop where a single click activates.
TEST(MainWindow, OneClickOpensOnePageWhereASingleClickActivates) {
  class SingleClick : public QProxyStyle {
   public:
    int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override {
      return h == SH_ItemView_ActivateItemOnSingleClick ? 1 : QProxyStyle::styleHint(h, o, w, r);
    }
  };
  Marked m;
  OpenedLinks links;
  ASSERT_TRUE(m.alerted());
  QListView* list = m.d.win().list();
  auto* singleClick = new SingleClick;
  singleClick->setParent(list);  // a widget does not own the style it is given
  list->setStyle(singleClick);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  ASSERT_TRUE(waitUntil([&] { return !links.urls.isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(links.urls.size(), 1) << "one click, one page";
}

TEST(MainWindow, NotSetUpSaysWhatToDoOverAnEmptyFeed) {
  Desk d("");
  EXPECT_TRUE(waitUntil([&] {
    return d.win().statusLine() ==
           "Not set up. Open Settings and give the monitor your board's address and a Sysop Monitor token.";
  }));
  EXPECT_TRUE(d.win().emptyShown());
}

// With a tray and KeepInTray, closing hides; in every other case it quits.
TEST(MainWindow, ClosingHidesToTheTrayWhereThereIsOneElseQuits) {
  Desk d("", /*keepInTray=*/true);
  bool tray = d.integration().hasTray();
  EXPECT_EQ(closeQuits(&d.win(), !tray), !tray);
  if (tray) {
    EXPECT_FALSE(d.win().isVisible()) << "hidden to the tray";
  }
}

TEST(MainWindow, ClosingQuitsOnceTheSettingsNoLongerKeepItInTheTray) {
  Desk d("", /*keepInTray=*/true);
  ASSERT_TRUE(d.ctl->SetKeepInTray(false));
  EXPECT_TRUE(closeQuits(&d.win(), true));
}

// Under a Wayland compositor (with-desktop.sh --wayland): the window shows, connects and is pictured.
TEST(Wayland, TheWindowShowsConnectsAndIsPictured) {
  ASSERT_EQ(QGuiApplication::platformName(), "wayland") << "run through with-desktop.sh --wayland";
  boardsim::Options so;
  so.preload = 3;
  boardsim::Server sim(so);
  Desk d(sim.address());
  auto* win = &d.win();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win, 30'000));
  EXPECT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected") && d.rows() == 3; }))
      << d.win().statusLine().toStdString();
  screenshot(win, "main-wayland");
  QImage shot(QString(SORVANTA_SCREENSHOTS) + "/main-wayland.png");
  EXPECT_EQ(shot.size(), win->size() * win->devicePixelRatio());
}

// The controller's and the sound player's calls come from their own threads, and a burst of them
// is taken at one wake of the window's thread: every one arrives, in the order asked, each
// notification with its own board's page, also those held while the notifier only counts.
TEST(Bridge, ABurstFromOtherThreadsArrivesWholeAndInOrder) {
  app();
  ui::Bridge bridge("");
  monitor::SettingsView view;
  view.Boards = {{"https://a.example", "a"}, {"http://b.example:8080/bbs", "b"}};
  bridge.SettingsChanged(view);
  std::vector<std::string> got;
  QObject::connect(&bridge, &ui::Bridge::notified,
                   [&](const QString& title, const QString&, const QString& page, const QString&) {
                     got.push_back(title.toStdString() + " " + page.toStdString());
                   });
  QString detail;
  QObject::connect(&bridge, &ui::Bridge::statusChanged,
                   [&](const QString&, const QString& d, client::State, bool) { detail = d; });
  constexpr int kAlerts = 3000, kProblems = 300;
  auto notify = [&](int from, int to) {
    return std::thread([&bridge, from, to] {
      for (int i = from; i < to; ++i)
        bridge.Notify(static_cast<size_t>(i % 3), "n" + std::to_string(i), "", "/p/" + std::to_string(i));
    });
  };
  std::thread controller = notify(0, kAlerts);
  std::thread player([&] {
    for (int i = 0; i < kProblems; ++i) bridge.SoundProblem("problem " + std::to_string(i));
  });
  // The notifier begins to only count: those asked meanwhile wait, then come after the rest.
  ASSERT_TRUE(waitUntil([&] { return got.size() >= kAlerts / 3; }));
  bridge.holdNotifications(true);
  controller.join();
  notify(kAlerts, 2 * kAlerts).join();
  QCoreApplication::processEvents();
  EXPECT_LE(got.size(), size_t{kAlerts}) << "held";
  bridge.holdNotifications(false);
  bool all = waitUntil([&] { return got.size() >= 2 * kAlerts; });
  player.join();
  ASSERT_TRUE(all) << got.size();
  QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), size_t{2 * kAlerts});
  for (int i = 0; i < 2 * kAlerts; ++i) {
    std::string page = i % 3 == 0 ? "https://a.example/p/" : i % 3 == 1 ? "http://b.example:8080/bbs/p/" : "";
    ASSERT_EQ(got[static_cast<size_t>(i)], "n" + std::to_string(i) + " " + (page.empty() ? "" : page + std::to_string(i)))
        << "no board 2: no page";
  }
  EXPECT_TRUE(waitUntil([&] { return detail.contains("problem " + QString::number(kProblems - 1)); }))
      << detail.toStdString();
}
