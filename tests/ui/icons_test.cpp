// The drawn dot, the state icons and each kind's icon.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "icon/dot.h"
#include "rig.h"
#include "ui/icons.h"

using uitest::screenshot;

TEST(Dot, TransparentCornersTheColourWithoutItsAlphaAndAWhiteRing) {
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
}

TEST(Icons, EachStateIconIsMadeOnceAndStatesOfOneColourShareIt) {
  EXPECT_EQ(&ui::StateIcon(client::Connected), &ui::StateIcon(client::Connected));
  EXPECT_EQ(ui::StateIcon(client::Lost).name, "status-lost.png");
  EXPECT_EQ(ui::StateIcon(client::Stopped).name, "status-lost.png") << "one colour, one resource";
  EXPECT_EQ(ui::StateIcon(client::NotSetUp).name, "status-not-set-up.png");
  EXPECT_EQ(ui::AppIcon().name, "sorvanta-monitor.png");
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
