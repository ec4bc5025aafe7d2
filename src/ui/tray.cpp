#include "ui/tray.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "ui/icons.h"
#include "ui/words.h"

namespace ui {

Tray::Tray(QObject* parent) : QObject(parent), icon_(new QSystemTrayIcon(this)), menu_(std::make_unique<QMenu>("Sorvanta Monitor")) {
  menu_->addAction(q(tx("Show the monitor")), this, &Tray::showRequested);
  mute_ = menu_->addAction(q(tx("Mute sounds")));
  mute_->setCheckable(true);
  connect(mute_, &QAction::triggered, this, [this](bool checked) {
    // The mark shows what the controller says, not the click: it comes back through setMuted.
    mute_->setChecked(!checked);
    emit muteFlipRequested();
  });
  muteMenu_ = menu_->addMenu(q(tx("Mute for\u2026")));
  auto* settings = menu_->addAction(q(tx("Settings\u2026")), this, &Tray::settingsRequested);
  // The menu shows the window's keys for the same; here they work only while it is open.
  for (auto [item, keys] : {std::pair{mute_, QKeySequence(Qt::CTRL | Qt::Key_M)},
                            {settings, QKeySequence(Qt::CTRL | Qt::Key_Comma)}}) {
    item->setShortcut(keys);
    item->setShortcutContext(Qt::WidgetShortcut);
  }
  menu_->addSeparator();
  // exit, not quit: quit would ask the main window, which refuses to close while it keeps to the
  // tray.
  menu_->addAction(q(tx("Quit")), this, [] { QCoreApplication::exit(0); });
  icon_->setContextMenu(menu_.get());
  icon_->setToolTip("Sorvanta Monitor");
  setState(client::NotSetUp);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) emit showRequested();
  });
  icon_->show();
}

Tray::~Tray() = default;

void Tray::setState(client::State s) {
  // Redrawing the tray's icon costs more than anything else it shows: only when the state changes.
  if (static_cast<int>(s) == shownState_) return;
  shownState_ = static_cast<int>(s);
  icon_->setIcon(StateIcon(s).icon);
}

void Tray::setBoardLines(const QStringList& lines) {
  QString tip = QStringList(QStringList{"Sorvanta Monitor"} + lines).join('\n');
  if (tip != icon_->toolTip()) icon_->setToolTip(tip);
}

QString Tray::toolTip() const { return icon_->toolTip(); }

void Tray::setMuted(bool muted) { mute_->setChecked(muted); }

// Qt's balloon shows its title and text as plain text: the board's words need nothing more.
void Tray::message(const QString& title, const QString& body) { icon_->showMessage(title, body, AppIcon().icon); }

bool Tray::muteChecked() const { return mute_->isChecked(); }

}  // namespace ui
