// Trusting a board's own certificate from the window, as a sysop does it: the refusal, the button
// in the board's line and in its settings, the dialog with the certificate to compare, the pin in
// config.json, a restart, and a certificate that changed afterwards.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "rig.h"
#include "sim.h"
#include "support/certs.h"
#include "ui/boardlines.h"
#include "ui/boardsection.h"
#include "ui/settings.h"
#include "ui/trustdialog.h"

using uitest::Desk;
using uitest::screenshot;
using uitest::waitUntil;

namespace {

int linesWith(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l.find(text) != std::string::npos;
  return n;
}

boardsim::Options withCert(const std::string& cert, const std::string& key, uint16_t port = 0) {
  boardsim::Options so;
  so.certFile = cert;
  so.keyFile = key;
  so.port = port;
  return so;
}

}  // namespace

TEST(Desktop, TrustingABoardsOwnCertificate) {
  const char* recorded = std::getenv("NOTIFICATIONS");
  ASSERT_TRUE(recorded && !qEnvironmentVariableIsEmpty("DISPLAY")) << "run through with-desktop.sh";
  const auto& c = testsupport::certs();
  const std::string digits = testsupport::fingerprint(c.selfCert);
  auto sim = std::make_unique<boardsim::Server>(withCert(c.selfCert, c.selfKey));
  const uint16_t port = sim->port();
  const std::string address = sim->address();
  testsupport::TempDir kept;
  {
    Desk d{address};
    ASSERT_TRUE(waitUntil([&] { return d.win().trustButton()->isVisible(); })) << d.win().statusLine().toStdString();
    EXPECT_TRUE(d.win().statusLine().contains("The board's certificate is not signed by anyone this computer trusts"))
        << d.win().statusLine().toStdString();
    d.desktop->openSettings();
    EXPECT_TRUE(waitUntil([&] { return d.settings()->boards()->trustButton()->isVisible(); })) << "its settings offer it";
    d.desktop->closeSettings();

    QTest::mouseClick(d.win().trustButton(), Qt::LeftButton);
    ui::TrustDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = ui::DesktopProbe::trustDialog(*d.desktop)) && dialog->isVisible(); }));
    // What the sysop compares: the openssl command's line on the board's machine, digit for digit.
    auto print = dialog->findChild<QLabel*>("fingerprint");
    ASSERT_TRUE(print);
    EXPECT_EQ(print->text().remove('\n').toStdString(), client::ColonHex(digits));
    EXPECT_EQ(dialog->findChild<QLabel*>("expired"), nullptr);
    screenshot(dialog, "trust-dialog");
    EXPECT_EQ(sim->connections(), 0) << "no token before the certificate is trusted";
    QTest::mouseClick(dialog->trustButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected to Harbour Light"); }))
        << d.win().statusLine().toStdString();
    EXPECT_FALSE(d.win().trustButton()->isVisible());
    std::string file = testsupport::readFile(d.store.ConfigPath());
    EXPECT_NE(file.find("  \"certificate\": \"sha256:" + digits + "\",\n"), std::string::npos) << file;
    testsupport::writeFile(kept / "config.json", file);
  }
  // A restart: the pin read from the file, the board taken at once.
  auto cfg = config::Store(kept.path()).LoadConfig().config;
  Desk d{cfg.Boards, true, false, std::chrono::seconds(3)};
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().startsWith("Connected to Harbour Light"); }))
      << d.win().statusLine().toStdString();

  // The board at that address now shows another certificate, which this computer does not trust.
  sim.reset();
  boardsim::Server changed(withCert(c.goodCert, c.goodKey, port));
  const std::string sentence = "certificate has changed since you trusted it";
  ASSERT_TRUE(waitUntil([&] { return d.win().statusLine().contains(QString::fromStdString(sentence)); }))
      << d.win().statusLine().toStdString();
  EXPECT_TRUE(d.win().trustButton()->isVisible()) << "the new one may be trusted, after comparing";
  EXPECT_TRUE(waitUntil([&] { return linesWith(recorded, sentence) == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(changed.connections(), 0) << "the token never went to the changed certificate";
  EXPECT_EQ(d.ctl->Config().Boards[0].Certificate, "sha256:" + digits) << "never trusted silently";
  EXPECT_EQ(linesWith(recorded, sentence), 1);

  // A save in Settings keeps the pin while the address stays, and drops it when the address changes.
  d.desktop->openSettings();
  ui::SettingsWindow* s = d.settings();
  s->tokenEntry()->setText("another-token");
  QTest::mouseClick(s->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d.ctl->Config().Boards[0].Token == "another-token"; }));
  EXPECT_EQ(d.ctl->Config().Boards[0].Certificate, "sha256:" + digits);
  ASSERT_TRUE(waitUntil([&] { return s->saveButton()->isEnabled(); }));
  s->boardEntry()->setText(QString::fromStdString(address + "/moved"));
  QTest::mouseClick(s->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d.ctl->Config().Boards[0].Board == address + "/moved"; }));
  EXPECT_EQ(d.ctl->Config().Boards[0].Certificate, "");
  // The settings are in memory before they are on disk: the file follows.
  EXPECT_TRUE(waitUntil([&] { return testsupport::readFile(d.store.ConfigPath()).find("certificate") == std::string::npos; }))
      << testsupport::readFile(d.store.ConfigPath());
}

// With several boards, the board's own line offers it, and the pin goes in its "boards" entry.
TEST(SeveralBoards, ABoardsLineOffersToTrustItsCertificate) {
  const auto& c = testsupport::certs();
  boardsim::Server plain({});
  boardsim::Server own(withCert(c.selfCert, c.selfKey));
  Desk d{std::vector<config::BoardSettings>{{plain.address(), "demo-token", "main"}, {own.address(), "demo-token", "own"}}};
  ui::BoardLines& lines = d.win().boardLines();
  ASSERT_TRUE(waitUntil([&] { return lines.count() == 2 && lines.trustButton(1)->isVisible(); }));
  EXPECT_FALSE(lines.trustButton(0)->isVisible());
  EXPECT_FALSE(d.win().trustButton()->isVisible());
  QTest::mouseClick(lines.trustButton(1), Qt::LeftButton);
  ui::TrustDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = ui::DesktopProbe::trustDialog(*d.desktop)) && dialog->isVisible(); }));
  EXPECT_EQ(dialog->offer().board, own.address());
  QTest::mouseClick(dialog->trustButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return lines.line(1).state == client::Connected && !lines.trustButton(1)->isVisible(); }));
  auto cfg = d.ctl->Config();
  ASSERT_EQ(cfg.Boards.size(), 2u);
  EXPECT_EQ(cfg.Boards[0].Certificate, "");
  EXPECT_EQ(cfg.Boards[1].Certificate, "sha256:" + testsupport::fingerprint(c.selfCert));
}
