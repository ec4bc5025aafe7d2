// The settings window as a sysop uses it: real widgets, a real controller, board-sim and a Store in
// a temporary directory.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTime>
#include <QTimeEdit>
#include <fstream>

#include <sys/stat.h>

#include "rig.h"
#include "sim.h"
#include "ui/boardsection.h"
#include "ui/settings.h"

using uitest::app;
using uitest::Desk;
using uitest::screenshot;
using uitest::waitUntil;

namespace {

// The last character is the single U+2026, not three full stops. setCurrentText() on a combo box
// that cannot be edited picks only an entry whose text matches, so any other spelling would leave
// the choice as it was.
const QString kSoundFile = QString::fromUtf8("Sound file\u2026");

// The settings window open over a monitor that is not set up; what it would show in a dialog is
// kept in `shown`.
struct Open {
  // Desk's string constructor makes one board entry even of this, with the token "demo-token", so
  // the window starts with a board whose address is still to be typed.
  Desk d{""};
  // Borrowed from the desktop, which owns the window. Once the window closes this pointer is
  // stale, and a test that goes on must ask d.settings() again.
  ui::SettingsWindow* s = nullptr;
  std::string shown;
  Open() {
    d.desktop->openSettings();
    s = d.settings();
    // Keeps the latest message only, and captures `this`, so an Open has to stay where it was
    // made.
    s->showError = [this](const std::string& t) { shown = t; };
  }
};

}  // namespace

TEST(SettingsWindow, OpeningAgainRaisesTheSameWindow) {
  Open o;
  ASSERT_NE(o.s, nullptr);
  // Open's constructor made the first call, so this is the second, with the first window still up.
  o.d.desktop->openSettings();
  EXPECT_EQ(o.d.settings(), o.s) << "opening again raises the same window";
}

TEST(SettingsWindow, ARefusedAddressSaysWhyInTheResultLineAndStaysAsTyped) {
  Open o;
  o.s->boardEntry()->setText("ftp://bbs.example");
  QTest::mouseClick(o.s->saveButton(), Qt::LeftButton);
  // The answer may come after the click has returned, so the event loop runs until the line shows
  // and the button can be pressed again. Only then is the text final.
  ASSERT_TRUE(waitUntil([&] { return o.s->resultLine()->isVisible() && o.s->saveButton()->isEnabled(); }));
  EXPECT_EQ(o.s->resultLine()->text().toStdString(), "the board's address starts http:// or https://, not ftp://");
  EXPECT_EQ(o.s->boardEntry()->text().toStdString(), "ftp://bbs.example");
}

TEST(SettingsWindow, ALooselyTypedAddressIsNormalisedSavedAndConnected) {
  boardsim::Server sim({});
  Open o;
  // For an address A the entry gets "  A/  ". Spaces and the last slash must be gone both from the
  // entry and from the saved file, which are each compared with A below.
  o.s->boardEntry()->setText("  " + QString::fromStdString(sim.address()) + "/  ");
  o.s->tokenEntry()->setText("demo-token");
  // Nobody clicks Save here: Return in the token's entry has to do the same. The next test presses
  // it in the address's entry.
  QTest::keyClick(o.s->tokenEntry(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return o.s->resultLine()->text().startsWith("Saved."); }));
  EXPECT_EQ(o.s->boardEntry()->text().toStdString(), sim.address());
  // "Saved." speaks only of the file. The connection is made afterwards, in its own time, hence a
  // second wait.
  EXPECT_TRUE(waitUntil([&] { return o.d.win().statusLine().startsWith("Connected to Harbour Light"); }));
  EXPECT_EQ(o.d.store.LoadConfig().config.Boards[0].Board, sim.address());
}

TEST(SettingsWindow, AWrongTokenEndsInTheTokenSentence) {
  boardsim::Options so;
  so.token = "the-right-one";
  boardsim::Server sim(so);
  Open o;
  o.s->boardEntry()->setText(QString::fromStdString(sim.address()));
  o.s->tokenEntry()->setText("a-wrong-one");
  QTest::keyClick(o.s->boardEntry(), Qt::Key_Return);
  // A token the board will refuse is still saved. The refusal is learnt only on connecting, so it
  // shows in the main window's status line and not in the result line.
  ASSERT_TRUE(waitUntil([&] { return o.s->resultLine()->text().startsWith("Saved."); }));
  EXPECT_TRUE(waitUntil([&] {
    return o.d.win().statusLine().startsWith("Not connecting: The board did not accept the token.");
  })) << o.d.win().statusLine().toStdString();
  EXPECT_EQ(o.d.store.LoadConfig().config.Boards[0].Token, "a-wrong-one");
}

// A tone, a file that passes the check, a cancelled choice, a tone again: each stored as it is made.
TEST(SettingsWindow, ASoundChoiceIsStoredAsItIsMade) {
  Open o;
  auto* choice = o.s->soundChoice("web_visit");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->currentText().toStdString(), "Chime");
  choice->setCurrentText("Knock");
  // Read with no wait in between: a tone must be in the file by the time setCurrentText() returns.
  // at() throws for a kind without an entry, which also fails the test.
  EXPECT_EQ(o.d.store.LoadConfig().config.Cues.at("web_visit").Tone, "knock");
  std::string wav = o.d.dir / "ding.wav";
  testsupport::writeFile(wav, "RIFF");  // the recording player only checks that it exists
  // Takes the place of a file dialog, which would wait for a person. It returns the chosen path;
  // an empty one, as further down, means the choice was cancelled.
  o.s->chooseFile = [&] { return wav; };
  choice->setCurrentText(kSoundFile);
  // The file is tried off the user-interface thread; the row waits for it.
  ASSERT_TRUE(waitUntil([&] { return choice->currentText().toStdString() == "File: ding.wav"; }));
  EXPECT_TRUE(choice->isEnabled());
  // The file's entry goes second from the end: in a list of ten entries, count() - 2 is index 8.
  EXPECT_EQ(choice->itemText(choice->count() - 2).toStdString(), "File: ding.wav");
  EXPECT_EQ(o.d.store.LoadConfig().config.Cues.at("web_visit").File, wav);
  o.s->chooseFile = [] { return std::string(); };
  choice->setCurrentText(kSoundFile);
  EXPECT_EQ(choice->currentText().toStdString(), "File: ding.wav") << "a cancelled choice leaves the row";
  choice->setCurrentText("Pop");
  // A copy, not a reference: the loaded config is a temporary that ends with this statement, and a
  // reference into its Cues would dangle.
  auto saved = o.d.store.LoadConfig().config.Cues.at("web_visit");
  EXPECT_EQ(saved.Tone, "pop");
  // A cue has either a tone or a file. Picking a tone clears the path, and the file's entry leaves
  // the list as well, so findText() gives -1.
  EXPECT_EQ(saved.File, "");
  EXPECT_EQ(choice->findText("File: ding.wav"), -1);
}

TEST(SettingsWindow, TheNotifyAndPlayBoxesAreStoredAsTheyAreTicked) {
  Open o;
  // setChecked() signals only a real change, so this proves something only while the kind starts
  // with its notification off; likewise the box below must start ticked.
  o.s->notifyBox("terminal_connect")->setChecked(true);
  EXPECT_TRUE(o.d.store.LoadConfig().config.Cues.at("terminal_connect").Notify);
  o.s->playBox("notice")->setChecked(false);
  EXPECT_FALSE(o.d.store.LoadConfig().config.Cues.at("notice").On);
}

TEST(SettingsWindow, ThePlayButtonOnAFileThatHasGoneSaysSo) {
  Open o;
  std::string wav = o.d.dir / "ding.wav";
  testsupport::writeFile(wav, "RIFF");
  o.s->chooseFile = [&] { return wav; };
  o.s->soundChoice("new_user")->setCurrentText(kSoundFile);
  ASSERT_TRUE(waitUntil([&] { return o.s->soundChoice("new_user")->currentText().toStdString() == "File: ding.wav"; }));
  // Removed only after the row has taken the file. Any sooner, the check on choosing could refuse
  // it and the play button would never be tried on a missing file.
  std::remove(wav.c_str());
  QTest::mouseClick(o.s->playButton("new_user"), Qt::LeftButton);
  // Only the start is compared, as the system's reason follows the path. The message must be there
  // when the click returns, since nothing waits for it.
  EXPECT_TRUE(o.shown.starts_with("open " + wav)) << o.shown;
}

TEST(SettingsWindow, AnAppearanceAppliesAtOnceAndIsStored) {
  Open o;
  o.s->resize(860, 720);
  screenshot(o.s, "settings-desktop");
  o.s->appearanceChoice()->setCurrentText("Dark");
  EXPECT_EQ(o.d.store.LoadConfig().config.Appearance, "dark");
  // Lightness runs from 0 to 255, so below 128 is the darker half: a window of #202020 has 32, one
  // of #f0f0f0 has 240.
  EXPECT_TRUE(waitUntil([] { return app()->palette().color(QPalette::Window).lightness() < 128; }));
  screenshot(o.s, "settings-dark");
  o.s->appearanceChoice()->setCurrentText("Light");
  screenshot(o.s, "settings-light");
  // The palette belongs to the one application that all tests in this process share, so the last
  // choice also puts it back for those that follow.
  o.s->appearanceChoice()->setCurrentText("Follow the desktop");
  EXPECT_EQ(o.d.store.LoadConfig().config.Appearance, "");
}

TEST(SettingsWindow, AFileThatFailsTheCheckIsRefusedWithItsSentenceAndTheRowStays) {
  Open o;
  // This file is never created, so it is the opening that fails, and the expected sentence ends
  // with the system's words for a missing file.
  o.s->chooseFile = [&] { return o.d.dir / "alert.mp3"; };
  o.s->soundChoice("notice")->setCurrentText(kSoundFile);
  EXPECT_TRUE(waitUntil([&] { return o.shown == "open " + (o.d.dir / "alert.mp3") + ": No such file or directory"; }))
      << o.shown;
  // The row is held while the file is tried. A refusal must release it just as a success does, and
  // bring back the tone it had.
  EXPECT_TRUE(o.s->soundChoice("notice")->isEnabled());
  EXPECT_EQ(o.s->soundChoice("notice")->currentText().toStdString(), "Blip");
}

TEST(SettingsWindow, ASaveThatFailsShowsAnErrorAndTheControllerKeepsTheSetting) {
  Open o;
  std::string cfgPath = o.d.dir / "config.json";
  // mkdir() fails where a file of that name exists, so a config saved earlier has to go first. If
  // there is none, remove() merely fails, and its result is not needed.
  std::remove(cfgPath.c_str());
  ::mkdir(cfgPath.c_str(), 0700);
  testsupport::writeFile(cfgPath + "/keep", "");  // a directory in the way: the rename fails, even for root
  o.s->soundChoice("notice")->setCurrentText("Chime");
  EXPECT_FALSE(o.shown.empty());
  EXPECT_EQ(o.s->soundChoice("notice")->currentText().toStdString(), "Chime") << "the widget shows the new state";
  o.s->playBox("web_logout")->setChecked(false);
  // Asked of the controller and not of the store, because the file cannot be written while the
  // directory is in its place.
  EXPECT_TRUE(o.d.ctl->Config().Cues.count("web_logout") == 1) << "kept in the controller";
  // rmdir() takes only an empty directory, so the file inside goes first.
  std::remove((cfgPath + "/keep").c_str());
  ::rmdir(cfgPath.c_str());
}

TEST(SettingsWindow, QuietHoursAroundNowAreStoredAndTheDetailLineSaysSo) {
  Open o;
  auto minute = QTime::currentTime();
  // From a minute ago to two minutes ahead: at 14:30:20 that is 14:29 to 14:32. addSecs() wraps at
  // midnight, so at 23:59:30 the hours run from 23:58 to 00:01 and must still count as around now.
  o.s->quietFrom()->setTime(minute.addSecs(-60));
  o.s->quietTo()->setTime(minute.addSecs(120));
  // Ticked last, so that the quiet hours come into force with both ends already set.
  o.s->quietBox()->setChecked(true);
  auto quiet = o.d.store.LoadConfig().config.Quiet;
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->To, minute.addSecs(120).toString("HH:mm").toStdString());
  EXPECT_TRUE(quiet->Notify);
  EXPECT_TRUE(waitUntil([&] { return o.d.win().detailLine().startsWith("Quiet hours until "); }))
      << o.d.win().detailLine().toStdString();
  if (auto* scroll = o.s->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(o.s->quietBox());
  screenshot(o.s, "settings-quiet-hours");
  o.s->quietBox()->setChecked(false);
  EXPECT_FALSE(o.d.store.LoadConfig().config.Quiet);
}

TEST(SettingsWindow, StartingAtLoginWritesTheAutostartEntryAndTheBoxReadsItBack) {
  Open o;
  ::setenv("XDG_CONFIG_HOME", (o.d.dir / "xdg").c_str(), 1);  // the autostart entry goes there
  EXPECT_FALSE(o.s->loginBox()->isChecked());
  o.s->loginBox()->setChecked(true);
  std::ifstream entry(o.d.dir / "xdg/autostart/org.sorvanta.monitor.desktop");
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  // The space before and the line's end after it make -tray a separate argument, and the last one
  // on its line.
  EXPECT_NE(text.find(" -tray\n"), std::string::npos) << text;
  // Unticked while XDG_CONFIG_HOME still points into the temporary directory, since the entry has
  // to be found where it was written. It must be deleted, not just switched off.
  o.s->loginBox()->setChecked(false);
  EXPECT_FALSE(std::ifstream(o.d.dir / "xdg/autostart/org.sorvanta.monitor.desktop").good());
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsWindow, EscapeClosesItAndANewOneShowsTheCurrentSettings) {
  Open o;
  o.s->soundChoice("web_visit")->setCurrentText("Pop");
  ASSERT_TRUE(QTest::qWaitForWindowActive(o.s));  // the shortcut is the window's
  QTest::keyClick(o.s, Qt::Key_Escape);
  // Closing destroys the window, after which o.s may not be used; the rest of the test goes
  // through o.d.settings().
  ASSERT_TRUE(waitUntil([&] { return o.d.settings() == nullptr; }));
  o.d.desktop->openSettings();
  ASSERT_NE(o.d.settings(), nullptr);
  EXPECT_EQ(o.d.settings()->soundChoice("web_visit")->currentText().toStdString(), "Pop")
      << "a new window shows the current settings";
  o.d.settings()->close();
}

// The cue table's columns keep their widths whatever they hold.
TEST(SettingsWindow, TheCueTablesColumnsKeepTheirWidthsWhateverTheyHold) {
  Open o;
  // A tone the player does not know: its row shows the placeholder.
  ASSERT_TRUE(o.d.ctl->SetCue("sysop_mail", cues::Setting{true, testsupport::RecordingPlayer::kUnknownTone, "", false}));
  // The window that Open made was built before the cue changed, so a new one is needed to show it.
  // The hooks went with the old window, which is why chooseFile is set again below.
  o.d.desktop->closeSettings();
  o.d.desktop->openSettings();
  o.s = o.d.settings();
  o.s->resize(860, 720);
  o.s->show();
  // A name of 124 characters: much wider than the column of 190 pixels, yet within the 255 bytes
  // that common Linux file systems allow.
  std::string wav = o.d.dir / (std::string(120, 'w') + ".wav");
  testsupport::writeFile(wav, "RIFF");
  o.s->chooseFile = [&] { return wav; };
  o.s->soundChoice("web_visit")->setCurrentText(kSoundFile);
  ASSERT_TRUE(waitUntil([&] { return o.s->soundChoice("web_visit")->currentText().startsWith("File: www"); }));
  // Layouts are redone by posted events. Handling these first means the widths below are the
  // settled ones.
  QCoreApplication::processEvents();
  // One row of each sort: a file with a long name, the placeholder, and an ordinary tone.
  for (const char* kind : {"web_visit", "sysop_mail", "notice"}) {
    EXPECT_EQ(o.s->soundChoice(kind)->width(), 190) << kind;
    EXPECT_EQ(o.s->playButton(kind)->width(), 36) << kind;
    EXPECT_EQ(o.s->playBox(kind)->width(), 90) << kind;
    EXPECT_EQ(o.s->notifyBox(kind)->width(), 96) << kind;
  }
  EXPECT_EQ(o.s->soundChoice("web_visit")->x(), o.s->soundChoice("notice")->x()) << "one column, one edge";
}

// A cancelled "Sound file…" leaves the row as it was and says at once when its own tone is one the
// player does not know.
TEST(SettingsWindow, ACancelledFileOverAToneThePlayerDoesNotKnowSaysSoAndStoresNothing) {
  Desk d("");
  ASSERT_TRUE(d.ctl->SetCue("sysop_mail", cues::Setting{true, testsupport::RecordingPlayer::kUnknownTone, "", false}));
  d.desktop->openSettings();
  auto* s = d.settings();
  // A list, where Open would keep only the last message: the comparison below also fails if the
  // same sentence is shown twice.
  std::vector<std::string> shown;
  s->showError = [&](const std::string& t) { shown.push_back(t); };
  auto* mail = s->soundChoice("sysop_mail");
  EXPECT_EQ(mail->currentIndex(), -1) << "a tone it does not know: the placeholder";
  s->chooseFile = [] { return std::string(); };
  mail->setCurrentText(kSoundFile);
  EXPECT_EQ(shown, std::vector<std::string>{"there is no built-in sound \"no-such-tone\""});
  EXPECT_EQ(mail->currentIndex(), -1);
  EXPECT_EQ(d.store.LoadConfig().config.Cues.at("sysop_mail").Tone, "no-such-tone") << "nothing stored";
  shown.clear();
  s->soundChoice("notice")->setCurrentText(kSoundFile);
  EXPECT_TRUE(shown.empty()) << "a tone it knows: nothing to say";
  EXPECT_EQ(s->soundChoice("notice")->currentText().toStdString(), "Blip");
  d.desktop->closeSettings();
}

// The board's kinds' labels and hints with markup in them: shown as the words they are.
TEST(SettingsWindow, TheBoardsKindLabelsAndHintsAreShownAsWords) {
  boardsim::Options so;
  so.kinds = R"([{"type":"web_visit","label":"<i>Web</i> visit","hint":"<img src=\"/dev/zero\">"}])";
  boardsim::Server sim(so);
  Desk d(sim.address());
  // The labels and hints are the board's own, so it has to be reached before the window is opened.
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected"); }));
  d.desktop->openSettings();
  auto* s = d.settings();
  ASSERT_NE(s, nullptr);
  int shown = 0;
  for (auto* l : s->findChildren<QLabel*>()) {
    if (l->text() == "<i>Web</i> visit" || l->text() == R"(<img src="/dev/zero">)") {
      // text() returns the same characters whether a label draws them as markup or not, so finding
      // the label proves nothing by itself; its format decides.
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
      ++shown;
    }
  }
  // One label and one hint. Without this count the loop could match nothing and the test would
  // still pass.
  EXPECT_EQ(shown, 2);
  s->close();
}

// The history's limits, from the settings window, reach the file at once.
TEST(SettingsWindow, TheHistorysLimitsReachTheFileAtOnce) {
  boardsim::Server sim({});
  Desk d(sim.address(), true, true);
  d.desktop->openSettings();
  auto* s = d.settings();
  s->historyRows()->setValue(1000);
  s->historyDays()->setValue(30);
  // setValue() does not emit editingFinished, which a spin box sends on Return or when it loses
  // the focus, so the test emits it. This one signal has to store the rows set above as well as
  // the days.
  emit s->historyDays()->editingFinished();
  ASSERT_TRUE(waitUntil([&] { return d.store.LoadConfig().config.HistoryDays == 30; }));
  EXPECT_EQ(d.store.LoadConfig().config.HistoryRows, 1000);
  s->historySize()->setValue(64);
  emit s->historySize()->editingFinished();
  ASSERT_TRUE(waitUntil([&] { return d.store.LoadConfig().config.HistoryMegabytes == 64; }));
  d.desktop->closeSettings();
}

// A first start: Add fills in the board that has no address before making another; two boards not
// saved yet read apart in the list; the heading counts the boards; a line from one board is not
// left under another; a saved board goes only after a question that names it, answered from the
// keyboard.
TEST(SettingsWindow, AFirstStartAddsASecondBoardAndRemovesItAfterAsking) {
  boardsim::Server first({}), second({});
  Open o;
  auto* b = o.s->boards();
  auto labels = [&] {
    QStringList l;
    for (int i = 0; i < b->list()->count(); ++i) l << b->list()->item(i)->text();
    return l;
  };
  // True once a save or a removal has been answered. An answer still showing from before could
  // satisfy it too soon; choosing another board in the list hides that one first.
  auto saved = [&] { return waitUntil([&] { return b->resultLine()->isVisible() && b->saveButton()->isEnabled(); }); };
  EXPECT_EQ(b->heading()->text(), "Board");
  QTest::mouseClick(b->addButton(), Qt::LeftButton);
  EXPECT_EQ(labels(), QStringList{"New board"}) << "the board without an address is the one to fill in";

  // The first board typed, not saved, then Add: the list tells the two apart.
  b->boardEntry()->setText(QString::fromStdString(first.address()));
  b->tokenEntry()->setText("demo-token");
  QTest::mouseClick(b->addButton(), Qt::LeftButton);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(labels(), (QStringList{QString::fromStdString(first.address()), "New board"}));
  EXPECT_EQ(b->heading()->text(), "Boards");
  QTest::mouseClick(b->addButton(), Qt::LeftButton);
  EXPECT_EQ(b->list()->count(), 2) << "one board without an address at a time";
  b->boardEntry()->setText(QString::fromStdString(second.address()));
  b->tokenEntry()->setText("demo-token");
  b->nameEntry()->setText("test");
  QTest::mouseClick(b->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(saved());
  EXPECT_EQ(b->resultLine()->text(), "Saved. The board's line in the window says how the connection is going.");
  EXPECT_EQ(labels(), (QStringList{QString::fromStdString(first.address()), "test"}))
      << "what was typed for the first board stays for its own save";
  o.s->resize(860, 720);
  screenshot(o.s, "settings-first-and-added");

  // The first board chosen: the second's line goes; saved, both are followed.
  b->list()->setCurrentRow(0);
  EXPECT_FALSE(b->resultLine()->isVisible());
  EXPECT_EQ(b->boardEntry()->text().toStdString(), first.address());
  QTest::mouseClick(b->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(saved());
  auto file = o.d.store.LoadConfig().config.Boards;
  // ASSERT, not EXPECT: the two lines below index the list and must not run on a shorter one.
  ASSERT_EQ(file.size(), 2u) << b->resultLine()->text().toStdString();
  // The first board was saved second and still comes first: the file follows the order of the
  // list, not that of the saves.
  EXPECT_EQ(file[0].Board, first.address());
  EXPECT_EQ(file[1], (config::BoardSettings{second.address(), "demo-token", "test"}));

  // Removing "test": Escape keeps it; Tab to the question's Remove and Space removes it.
  b->list()->setCurrentRow(1);
  // Looked up afresh each time, and null once the box is destroyed. Waiting for null after Escape
  // keeps the second round from finding the first round's question.
  auto question = [&] { return o.s->findChild<QMessageBox*>("removeBoardQuestion"); };
  // Refusing comes first, as the board must still be there to be asked about again.
  for (bool remove : {false, true}) {
    QTest::mouseClick(b->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return question() && question()->isVisible(); }));
    QMessageBox* ask = question();
    EXPECT_EQ(ask->text(), "Remove test? The monitor stops following it; the alerts it sent stay in the history.");
    if (!remove) {
      QTest::keyClick(ask, Qt::Key_Escape);
      ASSERT_TRUE(waitUntil([&] { return !question(); }));
      EXPECT_EQ(o.d.store.LoadConfig().config.Boards.size(), 2u);
      continue;
    }
    auto* yes = ask->findChild<QPushButton*>("removeBoardYes");
    EXPECT_NE(ask->focusWidget(), yes) << "the question opens on Cancel";
    // At most four Tabs, so that a button the keyboard cannot reach fails the check below and does
    // not loop for ever.
    for (int i = 0; i < 4 && ask->focusWidget() != yes; ++i) QTest::keyClick(ask, Qt::Key_Tab);
    ASSERT_EQ(ask->focusWidget(), yes) << "Tab reaches the question's Remove";
    QTest::keyClick(yes, Qt::Key_Space);
  }
  ASSERT_TRUE(saved());
  EXPECT_EQ(b->resultLine()->text(), "The board was removed.");
  EXPECT_EQ(o.d.store.LoadConfig().config.Boards.size(), 1u);
  EXPECT_EQ(labels(), QStringList{QString::fromStdString(first.address())});
  EXPECT_EQ(b->heading()->text(), "Board");
}
