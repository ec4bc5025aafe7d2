// The settings window's rows of boxes in a sentence: the quiet hours and the history's limits.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>
#include <utility>

#include "ui/settings.h"
#include "ui/widgets.h"
#include "ui/words.h"

namespace ui {

// Quiet hours: a box, from and to (local times; the span may cross midnight), and whether
// notifications still show. Every change is stored at once.
QLayout* SettingsWindow::quietRow(const config::Config& cfg) {
  config::QuietHours hours = cfg.Quiet.value_or(config::QuietHours{"23:00", "07:00", true});
  auto time = [](const std::string& hhmm) {
    auto m = config::MinuteOfDay(hhmm).value_or(0);
    auto* edit = new QTimeEdit(QTime(m / 60, m % 60));
    edit->setDisplayFormat("HH:mm");
    return edit;
  };
  quiet_ = new QCheckBox(q(tx("Quiet hours: no sounds from")));
  quiet_->setChecked(cfg.Quiet.has_value());
  quietFrom_ = time(hours.From);
  quietTo_ = time(hours.To);
  quietNotify_ = new QCheckBox(q(tx("Notifications still show")));
  quietNotify_->setChecked(hours.Notify);
  // The boxes' labels are parts of a sentence: each box is named whole for a screen reader.
  quietFrom_->setAccessibleName(q(tx("Quiet hours from")));
  quietTo_->setAccessibleName(q(tx("Quiet hours to")));
  // TRANSLATORS: between the two times of the quiet hours: "from [23:00] to [07:00]".
  auto* to = plainLabel(q(tx("to")));
  to->setBuddy(quietTo_);
  auto* row = new QHBoxLayout;
  row->addWidget(quiet_);
  row->addWidget(quietFrom_);
  row->addWidget(to);
  row->addWidget(quietTo_);
  row->addSpacing(12);
  row->addWidget(quietNotify_);
  row->addStretch();
  connect(quiet_, &QCheckBox::toggled, this, [this] { storeQuietHours(); });
  connect(quietNotify_, &QCheckBox::toggled, this, [this] { storeQuietHours(); });
  connect(quietFrom_, &QTimeEdit::timeChanged, this, [this] { storeQuietHours(); });
  connect(quietTo_, &QTimeEdit::timeChanged, this, [this] { storeQuietHours(); });
  return row;
}

// How long the history keeps alerts, and how many at most; stored when a box is left (or Enter), so
// that typing a number does not prune at every digit.
QLayout* SettingsWindow::historyRow(const config::Config& cfg) {
  historyDays_ = new QSpinBox;
  historyDays_->setRange(config::kMinHistoryDays, config::kMaxHistoryDays);
  historyDays_->setValue(cfg.HistoryDays);
  // The unit follows the number, as the language counts.
  auto unit = [](QSpinBox* box, QString (*say)(int)) {
    box->setSuffix(say(box->value()));
    QObject::connect(box, &QSpinBox::valueChanged, box, [box, say](int n) { box->setSuffix(say(n)); });
  };
  unit(historyDays_, [](int n) { return q(tfn(" day", " days", static_cast<unsigned long>(n))); });
  historyRows_ = new QSpinBox;
  historyRows_->setRange(static_cast<int>(config::kMinHistoryRows), static_cast<int>(config::kMaxHistoryRows));
  historyRows_->setSingleStep(10'000);
  historyRows_->setGroupSeparatorShown(true);
  historyRows_->setValue(static_cast<int>(cfg.HistoryRows));
  unit(historyRows_, [](int n) { return q(tfn(" alert", " alerts", static_cast<unsigned long>(n))); });
  historySize_ = new QSpinBox;
  historySize_->setRange(static_cast<int>(config::kMinHistoryMegabytes), static_cast<int>(config::kMaxHistoryMegabytes));
  historySize_->setSingleStep(64);
  historySize_->setGroupSeparatorShown(true);
  historySize_->setValue(static_cast<int>(cfg.HistoryMegabytes));
  historySize_->setSuffix(q(tx(" MB")));
  historyDays_->setAccessibleName(q(tx("History: keep alerts for")));
  historyRows_->setAccessibleName(q(tx("History: at most this many alerts")));
  historySize_->setAccessibleName(q(tx("History: at most this much disk")));
  auto* row = new QHBoxLayout;
  // TRANSLATORS: the three read as one sentence with the boxes: "History: keep alerts for [90 days]
  // and at most [1,000,000 alerts] in [1024 MB]".
  for (auto [text, box] : {std::pair<const char*, QSpinBox*>{N_("History: keep alerts for"), historyDays_},
                           {N_("and at most"), historyRows_}, {N_("in"), historySize_}}) {
    auto* label = plainLabel(q(tx(text)));
    label->setBuddy(box);
    row->addWidget(label);
    row->addWidget(box);
  }
  row->addStretch();
  connect(historySize_, &QSpinBox::editingFinished, this, [this] {
    if (auto r = ctl_.SetHistorySize(historySize_->value()); !r) showError(r.error().text());
  });
  for (auto* box : {historyDays_, historyRows_})
    connect(box, &QSpinBox::editingFinished, this, [this] {
      if (auto r = ctl_.SetHistoryLimits(historyDays_->value(), historyRows_->value()); !r) showError(r.error().text());
    });
  return row;
}

void SettingsWindow::storeQuietHours() {
  std::optional<config::QuietHours> hours;
  if (quiet_->isChecked())
    hours = config::QuietHours{quietFrom_->time().toString("HH:mm").toStdString(),
                           quietTo_->time().toString("HH:mm").toStdString(), quietNotify_->isChecked()};
  if (auto r = ctl_.SetQuietHours(hours); !r) showError(r.error().text());
}

}  // namespace ui
