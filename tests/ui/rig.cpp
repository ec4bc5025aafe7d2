#include "rig.h"

#include <QDesktopServices>
#include <QTimer>

#include "ui/settings.h"

void OpenedLinks::QDesktopServicesHandler(bool on) {
  if (on)
    QDesktopServices::setUrlHandler("http", this, "open");
  else
    QDesktopServices::unsetUrlHandler("http");
}

namespace uitest {

void screenshot(QWidget* w, const std::string& name) {
  // Let a change of style or palette reach every widget first.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  QDir().mkpath(SORVANTA_SCREENSHOTS);
  w->grab().save(QString(SORVANTA_SCREENSHOTS) + "/" + QString::fromStdString(name) + ".png");
}

bool closeQuits(QWidget* w, bool expectQuit) {
  // Quitting ends the loop with 0; otherwise the timer ends it with 7.
  QTimer::singleShot(0, [w] { w->close(); });
  QTimer::singleShot(expectQuit ? 2000 : 300, [] { QCoreApplication::exit(7); });
  return QCoreApplication::exec() == 0;
}

Desk::Desk(const std::vector<config::BoardSettings>& boards, bool keepInTray, bool keepHistory,
           std::chrono::milliseconds lostAfter, config::State state) {
  config::Config c = config::Defaults();
  c.Boards = boards;
  c.KeepInTray = keepInTray;
  if (keepHistory) {
    // Its tests make hundreds of alerts: without notifications, which the recorder could still be
    // writing when the next test begins to count them.
    for (const auto& t : monitor::defaultTypes()) {
      auto cue = c.Cue(t.Type);
      cue.Notify = false;
      c.Cues[t.Type] = cue;
    }
  }
  monitor::Controller::Options o;
  o.Config = c;
  o.State = std::move(state);
  if (keepHistory) {
    history.emplace(history::Writer::Options{dir / "history.db", 90, 1'000'000, 50ms, {}});
    o.History = &*history;
  }
  o.Client.LostAfter = lostAfter;
  o.Client.MinBackoff = 30ms;
  o.Client.MaxBackoff = 100ms;
  ctl = monitor::Controller::New(std::move(o), saver, bridge, player);
  desktop = std::make_unique<ui::Desktop>(*app(), bridge, *ctl, browser, "0.1.0", dir.path());
  if (history) history->OnWritten([d = desktop.get()] { d->historyWritten(); });
  ctl->Start();
  desktop->Show();
}

}  // namespace uitest
