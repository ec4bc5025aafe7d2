#include "ui/csvexport.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

namespace ui {

CsvExport::CsvExport(history::Browser& browser, QWidget* over) : QObject(over), browser_(browser), over_(over) {}

CsvExport::~CsvExport() {
  stop();
  delete dialog_.data();
}

void CsvExport::choose(const history::Query& q) {
  QString path = QFileDialog::getSaveFileName(over_, "Export to a CSV file", QDir::home().filePath("sorvanta-history.csv"),
                                              "CSV files (*.csv)");
  if (!path.isEmpty()) start(q, path);
}

void CsvExport::start(const history::Query& q, const QString& path) {
  if (dialog_) return;  // one at a time
  result_.clear();
  stop_ = std::stop_source();
  dialog_ = new QProgressDialog("Exporting the history…", "Cancel", 0, 100, over_);
  dialog_->setWindowTitle("Export");
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setMinimumDuration(500);
  dialog_->setValue(0);
  connect(dialog_, &QProgressDialog::canceled, this, [this] { stop(); });
  auto post = [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
  auto token = stop_.get_token();
  browser_.Export(
      q, path.toStdString(), token,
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
  if (done) {
    result_ = "done";
  } else if (stopped) {
    result_ = "cancelled";
  } else {
    result_ = QString::fromStdString("Could not export the history: " + done.error().text());
    QMessageBox::warning(over_, "Export", result_);
  }
}

}  // namespace ui
