/*
 * Runs one history export at a time and keeps how it ended. The chosen path goes to start, which
 * hands the browser a stop token and two callbacks; both post to this object's thread, where the
 * dialog advances and ended sets the result. Cancel only requests the stop, so a new export is
 * refused until ended has deleted the dialog.
 */
#include "ui/csvexport.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include "ui/words.h"

namespace ui {

CsvExport::CsvExport(history::Browser& browser, QWidget* over) : QObject(over), browser_(browser), over_(over) {}

CsvExport::~CsvExport() {
  stop();
  delete dialog_.data();
}

void CsvExport::choose(const history::Query& query) {
  QString path = QFileDialog::getSaveFileName(over_, q(tx("Export to a CSV file")),
                                              QDir::home().filePath("sorvanta-history.csv"), q(tx("CSV files (*.csv)")));
  if (!path.isEmpty()) start(query, path);
}

void CsvExport::start(const history::Query& query, const QString& path) {
  if (dialog_) return;  // one at a time
  result_.clear();
  // A stop request cannot be taken back: with the old source, an export after a cancelled one
  // would begin already stopped.
  stop_ = std::stop_source();
  dialog_ = new QProgressDialog(q(tx("Exporting the history…")), q(tx("Cancel")), 0, 100, over_);
  dialog_->setWindowTitle(q(tx("Export")));
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setMinimumDuration(500);
  dialog_->setValue(0);
  connect(dialog_, &QProgressDialog::canceled, this, [this] { stop(); });
  auto post = [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
  auto token = stop_.get_token();
  browser_.Export(
      query, path.toStdString(), token,
      [this, post](int percent) {
        post([this, percent] {
          if (dialog_) dialog_->setValue(percent);
        });
      },
      [this, post, token](base::Status done) {
        post([this, done, stopped = token.stop_requested()] { ended(done, stopped); });
      });
}

void CsvExport::ended(const base::Status& done, bool stopped) {
  delete dialog_.data();
  // Success is tested first, so an export that completes despite a late Cancel still counts as
  // done.
  if (done) {
    result_ = "done";
  } else if (stopped) {
    result_ = "cancelled";
  } else {
    result_ = q(tf("Could not export the history: %s", done.error().text()));
    QMessageBox::warning(over_, q(tx("Export")), result_);
  }
}

}  // namespace ui
