#pragma once
// Trusting a board's own certificate: the dialog that shows the certificate a board's handshake
// was refused for (its names, its dates and its fingerprint, to compare with the board's), and the
// change that pins it for that board.
#include <QDialog>
#include <string>

#include "base/error.h"
#include "monitor/controller.h"
#include "ui/bridge.h"

class QPushButton;

namespace ui {

class TrustDialog : public QDialog {
 public:
  TrustDialog(const Offer& offer, QWidget* parent);
  const Offer& offer() const { return offer_; }
  QPushButton* trustButton() const { return trust_; }
  QString fingerprint() const;  // as shown: colon-separated hex

 private:
  Offer offer_;
  QPushButton* trust_;
};

// Pins the certificate for the board at that address, which connects again with it; the other
// boards stay as they are. May wait for the board's link to stop: never on the user-interface
// thread.
base::Result<std::string> trustCertificate(monitor::Controller& ctl, const std::string& board,
                                           const client::Certificate& certificate);

}  // namespace ui
