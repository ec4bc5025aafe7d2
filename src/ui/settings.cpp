/*
 * Builds the settings window and passes what is changed in it on to the controller. The
 * constructor reads the configuration once and stacks three sections in a scrolled column: the
 * boards, a table with a row for each event kind, and the general options. The section builders
 * fill the widget pointers and the map of rows that the accessors hand out, so those have
 * something to give only after construction. In the general section, handlers are connected after
 * the initial values are set, and a change that fails is reported through showError.
 */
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
#include "ui/words.h"

namespace ui {

namespace {

// Where the tray icon may hide, as the desktop at hand does it.
#ifdef _WIN32
const char* const kTrayHint = N_("Quit from the tray icon's menu. Windows may tuck the icon away under the arrow at the "
                                 "end of the taskbar; drag it out onto the taskbar to keep it in view.");
#else
const char* const kTrayHint = N_("Quit from the tray icon's menu. GNOME shows tray icons only with an extension, such "
                                 "as \"AppIndicator and KStatusNotifierItem Support\"; KDE Plasma, Xfce and most other "
                                 "desktops show them in their panel.");
#endif

}  // namespace

SettingsWindow::SettingsWindow(monitor::Controller& ctl, const std::string& configDir, const std::string& version)
    : ctl_(ctl) {
  // Closing destroys the window, so it has to be created with new, and a plain pointer to it is
  // dangling after the close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(q(tx("Sorvanta Monitor Settings")));
  setWindowIcon(AppIcon().icon);
  chooseFile = [this] { return defaultChooser(); };
  showError = [this](const std::string& text) {
    QMessageBox::critical(this, "Sorvanta Monitor", QString::fromStdString(text));
  };
  // One look at the settings, when the window opens: from here on every change is the window's own.
  config::Config cfg = ctl_.Config();
  // Made without a parent: the scroll area takes ownership in setWidget, and the sections become
  // children of this widget as the layout takes them in.
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  boards_ = new BoardSection(ctl_);
  col->addWidget(boards_);
  col->addWidget(separator());
  col->addWidget(cueSection(cfg));
  col->addWidget(generalSection(cfg, configDir, version));
  col->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setAccessibleName(q(tx("Settings")));
  scroll->setWidget(content);
  // The content follows the viewport's width. With the horizontal bar switched off, anything that
  // cannot shrink to that width is cut off with no way to scroll to it.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No stop of its own for Tab, where nothing would show the focus: Tab goes to the fields, and
  // the area scrolls to each.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  resize(860, 720);
  // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
  new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
}

SettingsWindow::~SettingsWindow() = default;

// Null for a kind that has no row; the four accessors below pass that null on instead of
// dereferencing it.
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

// Lays the events out in a five-column grid: the headings in row 0, then two grid rows for each
// kind, its controls and a separator across all five columns. The first kind thus sits in rows 1
// and 2, the second in 3 and 4. Column 0 takes the spare width.
QWidget* SettingsWindow::cueSection(const config::Config& cfg) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(boldLabel(q(tx("Sounds and notifications")), 1.2));
  col->addWidget(hintLabel(q(tf("Each event can play a sound, put up a desktop notification, both or neither. Any WAV "
                                "or OGG file (.wav, .ogg or .oga) can be a sound, and plays for at most 10 seconds. "
                                "This computer's own sounds are in %s.",
                                audio::SystemSounds()))));
  auto* table = new QGridLayout;
  table->setColumnStretch(0, 1);
  for (int c = 1; c < 5; ++c) table->setColumnMinimumWidth(c, kCueColumns[c]);
  for (auto [column, title] : {std::pair{1, N_("Sound")}, {3, N_("Play it")}, {4, N_("Notify")}}) {
    auto* heading = boldLabel(q(tx(title)));
    // A longer word ("Benachrichtigung") widens its column rather than being cut; the rows' boxes
    // keep their widths at its left edge.
    heading->setMinimumWidth(kCueColumns[column]);
    table->addWidget(heading, 0, column, Qt::AlignLeft);
  }
  // The hooks call the members through this rather than copying them. The rows are built inside
  // the constructor, so a copy would keep the defaults and miss a chooseFile or showError replaced
  // afterwards.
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
  col->addWidget(boldLabel(q(tx("General")), 1.2));
  auto* general = new QFormLayout;
  appearance_ = new QComboBox;
  // Set before the items are added: without a placeholder, Qt makes the first item added to an
  // empty box the current one. This way a stored appearance that matches no label shows the
  // placeholder, not a wrong choice.
  appearance_->setPlaceholderText(q(tx("(Select one)")));
  // The choices in the sysop's language, as appearanceLabel gives the one in use.
  for (const auto& [value, label] : appearances()) appearance_->addItem(q(tx(label.c_str())));
  appearance_->setCurrentText(QString::fromStdString(appearanceLabel(cfg.Appearance)));
  general->addRow(q(tx("Appearance")), appearance_);
  col->addLayout(general);
  tray_ = new QCheckBox(q(tx("Keep running in the tray when the window is closed")));
  tray_->setChecked(cfg.KeepInTray);
  col->addWidget(tray_);
  col->addLayout(quietRow(cfg));
  col->addLayout(historyRow(cfg));
  login_ = new QCheckBox(q(tx("Start at login, in the tray")));
  // Asked of startsAtLogin, not of the configuration, which plays no part in this box.
  login_->setChecked(startsAtLogin());
  col->addWidget(login_);
  col->addWidget(hintLabel(q(tx(kTrayHint))));
  col->addWidget(hintLabel(q(tf("Settings are kept in %s. Sorvanta Monitor %s, protocol %s.", configDir, version,
                                std::string(protocol::ProtocolName)))));
  // Handlers only now, so the initial values reach the widgets without reporting any change. The
  // controller tells the main window, which applies the appearance.
  connect(tray_, &QCheckBox::toggled, this, [this](bool on) {
    if (auto r = ctl_.SetKeepInTray(on); !r) showError(r.error().text());
  });
  connect(login_, &QCheckBox::toggled, this, [this](bool on) {
    if (auto r = setStartAtLogin(on, QCoreApplication::applicationFilePath().toStdString()); !r) {
      showError(tf("Could not change starting at login: %s", r.error().text()));
      // After a failure the box goes back to what startsAtLogin reports. Unblocked, that would
      // emit toggled again: a failed switch-on would uncheck the box and run this handler a second
      // time, now to switch starting at login off.
      QSignalBlocker quiet(login_);
      login_->setChecked(startsAtLogin());
    }
  });
  // The signal carries the translated label, so appearanceValue has to turn it back into the value
  // that is stored.
  connect(appearance_, &QComboBox::currentTextChanged, this, [this](const QString& label) {
    if (auto r = ctl_.SetAppearance(appearanceValue(label.toStdString())); !r) showError(r.error().text());
  });
  return box;
}

// Blocks in exec until the dialog is closed. An empty string means that nothing was chosen, which
// callers of chooseFile must expect.
std::string SettingsWindow::defaultChooser() {
  QFileDialog d(this, q(tx("Choose a sound")));
  d.setNameFilter(q(tx("Sound files (*.wav *.ogg *.oga *.WAV *.OGG *.OGA)")));
  d.setFileMode(QFileDialog::ExistingFile);
  QDir sounds(QString::fromStdString(audio::SystemSounds()));
  // Where the system's sound folder is missing or unreadable, the dialog keeps its own starting
  // folder.
  if (sounds.exists() && sounds.isReadable()) d.setDirectory(sounds);
  d.resize(780, 560);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return "";
  return d.selectedFiles().front().toStdString();
}

}  // namespace ui
