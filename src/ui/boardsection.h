#pragma once
// The settings window's boards: each board's address, token and short name, with "Save and
// connect" for the board shown, and, beside a list of the boards, Add and Remove. What is saved
// is the controller's list of the moment with only the one board changed, added or removed, so
// that no other board is lost by a save, whatever the form held.
#include <QWidget>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/controller.h"
#include "ui/bridge.h"

class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

class BoardSection : public QWidget {
 public:
  explicit BoardSection(monitor::Controller& ctl, QWidget* parent = nullptr);
  ~BoardSection() override;

  QLineEdit* boardEntry() const { return board_; }
  QLineEdit* tokenEntry() const { return token_; }
  QLineEdit* nameEntry() const { return name_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* removeButton() const { return remove_; }
  QListWidget* list() const { return list_; }
  QLabel* resultLine() const { return result_; }
  QPushButton* trustButton() const { return trust_; }
  // The boards whose certificate may be trusted: the board shown offers it.
  void setOffers(const std::vector<Offer>& offers);
  QLabel* heading() const { return heading_; }

 private:
  // A board as the form holds it; saved: its address in the settings, to find it there again
  // (empty for one added here and not saved yet).
  struct Entry {
    config::BoardSettings form;
    std::string saved;
    bool isNew = false;
  };
  // What the list calls an entry: its name, else its address, else "New board".
  static QString label(const Entry& e);
  void reload(const std::string& select);
  void showEntry(int at);
  void keepForm();
  void add();
  void saveAndConnect();
  void removeBoard();
  void askTrust();
  // The offer for the board in the form, if any.
  const Offer* offerShown() const;
  // Asks before a saved board is removed: the dialog names it, and Cancel is the default.
  void confirmRemoval(const Entry& e);
  void removeSaved(const Entry& e);
  // Runs the change off the user-interface thread: the controller may wait for a link to stop.
  void run(std::function<base::Result<std::string>()> change, std::string select, bool removed);
  void done(const base::Result<std::string>& result, const std::string& select, bool removed);

  monitor::Controller& ctl_;
  std::vector<Entry> entries_;
  int at_ = 0;  // the entry in the form
  QListWidget* list_;
  QLabel* heading_;
  QFormLayout* form_;
  QLineEdit *board_, *token_, *name_;
  QPushButton *save_, *add_, *remove_, *trust_;
  std::vector<Offer> offers_;
  QLabel* result_;
  std::jthread apply_;
};

}  // namespace ui
