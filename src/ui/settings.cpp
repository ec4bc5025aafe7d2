#include "ui/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include "audio/audio.h"
#include "protocol/protocol.h"
#include "tones/tones.h"
#include "ui/appearance.h"
#include "ui/icons.h"
#include "ui/window.h"

namespace ui {

namespace {

const QString kSoundFile = QString::fromUtf8("Sound file\u2026");

// Labels here may hold the board's words: always plain text, never markup.
QLabel* plain(const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QLabel* heading(const QString& text) {
  auto* l = plain(text);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  l->setFont(f);
  return l;
}

QLabel* hint(const QString& text) {
  auto* l = plain(text);
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

QFrame* separator() {
  auto* f = new QFrame;
  f->setFrameShape(QFrame::HLine);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

std::string fileChoice(const std::string& path) {
  auto slash = path.find_last_of('/');
  return "File: " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

struct SettingsWindow::Row {
  std::string kind;
  cues::Setting setting;
  QComboBox* sound = nullptr;
  QPushButton* play = nullptr;
  QCheckBox* on = nullptr;
  QCheckBox* notify = nullptr;
  bool busy = false;  // the row is changing its own selection
  std::jthread check;  // a chosen file being tried, off the user-interface thread
};

SettingsWindow::SettingsWindow(Window& w) : w_(w) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Sorvanta Monitor Settings");
  setWindowIcon(AppIcon().icon);
  chooseFile = [this] { return defaultChooser(); };
  showError = [this](const std::string& text) {
    QMessageBox::critical(this, "Sorvanta Monitor", QString::fromStdString(text));
  };
  build();
  resize(860, 720);
  new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
}

SettingsWindow::~SettingsWindow() = default;

QComboBox* SettingsWindow::soundChoice(const std::string& k) const { return rows_.count(k) ? rows_.at(k)->sound : nullptr; }
QCheckBox* SettingsWindow::playBox(const std::string& k) const { return rows_.count(k) ? rows_.at(k)->on : nullptr; }
QCheckBox* SettingsWindow::notifyBox(const std::string& k) const { return rows_.count(k) ? rows_.at(k)->notify : nullptr; }
QPushButton* SettingsWindow::playButton(const std::string& k) const { return rows_.count(k) ? rows_.at(k)->play : nullptr; }

void SettingsWindow::build() {
  auto* ctl = w_.controller();
  config::Config cfg = ctl->Config();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);

  col->addWidget(heading("Board"));
  auto* form = new QFormLayout;
  board_ = new QLineEdit(QString::fromStdString(cfg.Board));
  board_->setPlaceholderText("https://bbs.example.org");
  token_ = new QLineEdit(QString::fromStdString(cfg.Token));
  token_->setEchoMode(QLineEdit::Password);
  token_->setPlaceholderText(QString::fromUtf8("smt_\u2026"));
  form->addRow("Board address", board_);
  form->addRow("Token", token_);
  col->addLayout(form);
  col->addWidget(hint("The token is made on the board: log in as a sysop, open your profile page, and under API Tokens "
                      "choose New Token with the Sysop Monitor scope. It is kept in this computer's settings, readable "
                      "only by you."));
  save_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), "Save and connect");
  save_->setDefault(true);
  auto* saveBox = new QHBoxLayout;
  saveBox->addWidget(save_);
  saveBox->addStretch();
  col->addLayout(saveBox);
  result_ = plain();
  result_->setWordWrap(true);
  result_->hide();
  col->addWidget(result_);
  QObject::connect(save_, &QPushButton::clicked, this, [this] { saveAndConnect(); });
  QObject::connect(board_, &QLineEdit::returnPressed, this, [this] { saveAndConnect(); });
  QObject::connect(token_, &QLineEdit::returnPressed, this, [this] { saveAndConnect(); });
  col->addWidget(separator());

  col->addWidget(heading("Sounds and notifications"));
  col->addWidget(hint("Each event can play a sound, put up a desktop notification, both or neither. Any WAV or OGG file "
                      "(.wav, .ogg or .oga) can be a sound, and plays for at most 10 seconds. This computer's own sounds "
                      "are in " + QString::fromStdString(audio::SystemSounds()) + "."));
  auto* table = new QGridLayout;
  table->setColumnStretch(0, 1);
  const int widths[] = {0, 190, 36, 90, 96};
  for (int c = 1; c < 5; ++c) table->setColumnMinimumWidth(c, widths[c]);
  auto bold = [](const QString& t) {
    auto* l = plain(t);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
  };
  table->addWidget(new QLabel, 0, 0);
  table->addWidget(bold("Sound"), 0, 1);
  table->addWidget(new QLabel, 0, 2);
  table->addWidget(bold("Play it"), 0, 3);
  table->addWidget(bold("Notify"), 0, 4);
  int at = 1;
  for (const auto& t : ctl->Types()) {
    if (rows_.count(t.Type)) continue;  // one row per kind: a second would orphan the first's widgets
    cueRow(table, at, t.Type, t.Label, t.Hint);
    table->addWidget(separator(), at + 1, 0, 1, 5);
    at += 2;
  }
  col->addLayout(table);

  col->addWidget(heading("General"));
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
  col->addWidget(hint("Quit from the tray icon's menu. Windows may tuck the icon away under the arrow at the end of the "
                      "taskbar; drag it out onto the taskbar to keep it in view."));
  col->addWidget(hint("Settings are kept in " + QString::fromStdString(w_.configDir()) + ". Sorvanta Monitor " +
                      QString::fromStdString(w_.version()) + ", protocol " +
                      QString::fromUtf8(protocol::ProtocolName.data(), static_cast<int>(protocol::ProtocolName.size())) +
                      "."));
  col->addStretch();

  // Handlers only now, so the initial values reach the widgets without reporting any change.
  QObject::connect(tray_, &QCheckBox::toggled, this, [this](bool on) {
    if (auto r = w_.controller()->SetKeepInTray(on); !r) showError(r.error().text());
  });
  QObject::connect(appearance_, &QComboBox::currentTextChanged, this, [this](const QString& label) {
    std::string value = appearanceValue(label.toStdString());
    ApplyAppearance(w_.app(), value);
    if (auto r = w_.controller()->SetAppearance(value); !r) showError(r.error().text());
  });

  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
}

void SettingsWindow::cueRow(QGridLayout* grid, int at, const std::string& kind, const std::string& label,
                            const std::string& hintText) {
  auto row = std::make_unique<Row>();
  Row& r = *row;
  r.kind = kind;
  r.setting = w_.controller()->Config().Cue(kind);
  auto* name = new QVBoxLayout;
  auto* l = plain(QString::fromStdString(label));
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  name->addWidget(l);
  name->addWidget(hint(QString::fromStdString(hintText)));
  grid->addLayout(name, at, 0, Qt::AlignTop);

  r.sound = new QComboBox;
  r.sound->setPlaceholderText("(Select one)");
  r.sound->setAccessibleName(QString::fromStdString(label + " sound"));
  r.busy = true;
  fillChoices(r);
  selectCurrent(r);
  r.busy = false;
  grid->addWidget(r.sound, at, 1, Qt::AlignTop);

  r.play = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), "");
  r.play->setAccessibleName(QString::fromStdString("Play " + label));
  grid->addWidget(r.play, at, 2, Qt::AlignTop);
  r.on = new QCheckBox;
  r.on->setChecked(r.setting.On);
  r.on->setAccessibleName(QString::fromStdString(label + ": play it"));
  grid->addWidget(r.on, at, 3, Qt::AlignTop);
  r.notify = new QCheckBox;
  r.notify->setChecked(r.setting.Notify);
  r.notify->setAccessibleName(QString::fromStdString(label + ": notify"));
  grid->addWidget(r.notify, at, 4, Qt::AlignTop);

  QObject::connect(r.play, &QPushButton::clicked, this, [this, &r] {
    if (auto err = w_.controller()->Test(r.setting)) showError(err->text());
  });
  QObject::connect(r.on, &QCheckBox::toggled, this, [this, &r](bool on) {
    cues::Setting s = r.setting;
    s.On = on;
    store(r, s);
  });
  QObject::connect(r.notify, &QCheckBox::toggled, this, [this, &r](bool on) {
    cues::Setting s = r.setting;
    s.Notify = on;
    store(r, s);
  });
  QObject::connect(r.sound, &QComboBox::currentTextChanged, this, [this, &r](const QString& text) { chosen(r, text); });
  rows_[kind] = std::move(row);
}

void SettingsWindow::checked(const std::string& kind, const cues::Setting& s, const std::optional<base::Error>& err) {
  auto it = rows_.find(kind);
  if (it == rows_.end()) return;
  Row& r = *it->second;
  r.sound->setEnabled(true);
  if (err) {
    showError(err->text());
    return;
  }
  if (!store(r, s)) return;
  r.busy = true;
  fillChoices(r);
  r.sound->setCurrentText(QString::fromStdString(fileChoice(s.File)));
  r.busy = false;
}

void SettingsWindow::fillChoices(Row& r) {
  r.sound->clear();
  for (const auto& t : tones::All()) r.sound->addItem(QString::fromStdString(t.Label));
  if (!r.setting.File.empty()) r.sound->addItem(QString::fromStdString(fileChoice(r.setting.File)));
  r.sound->addItem(kSoundFile);
}

void SettingsWindow::selectCurrent(Row& r) {
  if (!r.setting.File.empty()) {
    r.sound->setCurrentText(QString::fromStdString(fileChoice(r.setting.File)));
  } else if (auto t = tones::Find(r.setting.Tone)) {
    r.sound->setCurrentText(QString::fromStdString(t->Label));
  } else {
    r.sound->setCurrentIndex(-1);
  }
}

bool SettingsWindow::store(Row& r, const cues::Setting& s) {
  if (auto saved = w_.controller()->SetCue(r.kind, s); !saved) {
    showError(saved.error().text());
    return false;
  }
  r.setting = s;
  return true;
}

void SettingsWindow::chosen(Row& r, const QString& text) {
  if (r.busy) return;
  if (!r.setting.File.empty() && text.toStdString() == fileChoice(r.setting.File)) return;
  if (text == kSoundFile) {
    std::string path = chooseFile();
    // The row shows what it has until the file has passed.
    r.busy = true;
    selectCurrent(r);
    r.busy = false;
    if (path.empty()) return;
    cues::Setting s = r.setting;
    s.File = path;
    // Trying a file reads it, which takes as long as the file makes it: never on this thread. The
    // row waits, disabled, and its task touches the controller once.
    r.sound->setEnabled(false);
    if (r.check.joinable()) r.check.join();
    auto* ctl = w_.controller();
    r.check = std::jthread([this, ctl, s, kind = r.kind] {
      auto err = ctl->CheckSound(s);
      QMetaObject::invokeMethod(this, [this, s, kind, err] { checked(kind, s, err); }, Qt::QueuedConnection);
    });
    return;
  }
  cues::Setting s = r.setting;
  s.Tone.clear();
  for (const auto& t : tones::All())
    if (QString::fromStdString(t.Label) == text) s.Tone = t.Name;
  s.File.clear();
  if (!store(r, s)) return;
  r.busy = true;
  fillChoices(r);
  r.sound->setCurrentText(text);
  r.busy = false;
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

void SettingsWindow::saveAndConnect() {
  if (!save_->isEnabled()) return;
  config::Config next = w_.controller()->Config();
  next.Board = board_->text().toStdString();
  next.Token = token_->text().toStdString();
  save_->setEnabled(false);
  if (apply_.joinable()) apply_.join();
  auto* ctl = w_.controller();
  // Apply may wait for the board link to stop: never on the user-interface thread. The address it
  // stores is the normalised one, worked out here so the task touches the controller only once.
  apply_ = std::jthread([this, ctl, next] {
    auto err = ctl->Apply(next);
    auto normalised = protocol::NormaliseBoard(next.Board);
    std::string board = normalised ? *normalised : std::string();
    QMetaObject::invokeMethod(this, [this, err, board] {
      save_->setEnabled(true);
      QPalette p = result_->palette();
      if (err) {
        p.setColor(QPalette::WindowText, QColor(200, 40, 40));
        result_->setText(QString::fromStdString(err->text()));
      } else {
        p.setColor(QPalette::WindowText, QColor(30, 140, 60));
        result_->setText("Saved. The window's status line says how the connection is going.");
        board_->setText(QString::fromStdString(board));
      }
      result_->setPalette(p);
      result_->show();
    }, Qt::QueuedConnection);
  });
}

}  // namespace ui
