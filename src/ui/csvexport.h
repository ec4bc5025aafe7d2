#pragma once
// Writing the history's rows to a CSV file, one export at a time, with a progress dialog over the
// window when it takes more than half a second, and a message when it fails.
#include <QObject>
#include <QPointer>
#include <stop_token>

#include "history/browser.h"

class QProgressDialog;
class QWidget;

namespace ui {

class CsvExport : public QObject {
 public:
  CsvExport(history::Browser& browser, QWidget* over);
  ~CsvExport() override;
  // Asks the sysop for a file, then writes q's rows to it.
  void choose(const history::Query& q);
  void start(const history::Query& q, const QString& path);
  // Ends the export under way early, as Cancel does.
  void stop() { stop_.request_stop(); }
  // How the last export ended: empty while one runs or before any, "done", "cancelled", or its
  // sentence.
  QString result() const { return result_; }

 private:
  void ended(const base::Status& done, bool stopped);
  history::Browser& browser_;
  QWidget* over_;
  QPointer<QProgressDialog> dialog_;
  std::stop_source stop_;
  QString result_;
};

}  // namespace ui
