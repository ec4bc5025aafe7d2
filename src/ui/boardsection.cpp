#include "ui/boardsection.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "protocol/protocol.h"
#include "ui/trustdialog.h"
#include "ui/widgets.h"
#include "ui/words.h"

namespace ui {

namespace {

// Addresses as the links follow them: a board typed by hand into the file may differ in form.
std::string address(const std::string& board) { return protocol::NormaliseBoard(board).value_or(board); }

}  // namespace

BoardSection::BoardSection(monitor::Controller& ctl, QWidget* parent) : QWidget(parent), ctl_(ctl) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  heading_ = boldLabel(q(tx("Board")), 1.2);
  col->addWidget(heading_);
  list_ = new QListWidget;
  list_->setObjectName("boardList");
  list_->setAccessibleName(q(tx("Boards")));
  list_->setMaximumHeight(110);
  col->addWidget(list_);
  form_ = new QFormLayout;
  board_ = new QLineEdit;
  board_->setPlaceholderText("https://bbs.example.org");
  token_ = new QLineEdit;
  token_->setEchoMode(QLineEdit::Password);
  token_->setPlaceholderText(QString::fromUtf8("smt_\u2026"));
  name_ = new QLineEdit;
  name_->setAccessibleName(q(tx("Name")));
  name_->setPlaceholderText(q(tx("A short name, to tell the board from the others")));
  form_->addRow(q(tx("Board address")), board_);
  form_->addRow(q(tx("Token")), token_);
  form_->addRow(q(tx("Name")), name_);
  col->addLayout(form_);
  col->addWidget(hintLabel(q(tx("The token is made on the board: log in as a sysop, open your profile page, and under "
                              "API Tokens choose New Token with the Sysop Monitor scope. It is kept in this "
                              "computer's settings, readable only by you."))));
  save_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), q(tx("Save and connect")));
  // Not drawn as the default button: in most styles that looks as the focus does, and the focus
  // would not show on it. Enter in the fields saves all the same.
  add_ = new QPushButton(q(tx("Add a board")));
  add_->setObjectName("addBoard");
  remove_ = new QPushButton(q(tx("Remove the board")));
  remove_->setObjectName("removeBoard");
  auto* saveBox = new QHBoxLayout;
  saveBox->addWidget(save_);
  saveBox->addStretch();
  saveBox->addWidget(add_);
  saveBox->addWidget(remove_);
  col->addLayout(saveBox);
  trust_ = new QPushButton(q(tx("Trust this board's certificate…")));
  trust_->setObjectName("trustCertificate");
  trust_->hide();
  auto* trustBox = new QHBoxLayout;
  trustBox->addWidget(trust_);
  trustBox->addStretch();
  col->addLayout(trustBox);
  result_ = plainLabel();
  result_->setWordWrap(true);
  result_->hide();
  col->addWidget(result_);
  connect(save_, &QPushButton::clicked, this, [this] { saveAndConnect(); });
  connect(board_, &QLineEdit::returnPressed, this, [this] { saveAndConnect(); });
  connect(token_, &QLineEdit::returnPressed, this, [this] { saveAndConnect(); });
  connect(name_, &QLineEdit::returnPressed, this, [this] { saveAndConnect(); });
  connect(add_, &QPushButton::clicked, this, [this] { add(); });
  connect(remove_, &QPushButton::clicked, this, [this] { removeBoard(); });
  connect(trust_, &QPushButton::clicked, this, [this] { askTrust(); });
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    keepForm();
    result_->hide();  // it spoke of the board shown before
    showEntry(row);
  });
  setTabOrder(list_, board_);
  setTabOrder(board_, token_);
  setTabOrder(token_, name_);
  setTabOrder(name_, save_);
  setTabOrder(save_, add_);
  setTabOrder(add_, remove_);
  setTabOrder(remove_, trust_);
  reload(ctl_.Config().Boards.front().Board);  // the controller holds one board at least
}

BoardSection::~BoardSection() = default;

QString BoardSection::label(const Entry& e) {
  return !e.form.Name.empty()    ? QString::fromStdString(e.form.Name)
         : !e.form.Board.empty() ? QString::fromStdString(e.form.Board)
                                 : q(tx("New board"));
}

// The controller's boards, then those added here and not saved yet; the form shows select's. What
// was typed for another board and not saved yet stays (a first board's address, typed before Add).
void BoardSection::reload(const std::string& select) {
  std::vector<Entry> next;
  for (const auto& b : ctl_.Config().Boards) {
    auto typed = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return !e.isNew && address(e.saved) == address(b.Board) && address(b.Board) != address(select);
    });
    next.push_back({typed != entries_.end() ? typed->form : b, b.Board, false});
  }
  for (auto& e : entries_)
    if (e.isNew) next.push_back(std::move(e));
  entries_ = std::move(next);
  QSignalBlocker quiet(list_);
  list_->clear();
  int chosen = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const auto& e = entries_[i];
    list_->addItem(label(e));
    if (!e.isNew && address(e.saved) == address(select)) chosen = static_cast<int>(i);
  }
  list_->setCurrentRow(chosen);
  showEntry(chosen);
}

void BoardSection::showEntry(int at) {
  if (at < 0 || at >= static_cast<int>(entries_.size())) return;
  at_ = at;
  const auto& e = entries_[static_cast<size_t>(at)];
  board_->setText(QString::fromStdString(e.form.Board));
  token_->setText(QString::fromStdString(e.form.Token));
  name_->setText(QString::fromStdString(e.form.Name));
  // One board looks as it always did: no list, no name.
  bool several = entries_.size() > 1;
  heading_->setText(several ? q(tx("Boards")) : q(tx("Board")));
  list_->setVisible(several);
  form_->setRowVisible(name_, several);
  remove_->setVisible(several);
  size_t savedBoards = std::count_if(entries_.begin(), entries_.end(), [](const Entry& x) { return !x.isNew; });
  remove_->setEnabled(e.isNew || savedBoards > 1);  // the last board saved stays
  trust_->setVisible(offerShown() != nullptr);
}

const Offer* BoardSection::offerShown() const {
  if (at_ < 0 || at_ >= static_cast<int>(entries_.size()) || entries_[static_cast<size_t>(at_)].isNew) return nullptr;
  const std::string& saved = entries_[static_cast<size_t>(at_)].saved;
  for (const auto& o : offers_)
    if (address(o.board) == address(saved)) return &o;
  return nullptr;
}

void BoardSection::setOffers(const std::vector<Offer>& offers) {
  offers_ = offers;
  trust_->setVisible(offerShown() != nullptr);
}

void BoardSection::askTrust() {
  const Offer* o = offerShown();
  if (!o) return;
  auto* dialog = new TrustDialog(*o, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, offer = *o] {
    run([this, offer] { return trustCertificate(ctl_, offer.board, offer.certificate); }, offer.board, false);
  });
  dialog->open();
}

void BoardSection::keepForm() {
  if (at_ >= static_cast<int>(entries_.size())) return;
  auto& f = entries_[static_cast<size_t>(at_)].form;
  f.Board = board_->text().trimmed().toStdString();
  f.Token = token_->text().toStdString();
  f.Name = name_->text().trimmed().toStdString();
  // The list names the board as typed, so that two boards not saved yet can be told apart.
  if (auto* item = list_->item(at_)) item->setText(label(entries_[static_cast<size_t>(at_)]));
}

void BoardSection::add() {
  keepForm();
  // A board without an address yet (a first start's, or one added before) is the one to fill in.
  auto empty = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.form.Board.empty(); });
  if (empty != entries_.end()) {
    list_->setCurrentRow(static_cast<int>(empty - entries_.begin()));
    board_->setFocus();
    return;
  }
  entries_.push_back({{}, {}, true});
  list_->addItem(q(tx("New board")));
  list_->setCurrentRow(static_cast<int>(entries_.size()) - 1);
  board_->setFocus();
}

void BoardSection::saveAndConnect() {
  if (!save_->isEnabled()) return;
  keepForm();
  Entry e = entries_[static_cast<size_t>(at_)];
  run([this, e]() -> base::Result<std::string> {
    auto all = ctl_.Config().Boards;
    auto same = [](const std::string& key) {
      return [key](const config::BoardSettings& b) { return address(b.Board) == address(key); };
    };
    auto it = e.isNew ? all.end() : std::find_if(all.begin(), all.end(), same(e.saved));
    // Saved beside a board of the same address, one of the two would be dropped.
    for (auto o = all.begin(); o != all.end(); ++o)
      if (o != it && !e.form.Board.empty() && same(e.form.Board)(*o))
        return base::fail(base::Error(base::say("The board is in the list already")));
    // A certificate trusted meanwhile stays; it was trusted for the board at its address, not for
    // whatever the address becomes.
    std::string pin = it != all.end() && address(it->Board) == address(e.form.Board) ? it->Certificate : "";
    if (it == all.end()) it = all.insert(all.end(), e.form);
    *it = e.form;
    it->Certificate = pin;
    return ctl_.SetBoards(std::move(all));
  }, e.form.Board, false);
}

void BoardSection::removeBoard() {
  if (!remove_->isEnabled() || !remove_->isVisible()) return;
  keepForm();
  Entry e = entries_[static_cast<size_t>(at_)];
  if (e.isNew) {
    entries_.erase(entries_.begin() + at_);
    reload(entries_.front().saved);
    return;
  }
  confirmRemoval(e);
}

void BoardSection::confirmRemoval(const Entry& e) {
  // The board's name as the list shows it, as the board's own words are: plain text.
  auto* ask = new QMessageBox(QMessageBox::Question, q(tx("Remove the board")),
                              q(tf("Remove %s? The monitor stops following it; the alerts it sent stay in the history.",
                                   label(e).toStdString())),
                              QMessageBox::NoButton, this);
  ask->setTextFormat(Qt::PlainText);
  ask->setObjectName("removeBoardQuestion");
  QPushButton* yes = ask->addButton(q(tx("Remove the board")), QMessageBox::DestructiveRole);
  yes->setObjectName("removeBoardYes");
  QPushButton* no = ask->addButton(QMessageBox::Cancel);
  ask->setDefaultButton(no);
  ask->setEscapeButton(no);
  ask->setAttribute(Qt::WA_DeleteOnClose);
  ask->setWindowModality(Qt::WindowModal);
  connect(ask, &QMessageBox::finished, this, [this, ask, yes, e] {
    if (ask->clickedButton() != yes) return;
    removeSaved(e);
  });
  ask->open();
}

void BoardSection::removeSaved(const Entry& e) {
  run([this, e] {
    auto all = ctl_.Config().Boards;
    std::erase_if(all, [&](const config::BoardSettings& b) { return address(b.Board) == address(e.saved); });
    return ctl_.SetBoards(std::move(all));
  }, entries_.front().saved, true);
}

// The list and the buttons wait while it runs, so that the entry it changes stays where it is.
void BoardSection::run(std::function<base::Result<std::string>()> change, std::string select, bool removed) {
  for (QWidget* w : std::initializer_list<QWidget*>{save_, add_, remove_, list_}) w->setEnabled(false);
  if (apply_.joinable()) apply_.join();
  apply_ = std::jthread([this, change = std::move(change), select = std::move(select), removed] {
    auto result = change();
    QMetaObject::invokeMethod(this, [this, result, select, removed] { done(result, select, removed); },
                              Qt::QueuedConnection);
  });
}

void BoardSection::done(const base::Result<std::string>& result, const std::string& select, bool removed) {
  for (QWidget* w : std::initializer_list<QWidget*>{save_, add_, list_}) w->setEnabled(true);
  QPalette p = result_->palette();
  if (!result) {
    p.setColor(QPalette::WindowText, QColor(200, 40, 40));
    result_->setText(QString::fromStdString(result.error().text()));
    showEntry(at_);  // what was typed stays in the form
    keepForm();
  } else {
    p.setColor(QPalette::WindowText, QColor(30, 140, 60));
    if (!removed && entries_[static_cast<size_t>(at_)].isNew) entries_.erase(entries_.begin() + at_);  // saved now
    bool several = ctl_.Config().Boards.size() > 1;
    result_->setText(removed   ? q(tx("The board was removed."))
                     : several ? q(tx("Saved. The board's line in the window says how the connection is going."))
                               : q(tx("Saved. The window's status line says how the connection is going.")));
    // The form shows the board as saved, its address normalised.
    reload(select);
  }
  result_->setPalette(p);
  result_->show();
}

}  // namespace ui
