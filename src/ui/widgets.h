#pragma once
// Small widgets the windows share. Labels here may hold the board's words: always plain text,
// never markup.
#include <QFrame>
#include <QLabel>

namespace ui {

inline QLabel* plainLabel(const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  return l;
}

inline QLabel* boldLabel(const QString& text, double scale = 1.0) {
  auto* l = plainLabel(text);
  QFont f = l->font();
  f.setBold(true);
  if (scale != 1.0) f.setPointSizeF(f.pointSizeF() * scale);
  l->setFont(f);
  return l;
}

inline QLabel* hintLabel(const QString& text) {
  auto* l = plainLabel(text);
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

inline QFrame* separator() {
  auto* f = new QFrame;
  f->setFrameShape(QFrame::HLine);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

}  // namespace ui
