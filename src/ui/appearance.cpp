/*
 * Turns the stored appearance choice into a Qt style and palette for the whole application. One
 * table serves both lookups between stored values and translated labels, and its first entry, the
 * empty value, is the fallback in each direction.
 */
#include "ui/appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "ui/words.h"

namespace ui {

const std::vector<std::pair<std::string, std::string>>& appearances() {
  static const std::vector<std::pair<std::string, std::string>> a = {
      {"", N_("Follow the desktop")}, {"dark", N_("Dark")}, {"light", N_("Light")}};
  return a;
}

std::string appearanceLabel(const std::string& value) {
  for (const auto& [v, l] : appearances())
    if (v == value) return tx(l.c_str());
  return tx(appearances().front().second.c_str());
}

// Compares translated text, so the label must be in the language tx gives now; an unmatched one
// gives "", which follows the desktop.
std::string appearanceValue(const std::string& label) {
  for (const auto& [v, l] : appearances())
    if (tx(l.c_str()) == label) return v;
  return "";
}

namespace {

QPalette darkPalette() {
  QPalette p;
  QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), disabled(127, 127, 127);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabled);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Link, QColor(110, 170, 240));
  p.setColor(QPalette::Highlight, QColor(59, 130, 217));
  p.setColor(QPalette::HighlightedText, Qt::white);
  // These come after the calls without a group, which set a role for every group and would
  // overwrite them.
  p.setColor(QPalette::Disabled, QPalette::Text, disabled);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  return p;
}

}  // namespace

void ApplyAppearance(QApplication& app, const std::string& value) {
  // The desktop's own look, as the program found it, to come back to.
  static const QString desktopStyle = app.style()->name();
  // Both statics are filled on the first call only, before setStyle runs below; a later call keeps
  // them.
  static const QPalette desktopPalette = app.palette();
  if (value == "dark") {
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setPalette(darkPalette());
  } else if (value == "light") {
    app.setStyle(QStyleFactory::create("Fusion"));
    // Read after setStyle, so the palette is Fusion's and not the previous style's.
    app.setPalette(app.style()->standardPalette());
  } else {
    // Created again from its name, since setStyle deletes the style it replaces.
    app.setStyle(QStyleFactory::create(desktopStyle));
    app.setPalette(desktopPalette);
  }
}

}  // namespace ui
