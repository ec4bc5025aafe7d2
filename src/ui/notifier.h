#pragma once
// Desktop notifications through the session bus's notification service, paced in a burst (a few
// as they come, then one summary kept up to date), asked without ever waiting on this thread.
// Where no service answers, the tray's message stands in.
#include <QObject>
#include <functional>
#include <map>

#include "ui/burst.h"

class QTimer;

namespace ui {

class Notifier : public QObject {
  Q_OBJECT
 public:
  explicit Notifier(QObject* parent);

  // page: the alert's page on the board, which clicking the notification opens; empty for none.
  // board: with several boards, the board's name that the title begins with ("main: Web visit").
  void notify(const QString& title, const QString& body, const QString& page = {}, const QString& board = {});

  // The clock that paces a burst; tests replace it.
  std::function<Burst::Clock::time_point()> clock = [] { return Burst::Clock::now(); };

 signals:
  // No service took it: the tray's own message.
  void unanswered(const QString& title, const QString& body);
  // The summary was clicked.
  void showRequested();
  // An alert's notification was clicked, or its "Mute for an hour" chosen.
  void openRequested(const QString& page);
  void muteForAnHourRequested();
  // true: until the summary's next update every notification is only counted, so those asked
  // meanwhile may wait to be given until false comes (which comes before the update is sent).
  void counting(bool only);

 private slots:
  void invoked(uint id, const QString& key);

 private:
  void askCapabilities();
  void send(const QString& title, const QString& body, const QString& page);
  void sendSummary();
  void waitForUpdate();
  QString shownBody(QString body) const;

  QString iconPath_;
  bool bodyMarkup_ = true;  // until the service says otherwise: escaping is the safe guess
  bool actions_ = false;    // the service offers actions
  Burst burst_;
  QTimer* summaryTimer_;
  unsigned summaryID_ = 0;     // the summary's notification, replaced in place while a burst lasts
  bool summaryAsked_ = false;  // a summary is on its way to the service, its ID not yet known
  bool summaryAgain_ = false;  // and it changed meanwhile
  std::map<uint, QString> pages_;  // the notifications shown with actions, and their pages; the newest few
};

}  // namespace ui
