// The settings window's rows of boxes in a sentence: the quiet hours and the history's limits.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>
#include <utility>

#include "ui/settings.h"
#include "ui/widgets.h"

namespace ui {

// Quiet hours: a box, from and to (local times; the span may cross midnight), and whether
// notifications still show. Every change is stored at once.
QLayout* SettingsWindow::quietRow(const config::Config& cfg) {
  config::QuietHours q = cfg.Quiet.value_or(config::QuietHours{"23:00", "07:00", true});
  auto time = [](const std::string& hhmm) {
    auto m = config::MinuteOfDay(hhmm).value_or(0);
    auto* edit = new QTimeEdit(QTime(m / 60, m % 60));
    edit->setDisplayFormat("HH:mm");
    return edit;
  };
  quiet_ = new QCheckBox("Quiet hours: no sounds from");
  quiet_->setChecked(cfg.Quiet.has_value());
  quietFrom_ = time(q.From);
  quietTo_ = time(q.To);
  quietNotify_ = new QCheckBox("Notifications still show");
  quietNotify_->setChecked(q.Notify);
  // The boxes' labels are parts of a sentence: each box is named whole for a screen reader.
  quietFrom_->setAccessibleName("Quiet hours from");
  quietTo_->setAccessibleName("Quiet hours to");
  auto* to = plainLabel("to");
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
  historyDays_->setSuffix(" days");
  historyRows_ = new QSpinBox;
  historyRows_->setRange(static_cast<int>(config::kMinHistoryRows), static_cast<int>(config::kMaxHistoryRows));
  historyRows_->setSingleStep(10'000);
  historyRows_->setGroupSeparatorShown(true);
  historyRows_->setValue(static_cast<int>(cfg.HistoryRows));
  historyRows_->setSuffix(" alerts");
  historySize_ = new QSpinBox;
  historySize_->setRange(static_cast<int>(config::kMinHistoryMegabytes), static_cast<int>(config::kMaxHistoryMegabytes));
  historySize_->setSingleStep(64);
  historySize_->setGroupSeparatorShown(true);
  historySize_->setValue(static_cast<int>(cfg.HistoryMegabytes));
  historySize_->setSuffix(" MB");
  historyDays_->setAccessibleName("History: keep alerts for");
  historyRows_->setAccessibleName("History: at most this many alerts");
  historySize_->setAccessibleName("History: at most this much disk");
  auto* row = new QHBoxLayout;
  for (auto [text, box] : {std::pair<const char*, QSpinBox*>{"History: keep alerts for", historyDays_},
                           {"and at most", historyRows_}, {"in", historySize_}}) {
    auto* label = plainLabel(text);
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
  std::optional<config::QuietHours> q;
  if (quiet_->isChecked())
    q = config::QuietHours{quietFrom_->time().toString("HH:mm").toStdString(),
                           quietTo_->time().toString("HH:mm").toStdString(), quietNotify_->isChecked()};
  if (auto r = ctl_.SetQuietHours(q); !r) showError(r.error().text());
}

}  // namespace ui
