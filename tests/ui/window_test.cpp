// The main window and the settings window as a sysop uses them: real widgets (offscreen, or under
// Xvfb), a real controller, board-sim, and a Store in a temporary directory. Screenshots go to
// build/screenshots/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QSpinBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include "history/store.h"
#include "history/writer.h"
#include "icon/dot.h"
#include "monitor/monitor.h"
#include "sim.h"
#include "support/recorders.h"
#include "support/tempdir.h"
#include "ui/appearance.h"
#include "ui/chart.h"
#include "ui/icons.h"
#include "ui/settings.h"
#include "ui/wake.h"
#include "ui/desktop.h"
#include "ui/mainwindow.h"
#include "ui/notifier.h"

using namespace std::chrono_literals;

// Links the window opens land here instead of in a browser.
class OpenedLinks : public QObject {
  Q_OBJECT
 public:
  QStringList urls;
 public slots:
  void open(const QUrl& u) { urls << u.toString(); }
};

namespace {

QApplication* app() { return static_cast<QApplication*>(QCoreApplication::instance()); }

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 30s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

void screenshot(QWidget* w, const std::string& name) {
  // Let a change of style or palette reach every widget first.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  QDir().mkpath(SORVANTA_SCREENSHOTS);
  w->grab().save(QString(SORVANTA_SCREENSHOTS) + "/" + QString::fromStdString(name) + ".png");
}

struct Desk {
  testsupport::TempDir dir;
  config::Store store{dir.path()};
  monitor::StoreSaver saver{store};
  testsupport::Calls calls;
  testsupport::RecordingPlayer player{calls};
  ui::Desktop desktop{*app(), "0.1.0", dir.path(), ""};
  std::optional<history::Writer> history;  // outlives the controller that writes to it
  std::unique_ptr<monitor::Controller> ctl;

  // A short lost limit only for the test that loses the board: with it, a slow first connection
  // would be declared lost, with notes and notifications the other tests do not expect.
  explicit Desk(const std::string& board, bool keepInTray = true, bool keepHistory = false,
                std::chrono::milliseconds lostAfter = 30s) {
    config::Config c = config::Defaults();
    c.Board = board;
    c.Token = "demo-token";
    c.KeepInTray = keepInTray;
    if (keepHistory) {
      // Its test makes hundreds of alerts: without notifications, which the recorder could still be
      // writing when the next test begins to count them.
      for (const auto& t : monitor::defaultTypes()) {
        auto cue = c.Cue(t.Type);
        cue.Notify = false;
        c.Cues[t.Type] = cue;
      }
    }
    monitor::Controller::Options o;
    o.Config = c;
    if (keepHistory) {
      history.emplace(history::Writer::Options{dir / "history.db", 90, 1'000'000, 50ms, {}});
      o.History = &*history;
    }
    o.Client.LostAfter = lostAfter;
    o.Client.MinBackoff = 30ms;
    o.Client.MaxBackoff = 100ms;
    ctl = monitor::Controller::New(std::move(o), saver, desktop, player);
    desktop.Attach(ctl.get());
    ctl->Start();
    desktop.Show();
  }
  ~Desk() { ctl->Close(); }
};

}  // namespace

TEST(Dot, PixelsAndCache) {
  QImage img;
  std::string png = icon::Dot({46, 184, 92, 0}, 64);
  ASSERT_TRUE(img.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
  img = img.convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(img.size(), QSize(64, 64));
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) EXPECT_EQ(qAlpha(img.pixel(x, y)), 0);
  QColor centre = img.pixelColor(32, 32);
  EXPECT_EQ(centre, QColor(46, 184, 92, 255)) << "the colour's own alpha plays no part";
  QColor ring = img.pixelColor(32, 32 + 28);  // distance 28.5 from the centre
  EXPECT_EQ(ring, QColor(255, 255, 255, 255));

  EXPECT_EQ(&ui::StateIcon(client::Connected), &ui::StateIcon(client::Connected));
  EXPECT_EQ(ui::StateIcon(client::Lost).name, "status-lost.png");
  EXPECT_EQ(ui::StateIcon(client::Stopped).name, "status-lost.png") << "one colour, one resource";
  EXPECT_EQ(ui::StateIcon(client::NotSetUp).name, "status-not-set-up.png");
  EXPECT_EQ(ui::AppIcon().name, "sorvanta-monitor.png");
  EXPECT_EQ(ui::appearanceLabel("Dark"), "Follow the desktop");
  EXPECT_EQ(ui::appearanceValue("Follow the desktop"), "");
  EXPECT_EQ(ui::appearanceValue("Dark"), "dark");
}

// Each kind's icon says what happened, a drawing of the program's own where the desktop's theme has
// none: arrows in and out, a cross, a house, a clock turning back for the monitor's notes, a
// question mark for a kind it does not know.
TEST(Icons, EachKindItsMeaning) {
  auto image = [](const std::string& type) { return ui::typeIcon(type).pixmap(32, 32).toImage(); };
  const std::vector<std::string> kinds = {"terminal_connect", "terminal_login", "terminal_logoff", "terminal_drop",
                                          "web_visit",        "new_user",       "file_upload",     "sysop_mail",
                                          "notice",           "monitor",        "no_such_kind"};
  QWidget sheet;
  auto* row = new QHBoxLayout(&sheet);
  for (size_t i = 0; i < kinds.size(); ++i) {
    QImage img = image(kinds[i]);
    ASSERT_FALSE(img.isNull()) << kinds[i];
    bool drawn = false;
    for (int y = 0; y < img.height() && !drawn; ++y)
      for (int x = 0; x < img.width() && !drawn; ++x) drawn = qAlpha(img.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn) << kinds[i];
    for (size_t j = 0; j < i; ++j) EXPECT_NE(img, image(kinds[j])) << kinds[i] << " looks like " << kinds[j];
    auto* label = new QLabel;
    label->setPixmap(ui::typeIcon(kinds[i]).pixmap(32, 32));
    label->setToolTip(QString::fromStdString(kinds[i]));
    row->addWidget(label);
  }
  EXPECT_EQ(image("web_logout"), image("terminal_logoff")) << "leaving is leaving";
  EXPECT_EQ(image("another_unknown"), image("no_such_kind"));
  screenshot(&sheet, "feed-icons");
}

TEST(Columns, FixedColumnsAndOneFlexible) {
  ui::Columns feed{{24, 96, 150, 0}, 3};
  EXPECT_EQ(feed.minWidth(4), 322);
  auto wide = feed.layout(800, 4);
  EXPECT_EQ(wide[3].second, 518);
  EXPECT_EQ(wide[3].first, 24 + 4 + 96 + 4 + 150 + 4);
  EXPECT_EQ(feed.layout(200, 4)[3].second, 0) << "never negative";
}

TEST(MainWindow, StatusFeedMuteAndLinks) {
  boardsim::Options so;
  so.preload = 3;
  boardsim::Server sim(so);
  OpenedLinks links;
  QDesktopServices::setUrlHandler("http", &links, "open");
  Desk d(sim.address(), true, false, 300ms);
  // A slow first connection may have been declared lost: its notes are not the board's alerts.
  auto alertRows = [&] {
    int n = 0;
    for (int i = 0; i < d.desktop.rows(); ++i) n += d.desktop.entryAt(i).Type != "monitor";
    return n;
  };
  EXPECT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith("Connected to Harbour Light (Sorvanta 2.4.1) since "); }))
      << d.desktop.statusLine().toStdString();
  ASSERT_TRUE(waitUntil([&] { return alertRows() == 3; }));
  EXPECT_FALSE(d.desktop.emptyShown());
  std::string id = sim.addAlert("new_user", "New user: Dara Ellis (dara)", "/users/dara");
  ASSERT_TRUE(waitUntil([&] { return alertRows() == 4; }));
  EXPECT_EQ(d.desktop.entryAt(0).ID, id);
  EXPECT_EQ(d.desktop.label("new_user"), "New user");
  EXPECT_EQ(d.desktop.label("monitor"), "Monitor");
  EXPECT_EQ(d.desktop.label("brand_new"), "brand_new");
  screenshot(d.desktop.mainWindow(), "main-connected");

  // A click opens the alert's page on the board, and leaves no selection.
  QListView* list = d.desktop.list();
  QRect r = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(waitUntil([&] { return !links.urls.isEmpty(); }));
  EXPECT_EQ(links.urls.front().toStdString(), sim.address() + "/users/dara");
  EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());

  // Mute round trip: the window changes only when the controller answers.
  EXPECT_EQ(d.desktop.muteText(), "Mute");
  auto* mute = d.desktop.mainWindow()->findChild<QAbstractButton*>("mute");
  ASSERT_NE(mute, nullptr);
  QTest::mouseClick(mute, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d.desktop.muteText() == "Unmute"; }));
  EXPECT_TRUE(d.desktop.detailLine().startsWith("Sounds are muted."));
  EXPECT_TRUE(d.store.LoadConfig().config.Muted);
  d.desktop.SoundProblem("No sound device (none)");
  ASSERT_TRUE(waitUntil([&] { return d.desktop.detailLine() == "Sounds are muted. No sound device (none)."; }));
  QTest::mouseClick(mute, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d.desktop.muteText() == "Mute"; }));
  EXPECT_EQ(d.desktop.detailLine(), "No sound device (none).");

  // A mute for a while, from the button's menu: the detail line says until when.
  auto* menu = qobject_cast<QToolButton*>(mute) ? qobject_cast<QToolButton*>(mute)->menu() : nullptr;
  ASSERT_NE(menu, nullptr);
  QStringList choices;
  for (auto* a : menu->actions()) choices << a->text();
  EXPECT_EQ(choices.join("|").toStdString(),
            "For 15 minutes|For 1 hour|For 8 hours|Until tomorrow morning|Until I unmute");
  menu->popup(mute->mapToGlobal(QPoint(0, mute->height())));
  screenshot(menu, "main-mute-menu");
  menu->hide();
  menu->actions()[1]->trigger();
  ASSERT_TRUE(waitUntil([&] { return d.desktop.detailLine().startsWith("Sounds muted until "); }))
      << d.desktop.detailLine().toStdString();
  EXPECT_EQ(d.desktop.muteText(), "Unmute");
  EXPECT_FALSE(d.store.LoadConfig().config.MutedUntil.empty());
  if (d.desktop.hasTray()) {
    EXPECT_TRUE(d.desktop.trayMuteChecked()) << "the tray's Mute sounds is checked";
  }
  QTest::mouseClick(mute, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d.desktop.muteText() == "Mute"; }));
  EXPECT_TRUE(d.store.LoadConfig().config.MutedUntil.empty());

  // Losing the board.
  sim.update([](auto& o) { o.refuseStatus = 503; });
  sim.dropAll();
  ASSERT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith("Lost contact for less than a minute:"); }))
      << d.desktop.statusLine().toStdString();
  EXPECT_TRUE(waitUntil([&] { return d.desktop.entryAt(0).Type == "monitor"; })) << "the note of the loss";
  screenshot(d.desktop.mainWindow(), "main-lost");
  ui::ApplyAppearance(*app(), "dark");
  screenshot(d.desktop.mainWindow(), "main-dark");
  ui::ApplyAppearance(*app(), "");
  QDesktopServices::unsetUrlHandler("http");
}

// Board words with markup in them: shown as the words they are, never loaded or followed (an
// <img> of /dev/zero read as rich text would read until memory runs out), and one click opens one
// page even on a desktop where a single click activates.
TEST(MainWindow, BoardWordsAreShownAsWords) {
  class SingleClick : public QProxyStyle {
   public:
    int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override {
      return h == SH_ItemView_ActivateItemOnSingleClick ? 1 : QProxyStyle::styleHint(h, o, w, r);
    }
  };
  boardsim::Options so;
  so.name = R"(<img src="/dev/zero"><b>Harbour</b>)";
  so.kinds = R"([{"type":"web_visit","label":"<i>Web</i> visit","hint":"<img src=\"/dev/zero\">"}])";
  boardsim::Server sim(so);
  OpenedLinks links;
  QDesktopServices::setUrlHandler("http", &links, "open");
  Desk d(sim.address());
  ASSERT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith(R"(Connected to <img src="/dev/zero"><b>Harbour</b> )"); }))
      << d.desktop.statusLine().toStdString();
  for (auto* l : d.desktop.mainWindow()->findChildren<QLabel*>()) {
    if (l->text() == d.desktop.statusLine()) {
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }
  }
  sim.addAlert("web_visit", "<a href=\"http://elsewhere\">click</a>", "/users/dara");
  ASSERT_TRUE(waitUntil([&] { return d.desktop.rows() == 1; }));
  QListView* list = d.desktop.list();
  QString tip = list->model()->data(list->model()->index(0, 0), Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains("&lt;a href=")) << tip.toStdString();

  auto* singleClick = new SingleClick;
  singleClick->setParent(list);  // a widget does not own the style it is given
  list->setStyle(singleClick);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  ASSERT_TRUE(waitUntil([&] { return !links.urls.isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(links.urls.size(), 1) << "one click, one page";
  QDesktopServices::unsetUrlHandler("http");

  d.desktop.openSettings();
  auto* s = d.desktop.settings();
  ASSERT_NE(s, nullptr);
  int shown = 0;
  for (auto* l : s->findChildren<QLabel*>()) {
    if (l->text() == "<i>Web</i> visit" || l->text() == R"(<img src="/dev/zero">)") {
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
      ++shown;
    }
  }
  EXPECT_EQ(shown, 2);
  s->close();
}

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

// A burst of alerts on a desktop with a notification service (with-desktop.sh's recorder): three
// notifications, then one summary, updated in place once a second, and after ten quiet seconds the
// next alert notifies as it comes. The window's clock is the test's.
TEST(Desktop, ABurstGivesAFewNotificationsAndOneSummary) {
  const char* recorded = std::getenv("NOTIFICATIONS");
  ASSERT_TRUE(recorded && !qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh";
  size_t before = recordedLines(recorded, "").size();
  auto lines = [&](const std::string& marker) { return recordedLines(recorded, marker, before); };
  boardsim::Server sim({});
  Desk d(sim.address());
  auto now = ui::Burst::Clock::now();
  d.desktop.notifier().clock = [&] { return now; };
  ASSERT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith("Connected"); }));
  ASSERT_TRUE(waitUntil([&] { return !sim.seen().empty() && !sim.seen()[0].resumes.empty(); }));
  for (int i = 0; i < 3; ++i) sim.addAlert("web_visit", "storm visit " + std::to_string(i));
  for (int i = 3; i < 20; ++i) sim.addAlert(i % 2 ? "web_visit" : "new_user", "storm alert " + std::to_string(i));
  ASSERT_TRUE(waitUntil([&] { return d.desktop.rows() == 20; }));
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
TEST(Desktop, ANotificationOpensItsPageOrMutesForAnHour) {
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
  QDesktopServices::setUrlHandler("http", &links, "open");
  Desk d(sim.address());
  ASSERT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith("Connected"); }));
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
  EXPECT_TRUE(waitUntil([&] { return d.desktop.detailLine().startsWith("Sounds muted until "); }))
      << d.desktop.detailLine().toStdString();
  ASSERT_TRUE(click(id + 1000, "default")) << "not one of ours";
  QCoreApplication::processEvents();
  EXPECT_EQ(links.urls.size(), 1);
  QDesktopServices::unsetUrlHandler("http");
}

TEST(MainWindow, HistorySearchChartAndExport) {
  boardsim::Server sim({});
  OpenedLinks links;
  QDesktopServices::setUrlHandler("http", &links, "open");
  Desk d(sim.address(), true, true);
  auto* win = d.desktop.mainWindow();
  ASSERT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith("Connected"); }));
  for (int i = 0; i < 250; ++i) sim.addAlert("terminal_login", "Paged login " + std::to_string(i));
  sim.addAlert("file_upload", "Upload: ELLIS.ZIP in Files/Games", "/files/games/ellis.zip");
  sim.addAlert("new_user", "New user: Dara Ellis (dara)", "/users/dara");
  ASSERT_TRUE(waitUntil([&] { return d.desktop.rows() >= 252; }));
  d.history->Flush();

  // Typing searches the whole history; the rows look as the feed's do and open their pages.
  QTest::keyClicks(win->searchField(), "ellis");
  ASSERT_TRUE(waitUntil([&] { return win->searching() && win->resultsModel().size() == 2; }));
  EXPECT_EQ(win->resultsModel().entry(0).Text, "New user: Dara Ellis (dara)");
  EXPECT_EQ(win->resultsModel().entry(1).Text, "Upload: ELLIS.ZIP in Files/Games");
  EXPECT_FALSE(win->resultsList()->isHidden());
  screenshot(win, "main-search");
  auto* results = win->resultsList();
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(win->resultsModel().index(0)).center());
  ASSERT_EQ(links.urls.size(), 1);
  QDesktopServices::unsetUrlHandler("http");
  EXPECT_EQ(links.urls[0].toStdString(), sim.address() + "/users/dara");

  // A kind narrows it; a word nothing holds says so.
  win->kindFilter()->setCurrentIndex(win->kindFilter()->findData("file_upload"));
  ASSERT_TRUE(waitUntil([&] { return win->resultsModel().size() == 1; }));
  EXPECT_EQ(win->resultsModel().entry(0).Type, "file_upload");
  win->kindFilter()->setCurrentIndex(0);
  // And so does a time: everything here came today.
  win->whenFilter()->setCurrentIndex(win->whenFilter()->findData(1));
  ASSERT_TRUE(waitUntil([&] { return win->resultsModel().size() == 2; }));
  win->whenFilter()->setCurrentIndex(0);
  win->searchField()->setText("nowhere");
  ASSERT_TRUE(waitUntil([&] { return win->resultsNote() == "No alerts in the history match."; }));

  // Pages come as the list scrolls.
  win->searchField()->setText("paged");
  // One page until the list is scrolled (a new search once asked for more at once, on the last
  // search's scroll range).
  ASSERT_TRUE(waitUntil([&] { return win->resultsModel().size() >= 100; }));
  EXPECT_EQ(win->resultsModel().size(), 100) << "whole pages, and only as the list scrolls";
  ASSERT_TRUE(waitUntil([&] {
    results->scrollToBottom();
    return win->resultsModel().size() == 250;
  })) << win->resultsModel().size();
  EXPECT_EQ(win->resultsModel().entry(249).Text, "Paged login 0");

  // The rows of the search, exported.
  std::string csv = d.dir / "paged.csv";
  d.desktop.exportTo(QString::fromStdString(csv));
  ASSERT_TRUE(waitUntil([&] { return !d.desktop.exportResult().isEmpty(); }));
  EXPECT_EQ(d.desktop.exportResult(), "done");
  std::string text = testsupport::readFile(csv);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 251);
  EXPECT_TRUE(text.starts_with("time,kind,text,link,details,id,caught_up\r\n")) << text.substr(0, 80);

  // Escape: the live feed again.
  QTest::keyClick(win->searchField(), Qt::Key_Escape);
  EXPECT_FALSE(win->searching());
  EXPECT_TRUE(win->searchField()->text().isEmpty());
  EXPECT_TRUE(win->list()->isVisibleTo(win));

  // The chart: this hour's alerts by kind, and the last 30 days.
  d.desktop.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return win->chart()->isVisibleTo(win) && !win->chart()->bars().empty(); }));
  auto bars = win->chart()->bars();
  EXPECT_EQ(bars.at("terminal_login").back(), 250);
  EXPECT_EQ(bars.at("file_upload").back(), 1);
  EXPECT_EQ(win->chart()->categories().size(), 24);
  screenshot(win, "main-chart");
  // At the window's first size, 760 by 460, the chart, the search and rows of the feed all fit;
  // folding the chart gives the feed its room, and the next start keeps it folded.
  win->resize(760, 460);
  QCoreApplication::processEvents();
  EXPECT_EQ(win->size(), QSize(760, 460));
  EXPECT_TRUE(win->chart()->isVisible());
  EXPECT_EQ(win->chart()->height(), 160) << "the chart whole";
  EXPECT_TRUE(win->searchField()->isVisible());
  EXPECT_GE(win->list()->height(), 3 * win->list()->sizeHintForRow(0)) << "and three rows of the feed at least";
  screenshot(win, "main-760x460-chart");
  ASSERT_TRUE(win->chartFold()->isVisible());
  int listHigh = win->list()->height();
  QTest::mouseClick(win->chartFold(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(win->chart()->isVisible());
  EXPECT_GT(win->list()->height(), listHigh + 100);
  ASSERT_TRUE(waitUntil([&] { return d.store.LoadConfig().config.ChartFolded; }));
  screenshot(win, "main-760x460-folded");
  {
    ui::Desktop next{*app(), "0.1.0", d.dir.path(), ""};
    next.Attach(d.ctl.get());
    EXPECT_TRUE(next.mainWindow()->chartFolded());
  }
  QTest::mouseClick(win->chartFold(), Qt::LeftButton);
  EXPECT_TRUE(win->chart()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !d.store.LoadConfig().config.ChartFolded; }));
  win->chart()->setDays(true);
  EXPECT_EQ(win->chart()->categories().size(), 30);
  EXPECT_EQ(win->chart()->bars().at("terminal_login").back(), 250);
  win->chart()->setDays(false);

  // The history's limits, from the settings window, reach the file at once.
  d.desktop.openSettings();
  auto* s = d.desktop.settings();
  s->historyRows()->setValue(1000);
  s->historyDays()->setValue(30);
  emit s->historyDays()->editingFinished();
  ASSERT_TRUE(waitUntil([&] { return d.store.LoadConfig().config.HistoryDays == 30; }));
  EXPECT_EQ(d.store.LoadConfig().config.HistoryRows, 1000);
  s->historySize()->setValue(64);
  emit s->historySize()->editingFinished();
  ASSERT_TRUE(waitUntil([&] { return d.store.LoadConfig().config.HistoryMegabytes == 64; }));
  d.desktop.closeSettings();
}

// Where the history holds alerts of more than one board, a filter offers each, the board the
// monitor hears first and chosen; the search, the chart, export and the rows' pages follow it.
// With one board there is no filter at all.
TEST(MainWindow, ABoardFilterWhereTheHistoryHoldsSeveralBoards) {
  boardsim::Server a({}), b({});
  OpenedLinks links;
  QDesktopServices::setUrlHandler("http", &links, "open");
  Desk d(a.address(), true, true);
  auto* win = d.desktop.mainWindow();
  auto* filter = win->boardFilter();
  auto fed = [&](const std::string& text) {
    for (int i = 0; i < d.desktop.rows(); ++i)
      if (d.desktop.entryAt(i).Text == text) return true;
    return false;
  };
  auto chartIs = [&](std::map<std::string, int> want) {
    if (!win->chart()->isVisibleTo(win)) return false;
    std::map<std::string, int> now;
    for (const auto& [kind, bars] : win->chart()->bars())
      if (!bars.empty() && bars.back() > 0) now[kind] = static_cast<int>(bars.back());
    return now == want;
  };
  ASSERT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith("Connected"); }));
  a.addAlert("file_upload", "Upload: ALPHA.ZIP", "/files/alpha.zip");
  a.addAlert("new_user", "New user: Ada (ada)");
  ASSERT_TRUE(waitUntil([&] { return fed("New user: Ada (ada)"); }));
  d.history->Flush();
  d.desktop.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return chartIs({{"file_upload", 1}, {"new_user", 1}}); }));
  EXPECT_TRUE(filter->isHidden()) << "one board: nothing new in the window";

  // "Save and connect" to another board: the first board's alerts stay reachable.
  auto cfg = d.ctl->Config();
  cfg.Board = b.address();
  std::atomic<bool> applied = false;
  std::jthread apply([&] {
    EXPECT_TRUE(d.ctl->Apply(cfg));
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
  d.desktop.refreshChart();
  ASSERT_TRUE(waitUntil([&] { return filter->count() == 4 && chartIs({{"file_upload", 1}}); }));
  QStringList items;
  for (int i = 0; i < filter->count(); ++i) items << filter->itemText(i);
  EXPECT_EQ(items, (QStringList{QString::fromStdString(b.address()), "http://0.example",
                                QString::fromStdString(a.address()), "Every board"}))
      << "the board the monitor hears first, the others by their address";
  EXPECT_EQ(filter->currentIndex(), 0);
  EXPECT_FALSE(win->searching()) << "the board heard is no search: the live feed stays";

  QTest::keyClicks(win->searchField(), "upload");
  ASSERT_TRUE(waitUntil([&] { return win->searching() && win->resultsModel().size() == 1; }));
  EXPECT_EQ(win->resultsModel().entry(0).Text, "Upload: BRAVO.ZIP");

  // Another board: its rows, its chart, its pages, its export.
  filter->setCurrentIndex(2);
  ASSERT_TRUE(waitUntil([&] {
    return win->resultsModel().size() == 1 && win->resultsModel().entry(0).Text == "Upload: ALPHA.ZIP";
  }));
  ASSERT_TRUE(waitUntil([&] { return chartIs({{"file_upload", 1}, {"new_user", 1}}); }));
  auto* results = win->resultsList();
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(win->resultsModel().index(0)).center());
  ASSERT_EQ(links.urls.size(), 1);
  EXPECT_EQ(links.urls[0].toStdString(), a.address() + "/files/alpha.zip") << "a page on its own board";
  std::string csv = d.dir / "alpha.csv";
  d.desktop.exportTo(QString::fromStdString(csv));
  ASSERT_TRUE(waitUntil([&] { return !d.desktop.exportResult().isEmpty(); }));
  EXPECT_EQ(d.desktop.exportResult(), "done");
  std::string text = testsupport::readFile(csv);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("ALPHA.ZIP"), std::string::npos) << text;

  // Every board.
  filter->setCurrentIndex(3);
  ASSERT_TRUE(waitUntil([&] { return win->resultsModel().size() == 3; }));
  EXPECT_EQ(win->resultsModel().entry(0).Text, "Upload: ZERO.ZIP");
  ASSERT_TRUE(waitUntil([&] { return chartIs({{"file_upload", 3}, {"new_user", 1}}); }));
  screenshot(win, "main-board-filter");

  // Escape: the live feed, the board heard chosen again, and its chart.
  QTest::keyClick(win->searchField(), Qt::Key_Escape);
  EXPECT_FALSE(win->searching());
  EXPECT_EQ(filter->currentIndex(), 0);
  EXPECT_TRUE(waitUntil([&] { return chartIs({{"file_upload", 1}}); }));
  QDesktopServices::unsetUrlHandler("http");
}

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

// Where no login manager says so, a sleep is seen from the clocks at the next tick, once.
TEST(SystemWatch, ASleepNobodyAnnouncedIsSeenFromTheClocks) {
  std::chrono::nanoseconds asleep{5s};
  ui::SystemWatch watch(nullptr, [&] { return asleep; });
  int woke = 0;
  QObject::connect(&watch, &ui::SystemWatch::woke, [&] { ++woke; });
  watch.tick();
  asleep += 1s;  // the clocks' own drift
  watch.tick();
  EXPECT_EQ(woke, 0);
  asleep += 40min;
  watch.tick();
  watch.tick();
  EXPECT_EQ(woke, 1);
}

// One wake per sleep, whoever says it first: the login manager's PrepareForSleep(false), or the
// clocks at a tick just before it; a PrepareForSleep(false) with no sleep announced is no wake.
TEST(SystemWatch, OneWakePerSleep) {
  struct Case {
    const char* steps;  // T, F: PrepareForSleep(true / false); z: the computer sleeps 40 minutes; t: a tick
    int wakes;
  } cases[] = {
      {"F", 0}, {"tFt", 0}, {"TF", 1}, {"TzFt", 1}, {"TztF", 1}, {"ztF", 1}, {"zFt", 1}, {"TzFTzF", 2}, {"TztFTztF", 2},
  };
  for (const auto& c : cases) {
    std::chrono::nanoseconds asleep{5s};
    ui::SystemWatch watch(nullptr, [&] { return asleep; });
    int woke = 0;
    QObject::connect(&watch, &ui::SystemWatch::woke, [&] { ++woke; });
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'z') asleep += 40min;
      if (*s == 't') watch.tick();
      if (*s == 'T' || *s == 'F') {
        ASSERT_TRUE(QMetaObject::invokeMethod(&watch, "prepareForSleep", Qt::DirectConnection, Q_ARG(bool, *s == 'T')));
      }
    }
    EXPECT_EQ(woke, c.wakes) << c.steps;
  }
}

TEST(MainWindow, EmptyFeedAndTheCloseRule) {
  Desk d("");  // not set up
  EXPECT_TRUE(waitUntil([&] {
    return d.desktop.statusLine() ==
           "Not set up. Open Settings and give the monitor your board's address and a Sysop Monitor token.";
  }));
  EXPECT_TRUE(d.desktop.emptyShown());
  // With a tray and KeepInTray, closing hides; in every other case it quits.
  auto closes = [&](bool expectQuit) {
    // Quitting ends the loop with 0; otherwise the timer ends it with 7.
    QTimer::singleShot(0, [&] { d.desktop.mainWindow()->close(); });
    QTimer::singleShot(expectQuit ? 2000 : 300, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), expectQuit ? 0 : 7);
  };
  if (d.desktop.hasTray()) {
    closes(false);
    EXPECT_FALSE(d.desktop.mainWindow()->isVisible()) << "hidden to the tray";
    d.desktop.Show();
    // The tray's Quit ends the program although the window keeps to the tray.
    QStringList items;
    QAction* quitItem = nullptr;
    for (auto* a : d.desktop.trayMenu()->actions()) {
      items << a->text();
      if (a->text() == "Quit") quitItem = a;
    }
    EXPECT_EQ(items.join("|").toStdString(), "Show the monitor|Mute sounds|Mute for\u2026|Settings\u2026||Quit");
    // "Mute sounds" is a check that follows the controller; the ways to mute for a while beside it.
    QMenu* menu = d.desktop.trayMenu();
    QAction* mute = menu->actions().at(1);
    ASSERT_TRUE(mute->isCheckable());
    EXPECT_FALSE(mute->isChecked());
    QStringList choices;
    for (auto* a : menu->actions().at(2)->menu()->actions()) choices << a->text();
    EXPECT_EQ(choices.join("|").toStdString(), "For 15 minutes|For 1 hour|For 8 hours|Until tomorrow morning");
    mute->trigger();
    ASSERT_TRUE(waitUntil([&] { return d.desktop.trayMuteChecked() && d.desktop.muteText() == "Unmute"; }));
    menu->popup(QPoint(200, 200));
    screenshot(menu, "tray-menu");
    menu->hide();
    mute->trigger();
    ASSERT_TRUE(waitUntil([&] { return !d.desktop.trayMuteChecked() && d.desktop.muteText() == "Mute"; }));
    ASSERT_NE(quitItem, nullptr);
    QTimer::singleShot(0, [&] { quitItem->trigger(); });
    QTimer::singleShot(2000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(d.ctl->SetKeepInTray(false));
  }
  closes(true);
}

TEST(SettingsWindow, BoardTokenSoundsAndAppearance) {
  boardsim::Options so;
  boardsim::Server sim(so);
  Desk d("");
  ::setenv("XDG_CONFIG_HOME", (d.dir / "xdg").c_str(), 1);  // the autostart entry goes there
  d.desktop.openSettings();
  auto* s = d.desktop.settings();
  ASSERT_NE(s, nullptr);
  d.desktop.openSettings();
  EXPECT_EQ(d.desktop.settings(), s) << "opening again raises the same window";
  std::string shown;
  s->showError = [&](const std::string& t) { shown = t; };

  // A refused address: the sentence in the result line, the button back.
  s->boardEntry()->setText("ftp://bbs.example");
  QTest::mouseClick(s->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return s->resultLine()->isVisible() && s->saveButton()->isEnabled(); }));
  EXPECT_EQ(s->resultLine()->text().toStdString(), "the board's address starts http:// or https://, not ftp://");
  EXPECT_EQ(s->boardEntry()->text().toStdString(), "ftp://bbs.example");

  // A loosely typed good address: normalised, saved, connected.
  s->boardEntry()->setText("  " + QString::fromStdString(sim.address()) + "/  ");
  s->tokenEntry()->setText("demo-token");
  QTest::keyClick(s->tokenEntry(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return s->resultLine()->text().startsWith("Saved."); }));
  EXPECT_EQ(s->boardEntry()->text().toStdString(), sim.address());
  EXPECT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith("Connected to Harbour Light"); }));
  EXPECT_EQ(d.store.LoadConfig().config.Board, sim.address());

  // Sounds: a tone, a file that passes the check, a cancelled choice, the boxes.
  auto* choice = s->soundChoice("web_visit");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->currentText().toStdString(), "Chime");
  choice->setCurrentText("Knock");
  EXPECT_EQ(d.store.LoadConfig().config.Cues.at("web_visit").Tone, "knock");
  std::string wav = d.dir / "ding.wav";
  testsupport::writeFile(wav, "RIFF");  // the recording player only checks that it exists
  s->chooseFile = [&] { return wav; };
  choice->setCurrentText(QString::fromUtf8("Sound file\u2026"));
  // The file is tried off the user-interface thread; the row waits for it.
  ASSERT_TRUE(waitUntil([&] { return choice->currentText().toStdString() == "File: ding.wav"; }));
  EXPECT_TRUE(choice->isEnabled());
  EXPECT_EQ(choice->itemText(choice->count() - 2).toStdString(), "File: ding.wav");
  EXPECT_EQ(d.store.LoadConfig().config.Cues.at("web_visit").File, wav);
  s->chooseFile = [] { return std::string(); };
  choice->setCurrentText(QString::fromUtf8("Sound file\u2026"));
  EXPECT_EQ(choice->currentText().toStdString(), "File: ding.wav") << "a cancelled choice leaves the row";
  choice->setCurrentText("Pop");
  auto saved = d.store.LoadConfig().config.Cues.at("web_visit");
  EXPECT_EQ(saved.Tone, "pop");
  EXPECT_EQ(saved.File, "");
  EXPECT_EQ(choice->findText("File: ding.wav"), -1);

  s->notifyBox("terminal_connect")->setChecked(true);
  EXPECT_TRUE(d.store.LoadConfig().config.Cues.at("terminal_connect").Notify);
  s->playBox("notice")->setChecked(false);
  EXPECT_FALSE(d.store.LoadConfig().config.Cues.at("notice").On);

  // The play button on a file that has gone.
  s->chooseFile = [&] { return wav; };
  s->soundChoice("new_user")->setCurrentText(QString::fromUtf8("Sound file\u2026"));
  ASSERT_TRUE(waitUntil([&] { return s->soundChoice("new_user")->currentText().toStdString() == "File: ding.wav"; }));
  std::remove(wav.c_str());
  QTest::mouseClick(s->playButton("new_user"), Qt::LeftButton);
  EXPECT_TRUE(shown.starts_with("open " + wav)) << shown;

  // Appearance at once, and stored.
  s->resize(860, 720);
  screenshot(s, "settings-desktop");
  s->appearanceChoice()->setCurrentText("Dark");
  EXPECT_EQ(d.store.LoadConfig().config.Appearance, "dark");
  EXPECT_TRUE(waitUntil([] { return app()->palette().color(QPalette::Window).lightness() < 128; }));
  screenshot(s, "settings-dark");
  s->appearanceChoice()->setCurrentText("Light");
  screenshot(s, "settings-light");
  s->appearanceChoice()->setCurrentText("Follow the desktop");
  EXPECT_EQ(d.store.LoadConfig().config.Appearance, "");

  // A file that fails the check is refused with the check's sentence, and the row stays as it was.
  s->chooseFile = [&] { return d.dir / "alert.mp3"; };
  s->soundChoice("notice")->setCurrentText(QString::fromUtf8("Sound file\u2026"));
  EXPECT_TRUE(waitUntil([&] { return shown == "open " + (d.dir / "alert.mp3") + ": No such file or directory"; }))
      << shown;
  EXPECT_TRUE(s->soundChoice("notice")->isEnabled());
  EXPECT_EQ(s->soundChoice("notice")->currentText().toStdString(), "Blip");

  // A save that fails: an error dialog, and the row keeps its setting.
  std::string cfgPath = d.dir / "config.json";
  std::remove(cfgPath.c_str());
  ::mkdir(cfgPath.c_str(), 0700);
  testsupport::writeFile(cfgPath + "/keep", "");  // a directory in the way: the rename fails, even for root
  shown.clear();
  s->soundChoice("notice")->setCurrentText("Chime");
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(s->soundChoice("notice")->currentText().toStdString(), "Chime") << "the widget shows the new state";
  s->playBox("web_logout")->setChecked(false);
  EXPECT_TRUE(d.ctl->Config().Cues.count("web_logout") == 1) << "kept in the controller";
  std::remove((cfgPath + "/keep").c_str());
  ::rmdir(cfgPath.c_str());

  // Quiet hours around now: stored, and the main window's detail line says so.
  auto minute = QTime::currentTime();
  s->quietFrom()->setTime(minute.addSecs(-60));
  s->quietTo()->setTime(minute.addSecs(120));
  s->quietBox()->setChecked(true);
  auto quiet = d.store.LoadConfig().config.Quiet;
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->To, minute.addSecs(120).toString("HH:mm").toStdString());
  EXPECT_TRUE(quiet->Notify);
  EXPECT_TRUE(waitUntil([&] { return d.desktop.detailLine().startsWith("Quiet hours until "); }))
      << d.desktop.detailLine().toStdString();
  if (auto* scroll = s->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(s->quietBox());
  screenshot(s, "settings-quiet-hours");
  s->quietBox()->setChecked(false);
  EXPECT_FALSE(d.store.LoadConfig().config.Quiet);

  // Starting at login writes the autostart entry, and the box reads it back.
  EXPECT_FALSE(s->loginBox()->isChecked());
  s->loginBox()->setChecked(true);
  std::ifstream entry(d.dir / "xdg/autostart/org.sorvanta.monitor.desktop");
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" -tray\n"), std::string::npos) << text;
  s->loginBox()->setChecked(false);
  EXPECT_FALSE(std::ifstream(d.dir / "xdg/autostart/org.sorvanta.monitor.desktop").good());
  ::unsetenv("XDG_CONFIG_HOME");

  // Escape closes the window.
  QTest::keyClick(s, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return d.desktop.settings() == nullptr; }));
  d.desktop.openSettings();
  ASSERT_NE(d.desktop.settings(), nullptr);
  EXPECT_EQ(d.desktop.settings()->soundChoice("web_visit")->currentText().toStdString(), "Pop")
      << "a new window shows the current settings";
  d.desktop.settings()->close();
}

// The cue table's columns keep their widths whatever they hold; a cancelled "Sound file…" leaves
// the row as it was and says at once when its own tone is one the player does not know.
TEST(SettingsWindow, FixedColumnsAndACancelledFileChecksTheTone) {
  Desk d("");
  ASSERT_TRUE(d.ctl->SetCue("sysop_mail", cues::Setting{true, testsupport::RecordingPlayer::kUnknownTone, "", false}));
  d.desktop.openSettings();
  auto* s = d.desktop.settings();
  std::vector<std::string> shown;
  s->showError = [&](const std::string& t) { shown.push_back(t); };
  s->resize(860, 720);
  s->show();
  std::string wav = d.dir / (std::string(120, 'w') + ".wav");
  testsupport::writeFile(wav, "RIFF");
  s->chooseFile = [&] { return wav; };
  s->soundChoice("web_visit")->setCurrentText(QString::fromUtf8("Sound file\u2026"));
  ASSERT_TRUE(waitUntil([&] { return s->soundChoice("web_visit")->currentText().startsWith("File: www"); }));
  QCoreApplication::processEvents();
  for (const char* kind : {"web_visit", "sysop_mail", "notice"}) {
    EXPECT_EQ(s->soundChoice(kind)->width(), 190) << kind;
    EXPECT_EQ(s->playButton(kind)->width(), 36) << kind;
    EXPECT_EQ(s->playBox(kind)->width(), 90) << kind;
    EXPECT_EQ(s->notifyBox(kind)->width(), 96) << kind;
  }
  EXPECT_EQ(s->soundChoice("web_visit")->x(), s->soundChoice("notice")->x()) << "one column, one edge";

  auto* mail = s->soundChoice("sysop_mail");
  EXPECT_EQ(mail->currentIndex(), -1) << "a tone it does not know: the placeholder";
  s->chooseFile = [] { return std::string(); };
  mail->setCurrentText(QString::fromUtf8("Sound file\u2026"));
  EXPECT_EQ(shown, std::vector<std::string>{"there is no built-in sound \"no-such-tone\""});
  EXPECT_EQ(mail->currentIndex(), -1);
  EXPECT_EQ(d.store.LoadConfig().config.Cues.at("sysop_mail").Tone, "no-such-tone") << "nothing stored";
  shown.clear();
  s->soundChoice("notice")->setCurrentText(QString::fromUtf8("Sound file\u2026"));
  EXPECT_TRUE(shown.empty()) << "a tone it knows: nothing to say";
  EXPECT_EQ(s->soundChoice("notice")->currentText().toStdString(), "Blip");
  d.desktop.closeSettings();
}

TEST(SettingsWindow, AWrongTokenEndsInTheTokenSentence) {
  boardsim::Options so;
  so.token = "the-right-one";
  boardsim::Server sim(so);
  Desk d("");
  d.desktop.openSettings();
  auto* s = d.desktop.settings();
  s->boardEntry()->setText(QString::fromStdString(sim.address()));
  s->tokenEntry()->setText("a-wrong-one");
  QTest::keyClick(s->boardEntry(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return s->resultLine()->text().startsWith("Saved."); }));
  EXPECT_TRUE(waitUntil([&] {
    return d.desktop.statusLine().startsWith("Not connecting: The board did not accept the token.");
  })) << d.desktop.statusLine().toStdString();
  EXPECT_EQ(d.store.LoadConfig().config.Token, "a-wrong-one");
  s->close();
}

// Under with-desktop.sh --no-tray: while there is no tray, closing quits although the settings
// keep the monitor in the tray; once a tray has come, closing hides the window to it.
TEST(LateTray, TheCloseRuleFollowsTheTrayThatCame) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh --no-tray";
  Desk d("", /*keepInTray=*/true);
  ASSERT_FALSE(d.desktop.hasTray());
  auto closes = [&](bool expectQuit) {
    // Quitting ends the loop with 0; otherwise the timer ends it with 7.
    QTimer::singleShot(0, [&] { d.desktop.mainWindow()->close(); });
    QTimer::singleShot(expectQuit ? 2000 : 300, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), expectQuit ? 0 : 7);
  };
  closes(true);
  testsupport::Spawned trayer({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "28", "--SetDockType", "true", "--transparent", "false"});
  ASSERT_TRUE(waitUntil([&] { return d.desktop.hasTray(); })) << "the tray that came was seen";
  d.desktop.Show();
  closes(false);
  EXPECT_FALSE(d.desktop.mainWindow()->isVisible()) << "hidden to the tray";
}

// Under a Wayland compositor (with-desktop.sh --wayland): the window shows, connects and is pictured.
TEST(Wayland, TheWindowShowsConnectsAndIsPictured) {
  ASSERT_EQ(QGuiApplication::platformName(), "wayland") << "run through with-desktop.sh --wayland";
  boardsim::Options so;
  so.preload = 3;
  boardsim::Server sim(so);
  Desk d(sim.address());
  auto* win = d.desktop.mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win, 30'000));
  EXPECT_TRUE(waitUntil([&] { return d.desktop.statusLine().startsWith("Connected") && d.desktop.rows() == 3; }))
      << d.desktop.statusLine().toStdString();
  screenshot(win, "main-wayland");
  QImage shot(QString(SORVANTA_SCREENSHOTS) + "/main-wayland.png");
  EXPECT_EQ(shot.size(), win->size() * win->devicePixelRatio());
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication a(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "window_test.moc"
