#include "ui/cuerow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tones/tones.h"
#include "ui/icons.h"
#include "ui/widgets.h"
#include "ui/words.h"

namespace ui {

namespace {

QString soundFile() { return q(tx("Sound file\u2026")); }

// A tone's name in the sysop's language; the settings file keeps its key.
QString toneLabel(const tones::Tone& t) { return q(tx(t.Label.c_str())); }

std::string fileChoice(const std::string& path) {
  auto slash = path.find_last_of('/');
  return tf("File: %s", slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

CueRow::CueRow(monitor::Controller& ctl, const protocol::AlertType& kind, const cues::Setting& setting, Hooks hooks,
               QGridLayout* grid, int at, QWidget* parent)
    : QObject(parent), ctl_(ctl), kind_(kind.Type), setting_(setting), hooks_(std::move(hooks)) {
  auto* name = new QVBoxLayout;
  auto* title = boldLabel(QString::fromStdString(kind.Label));
  name->addWidget(title);
  name->addWidget(hintLabel(QString::fromStdString(kind.Hint)));
  grid->addLayout(name, at, 0, Qt::AlignTop);

  sound_ = new QComboBox;
  sound_->setPlaceholderText(q(tx("(Select one)")));
  sound_->setAccessibleName(q(tf("%s sound", kind.Label)));
  title->setBuddy(sound_);  // where the name above is not read (Linux), the kind's label names it
  quietly([this] {
    fillChoices();
    selectCurrent();
  });
  sound_->setFixedWidth(kCueColumns[1]);
  grid->addWidget(sound_, at, 1, Qt::AlignTop | Qt::AlignLeft);
  play_ = new QPushButton(actionIcon(Action::Play), "");
  play_->setAccessibleName(q(tf("Play %s", kind.Label)));
  play_->setFixedWidth(kCueColumns[2]);
  grid->addWidget(play_, at, 2, Qt::AlignTop | Qt::AlignLeft);
  on_ = new QCheckBox;
  on_->setChecked(setting_.On);
  on_->setAccessibleName(q(tf("%s: play it", kind.Label)));
  on_->setFixedWidth(kCueColumns[3]);
  grid->addWidget(on_, at, 3, Qt::AlignTop | Qt::AlignLeft);
  notify_ = new QCheckBox;
  notify_->setChecked(setting_.Notify);
  notify_->setAccessibleName(q(tf("%s: notify", kind.Label)));
  notify_->setFixedWidth(kCueColumns[4]);
  grid->addWidget(notify_, at, 4, Qt::AlignTop | Qt::AlignLeft);

  connect(play_, &QPushButton::clicked, this, [this] {
    if (auto r = ctl_.Test(setting_); !r) hooks_.showError(r.error().text());
  });
  connect(on_, &QCheckBox::toggled, this, [this](bool on) {
    cues::Setting s = setting_;
    s.On = on;
    store(s);
  });
  connect(notify_, &QCheckBox::toggled, this, [this](bool on) {
    cues::Setting s = setting_;
    s.Notify = on;
    store(s);
  });
  connect(sound_, &QComboBox::currentTextChanged, this, [this](const QString& text) { chosen(text); });
}

CueRow::~CueRow() = default;

void CueRow::quietly(const std::function<void()>& f) {
  busy_ = true;
  f();
  busy_ = false;
}

void CueRow::fillChoices() {
  sound_->clear();
  for (const auto& t : tones::All()) sound_->addItem(toneLabel(t));
  if (!setting_.File.empty()) sound_->addItem(QString::fromStdString(fileChoice(setting_.File)));
  sound_->addItem(soundFile());
}

void CueRow::selectCurrent() {
  if (!setting_.File.empty())
    sound_->setCurrentText(QString::fromStdString(fileChoice(setting_.File)));
  else if (auto t = tones::Find(setting_.Tone))
    sound_->setCurrentText(toneLabel(*t));
  else
    sound_->setCurrentIndex(-1);
}

bool CueRow::store(const cues::Setting& s) {
  if (auto saved = ctl_.SetCue(kind_, s); !saved) {
    hooks_.showError(saved.error().text());
    return false;
  }
  setting_ = s;
  return true;
}

void CueRow::chosen(const QString& text) {
  if (busy_) return;
  if (!setting_.File.empty() && text.toStdString() == fileChoice(setting_.File)) return;
  if (text == soundFile()) {
    std::string path = hooks_.chooseFile();
    quietly([this] { selectCurrent(); });  // the row shows what it has until the file has passed
    cues::Setting s = setting_;
    s.File = path;
    if (path.empty()) {
      // Nothing chosen: the row keeps its sound, and a tone of its own that plays no more (a name
      // from an older version) is said now rather than when the next alert stays silent.
      if (auto r = ctl_.CheckSound(s); !r) hooks_.showError(r.error().text());
      return;
    }
    // Trying a file reads it, which takes as long as the file makes it: never on this thread. The
    // row waits, disabled.
    sound_->setEnabled(false);
    if (check_.joinable()) check_.join();
    check_ = std::jthread([this, s] {
      auto result = ctl_.CheckSound(s);
      QMetaObject::invokeMethod(this, [this, s, result] { checked(s, result); }, Qt::QueuedConnection);
    });
    return;
  }
  cues::Setting s = setting_;
  s.Tone.clear();
  for (const auto& t : tones::All())
    if (toneLabel(t) == text) s.Tone = t.Name;
  s.File.clear();
  if (!store(s)) return;
  quietly([&] {
    fillChoices();
    sound_->setCurrentText(text);
  });
}

void CueRow::checked(const cues::Setting& s, const base::Status& result) {
  sound_->setEnabled(true);
  if (!result) {
    hooks_.showError(result.error().text());
    return;
  }
  if (!store(s)) return;
  quietly([&] {
    fillChoices();
    sound_->setCurrentText(QString::fromStdString(fileChoice(s.File)));
  });
}

}  // namespace ui
