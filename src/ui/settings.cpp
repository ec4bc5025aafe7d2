#include "ui/settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "audio/audio.h"
#include "protocol/protocol.h"
#include "ui/appearance.h"
#include "ui/autostart.h"
#include "ui/boardsection.h"
#include "ui/cuerow.h"
#include "ui/icons.h"
#include "ui/widgets.h"

namespace ui {

SettingsWindow::SettingsWindow(monitor::Controller& ctl, const std::string& configDir, const std::string& version)
    : ctl_(ctl) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Sorvanta Monitor Settings");
  setWindowIcon(AppIcon().icon);
  chooseFile = [this] { return defaultChooser(); };
  showError = [this](const std::string& text) {
    QMessageBox::critical(this, "Sorvanta Monitor", QString::fromStdString(text));
  };
  // One look at the settings, when the window opens: from here on every change is the window's own.
  config::Config cfg = ctl_.Config();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  boards_ = new BoardSection(ctl_);
  col->addWidget(boards_);
  col->addWidget(separator());
  col->addWidget(cueSection(cfg));
  col->addWidget(generalSection(cfg, configDir, version));
  col->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  resize(860, 720);
  new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
}

SettingsWindow::~SettingsWindow() = default;

const CueRow* SettingsWindow::row(const std::string& kind) const {
  auto it = rows_.find(kind);
  return it == rows_.end() ? nullptr : it->second;
}
QComboBox* SettingsWindow::soundChoice(const std::string& k) const { return row(k) ? row(k)->sound() : nullptr; }
QCheckBox* SettingsWindow::playBox(const std::string& k) const { return row(k) ? row(k)->on() : nullptr; }
QCheckBox* SettingsWindow::notifyBox(const std::string& k) const { return row(k) ? row(k)->notify() : nullptr; }
QPushButton* SettingsWindow::playButton(const std::string& k) const { return row(k) ? row(k)->play() : nullptr; }
QLineEdit* SettingsWindow::boardEntry() const { return boards_->boardEntry(); }
QLineEdit* SettingsWindow::tokenEntry() const { return boards_->tokenEntry(); }
QPushButton* SettingsWindow::saveButton() const { return boards_->saveButton(); }
QLabel* SettingsWindow::resultLine() const { return boards_->resultLine(); }

QWidget* SettingsWindow::cueSection(const config::Config& cfg) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(boldLabel("Sounds and notifications", 1.2));
  col->addWidget(hintLabel("Each event can play a sound, put up a desktop notification, both or neither. Any WAV or OGG "
                           "file (.wav, .ogg or .oga) can be a sound, and plays for at most 10 seconds. This computer's "
                           "own sounds are in " + QString::fromStdString(audio::SystemSounds()) + "."));
  auto* table = new QGridLayout;
  table->setColumnStretch(0, 1);
  for (int c = 1; c < 5; ++c) table->setColumnMinimumWidth(c, kCueColumns[c]);
  for (auto [column, title] : {std::pair{1, "Sound"}, {3, "Play it"}, {4, "Notify"}}) {
    auto* heading = boldLabel(title);
    heading->setFixedWidth(kCueColumns[column]);
    table->addWidget(heading, 0, column);
  }
  CueRow::Hooks hooks{[this] { return chooseFile(); }, [this](const std::string& t) { showError(t); }};
  int at = 1;
  for (const auto& t : ctl_.Types()) {
    if (rows_.count(t.Type)) continue;  // one row per kind: a second would orphan the first's widgets
    rows_[t.Type] = new CueRow(ctl_, t, cfg.Cue(t.Type), hooks, table, at, this);
    table->addWidget(separator(), at + 1, 0, 1, 5);
    at += 2;
  }
  col->addLayout(table);
  return box;
}

QWidget* SettingsWindow::generalSection(const config::Config& cfg, const std::string& configDir,
                                        const std::string& version) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(boldLabel("General", 1.2));
  auto* general = new QFormLayout;
  appearance_ = new QComboBox;
  appearance_->setPlaceholderText("(Select one)");
  for (const auto& [value, label] : appearances()) appearance_->addItem(QString::fromStdString(label));
  appearance_->setCurrentText(QString::fromStdString(appearanceLabel(cfg.Appearance)));
  general->addRow("Appearance", appearance_);
  col->addLayout(general);
  tray_ = new QCheckBox("Keep running in the tray when the window is closed");
  tray_->setChecked(cfg.KeepInTray);
  col->addWidget(tray_);
  col->addLayout(quietRow(cfg));
  col->addLayout(historyRow(cfg));
  login_ = new QCheckBox("Start at login, in the tray");
  login_->setChecked(startsAtLogin());
  col->addWidget(login_);
  col->addWidget(hintLabel("Quit from the tray icon's menu. Windows may tuck the icon away under the arrow at the end "
                           "of the taskbar; drag it out onto the taskbar to keep it in view."));
  col->addWidget(hintLabel("Settings are kept in " + QString::fromStdString(configDir) + ". Sorvanta Monitor " +
                           QString::fromStdString(version) + ", protocol " +
                           QString::fromUtf8(protocol::ProtocolName.data(),
                                             static_cast<int>(protocol::ProtocolName.size())) +
                           "."));
  // Handlers only now, so the initial values reach the widgets without reporting any change. The
  // controller tells the main window, which applies the appearance.
  connect(tray_, &QCheckBox::toggled, this, [this](bool on) {
    if (auto r = ctl_.SetKeepInTray(on); !r) showError(r.error().text());
  });
  connect(login_, &QCheckBox::toggled, this, [this](bool on) {
    if (auto r = setStartAtLogin(on, QCoreApplication::applicationFilePath().toStdString()); !r) {
      showError("Could not change starting at login: " + r.error().text());
      QSignalBlocker quiet(login_);
      login_->setChecked(startsAtLogin());
    }
  });
  connect(appearance_, &QComboBox::currentTextChanged, this, [this](const QString& label) {
    if (auto r = ctl_.SetAppearance(appearanceValue(label.toStdString())); !r) showError(r.error().text());
  });
  return box;
}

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
  auto* row = new QHBoxLayout;
  row->addWidget(quiet_);
  row->addWidget(quietFrom_);
  row->addWidget(plainLabel("to"));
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
  auto* row = new QHBoxLayout;
  row->addWidget(plainLabel("History: keep alerts for"));
  row->addWidget(historyDays_);
  row->addWidget(plainLabel("and at most"));
  row->addWidget(historyRows_);
  row->addWidget(plainLabel("in"));
  row->addWidget(historySize_);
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

std::string SettingsWindow::defaultChooser() {
  QFileDialog d(this, "Choose a sound");
  d.setNameFilter("Sound files (*.wav *.ogg *.oga *.WAV *.OGG *.OGA)");
  d.setFileMode(QFileDialog::ExistingFile);
  QDir sounds(QString::fromStdString(audio::SystemSounds()));
  if (sounds.exists() && sounds.isReadable()) d.setDirectory(sounds);
  d.resize(780, 560);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return "";
  return d.selectedFiles().front().toStdString();
}

}  // namespace ui
