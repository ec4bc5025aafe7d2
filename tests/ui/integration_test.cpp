// The monitor's place on the desktop beside its window, on a private desktop (with-desktop.sh): the
// notifications, as its recorder writes them down, and the tray, also one that comes late.
#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMenu>
#include <QTimer>
#include <fstream>

#include "rig.h"
#include "sim.h"
#include "ui/burst.h"
#include "ui/notifier.h"

using uitest::closeQuits;
using uitest::Desk;
using uitest::screenshot;
using uitest::waitUntil;

namespace {

// The notifications with-desktop.sh's recorder wrote that hold the marker, after the first `skip`
// lines (those of the tests before).
std::vector<std::string> recordedLines(const char* file, const std::string& marker, size_t skip = 0) {
  std::vector<std::string> out;
  std::ifstream in(file);
  size_t n = 0;
  for (std::string l; std::getline(in, l);)
    if (n++ >= skip && l.find(marker) != std::string::npos) out.push_back(l);
  return out;
}

}  // namespace

// A burst of alerts on a desktop with a notification service (with-desktop.sh's recorder): three
// notifications, then one summary, updated in place once a second, and after ten quiet seconds the
// next alert notifies as it comes. The window's clock is the test's.
TEST(DesktopIntegration, ABurstGivesAFewNotificationsAndOneSummary) {
  const char* recorded = std::getenv("NOTIFICATIONS");
  ASSERT_TRUE(recorded && !qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh";
  size_t before = recordedLines(recorded, "").size();
  auto lines = [&](const std::string& marker) { return recordedLines(recorded, marker, before); };
  boardsim::Server sim({});
  Desk d(sim.address());
  auto now = ui::Burst::Clock::now();
  d.integration().notifier().clock = [&] { return now; };
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected"); }));
  ASSERT_TRUE(waitUntil([&] { return !sim.seen().empty() && !sim.seen()[0].resumes.empty(); }));
  for (int i = 0; i < 3; ++i) sim.addAlert("web_visit", "storm visit " + std::to_string(i));
  for (int i = 3; i < 20; ++i) sim.addAlert(i % 2 ? "web_visit" : "new_user", "storm alert " + std::to_string(i));
  ASSERT_TRUE(waitUntil([&] { return d.rows() == 20; }));
  ASSERT_TRUE(waitUntil([&] { return lines("more alert").size() == 1; }));
  EXPECT_EQ(lines("storm visit").size(), 3u);
  EXPECT_EQ(lines("storm alert").size(), 0u) << "the rest only counted";
  auto first = lines("more alert")[0];
  EXPECT_NE(first.find(R"("summary": "1 more alert")"), std::string::npos) << first;
  EXPECT_NE(first.find(R"("actions": ["default", "Show the monitor"])"), std::string::npos) << first;
  auto id = first.substr(first.find(R"("id": )"));
  id = id.substr(0, id.find(','));

  // A second later the summary is brought up to date, in the first one's place.
  now += std::chrono::seconds(1);
  ASSERT_TRUE(waitUntil([&] { return lines("more alert").size() == 2; }));
  auto update = lines("more alert")[1];
  EXPECT_NE(update.find(R"("summary": "17 more alerts", "body": "Web visit: 9, New user: 8")"), std::string::npos)
      << update;
  EXPECT_NE(update.find(id + ","), std::string::npos) << "replaces " << id << ": " << update;

  // Ten quiet seconds end the burst.
  now += std::chrono::seconds(11);
  sim.addAlert("new_user", "storm over");
  EXPECT_TRUE(waitUntil([&] { return lines("storm over").size() == 1; }));
  EXPECT_EQ(lines("more alert").size(), 2u);
}

// With the service's actions, an alert's notification opens its page when clicked and offers to
// mute for an hour (with-desktop.sh's recorder clicks for the test).
TEST(DesktopIntegration, ANotificationOpensItsPageOrMutesForAnHour) {
  const char* recorded = std::getenv("NOTIFICATIONS");
  ASSERT_TRUE(recorded && !qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh";
  auto lines = [&](const std::string& marker) { return recordedLines(recorded, marker); };
  auto click = [](unsigned id, const QString& key) {
    auto m = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                            "org.sorvanta.Test", "Invoke");
    m << id << key;
    return QDBusConnection::sessionBus().call(m).type() == QDBusMessage::ReplyMessage;
  };
  boardsim::Server sim({});
  OpenedLinks links;
  Desk d(sim.address());
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected"); }));
  ASSERT_TRUE(waitUntil([&] { return !sim.seen().empty() && !sim.seen()[0].resumes.empty(); }));
  sim.addAlert("new_user", "New user: Eli Frost (eli) with a page", "/users/eli");
  ASSERT_TRUE(waitUntil([&] { return lines("with a page").size() == 1; }));
  auto line = lines("with a page")[0];
  EXPECT_NE(line.find(R"("actions": ["default", "Open the page", "mute-hour", "Mute for an hour"])"), std::string::npos)
      << line;
  auto idAt = line.find(R"("id": )") + 6;
  unsigned id = static_cast<unsigned>(std::stoul(line.substr(idAt)));

  ASSERT_TRUE(click(id, "default"));
  ASSERT_TRUE(waitUntil([&] { return !links.urls.isEmpty(); }));
  EXPECT_EQ(links.urls.front().toStdString(), sim.address() + "/users/eli");
  ASSERT_TRUE(click(id, "mute-hour"));
  EXPECT_TRUE(waitUntil([&] { return d.win().detailLine().startsWith("Sounds muted until "); }))
      << d.win().detailLine().toStdString();
  ASSERT_TRUE(click(id + 1000, "default")) << "not one of ours";
  QCoreApplication::processEvents();
  EXPECT_EQ(links.urls.size(), 1);
}


// The tray's menu: show, a "Mute sounds" check that follows the controller with the ways to mute
// for a while beside it, settings, and a Quit that ends the program although the window keeps to
// the tray.
TEST(DesktopIntegration, TheTrayMenuMutesFollowingTheControllerAndQuits) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh";
  Desk d("", /*keepInTray=*/true);
  ASSERT_TRUE(d.integration().hasTray());
  QMenu* menu = d.integration().tray()->menu();
  QStringList items;
  QAction* quitItem = nullptr;
  for (auto* a : menu->actions()) {
    items << a->text();
    if (a->text() == "Quit") quitItem = a;
  }
  EXPECT_EQ(items.join("|").toStdString(), "Show the monitor|Mute sounds|Mute for\u2026|Settings\u2026||Quit");
  QAction* mute = menu->actions().at(1);
  // The window's keys for the same, shown beside them.
  EXPECT_EQ(mute->shortcut(), QKeySequence("Ctrl+M"));
  EXPECT_EQ(menu->actions().at(3)->shortcut(), QKeySequence("Ctrl+,"));
  ASSERT_TRUE(mute->isCheckable());
  EXPECT_FALSE(mute->isChecked());
  QStringList choices;
  for (auto* a : menu->actions().at(2)->menu()->actions()) choices << a->text();
  EXPECT_EQ(choices.join("|").toStdString(), "For 15 minutes|For 1 hour|For 8 hours|Until tomorrow morning");
  mute->trigger();
  ASSERT_TRUE(waitUntil([&] { return d.trayMuteChecked() && d.win().muteText() == "Unmute"; }));
  menu->popup(QPoint(200, 200));
  screenshot(menu, "tray-menu");
  menu->hide();
  mute->trigger();
  ASSERT_TRUE(waitUntil([&] { return !d.trayMuteChecked() && d.win().muteText() == "Mute"; }));
  ASSERT_NE(quitItem, nullptr);
  QTimer::singleShot(0, [&] { quitItem->trigger(); });
  QTimer::singleShot(2000, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

// Under with-desktop.sh --no-tray: while there is no tray, closing quits although the settings
// keep the monitor in the tray; once a tray has come, closing hides the window to it.
TEST(LateTray, TheCloseRuleFollowsTheTrayThatCame) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh --no-tray";
  Desk d("", /*keepInTray=*/true);
  ASSERT_FALSE(d.integration().hasTray());
  EXPECT_TRUE(closeQuits(&d.win(), true));
  testsupport::Spawned trayer({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "28", "--SetDockType", "true", "--transparent", "false"});
  ASSERT_TRUE(waitUntil([&] { return d.integration().hasTray(); })) << "the tray that came was seen";
  d.desktop->Show();
  EXPECT_FALSE(closeQuits(&d.win(), false));
  EXPECT_FALSE((&d.win())->isVisible()) << "hidden to the tray";
}
