/*
 * Shows a board's refused certificate for comparing and, as a separate step, pins it. The dialog
 * keeps its own copy of the offer, lays out its names, dates and fingerprint, and closes as
 * accepted or rejected without changing any setting. The pinning is done by trustCertificate,
 * which looks the board up again in the controller's current list, since that list may have
 * changed while the dialog was open.
 */
#include "ui/trustdialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "protocol/protocol.h"
#include "ui/widgets.h"
#include "ui/words.h"

namespace ui {

namespace {

// Cuts the instant to whole milliseconds, the unit QDateTime takes, then shows it in the
// computer's time zone and the user's short date format.
QString shownTime(base::Instant t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(), QLocale::ShortFormat);
}

// The certificate's names are the board's text: plain, selectable for comparing, wrapped.
QLabel* value(const QString& text, const QString& name) {
  auto* l = plainLabel(text);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The label stands in another column of the form, so the value carries its name for screen
  // readers too.
  l->setAccessibleName(name);
  return l;
}

}  // namespace

TrustDialog::TrustDialog(const Offer& offer, QWidget* parent) : QDialog(parent), offer_(offer) {
  setObjectName("trustDialog");
  setWindowTitle(q(tx("Trust this board's certificate")));
  const client::Certificate& c = offer_.certificate;
  auto* col = new QVBoxLayout(this);
  auto* intro = plainLabel(q(tx("This computer does not trust the certificate the board showed. Trust it only if its "
                                "fingerprint is the one the board's own machine gives: from then on the monitor "
                                "takes this certificate from this board, and refuses any other that this computer "
                                "does not trust.")));
  intro->setWordWrap(true);
  col->addWidget(intro);
  auto* form = new QFormLayout;
  // Returns the value's label so that the fingerprint row can be given its own name and font
  // afterwards.
  auto row = [&](const QString& label, const QString& text) {
    auto* v = value(text, label);
    form->addRow(label, v);
    return v;
  };
  row(q(tx("Board address")), QString::fromStdString(offer_.board));
  row(q(tx("Issued to")), QString::fromStdString(c.Subject));
  row(q(tx("Issued by")), QString::fromStdString(c.Issuer));
  row(q(tx("Valid from")), shownTime(c.NotBefore));
  row(q(tx("Valid until")), shownTime(c.NotAfter));
  // In two lines of 16 pairs: one line of 95 characters would set the dialog's width.
  QString hex = fingerprint();
  // Sixteen pairs with their colons take 16 * 3 = 48 characters, so the break falls after the 16th
  // colon and the second line starts with the 17th pair. Only the shown copy is broken;
  // fingerprint() stays in one line.
  if (hex.size() > 48) hex.insert(48, '\n');
  auto* print = row(q(tx("SHA-256 fingerprint")), hex);
  print->setObjectName("fingerprint");
  print->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  col->addLayout(form);
  // An expired certificate gets a warning but can still be trusted: the button below stays
  // enabled.
  if (c.NotAfter < base::nowInstant()) {
    auto* expired = plainLabel(q(tf("This certificate expired on %s. Once trusted, the monitor takes it all the same; "
                                    "the board should get a new one",
                                    shownTime(c.NotAfter).toStdString())));
    expired->setObjectName("expired");
    expired->setWordWrap(true);
    QPalette warn = expired->palette();
    warn.setColor(QPalette::WindowText, QColor(190, 110, 0));
    expired->setPalette(warn);
    col->addWidget(expired);
  }
  col->addWidget(hintLabel(q(tx("To compare, run openssl x509 -noout -fingerprint -sha256 -in followed by the "
                                "certificate's file on the board's machine: every pair of digits must be the same"))));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  trust_ = buttons->addButton(q(tx("Trust this certificate")), QDialogButtonBox::AcceptRole);
  trust_->setObjectName("trust");
  // A sysop who only presses Enter has not compared anything.
  buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
  // Accepting only ends the dialog with its accepted result; nothing is pinned here.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  col->addWidget(buttons);
  setMinimumWidth(520);
}

QString TrustDialog::fingerprint() const { return QString::fromStdString(client::ColonHex(offer_.certificate.SHA256)); }

base::Result<std::string> trustCertificate(monitor::Controller& ctl, const std::string& board,
                                           const client::Certificate& certificate) {
  auto all = ctl.Config().Boards;
  // Both sides are normalised, so two spellings of one address match; an address that can't be
  // normalised is compared as it was written.
  auto address = [](const std::string& b) { return protocol::NormaliseBoard(b).value_or(b); };
  auto it = std::find_if(all.begin(), all.end(), [&](const auto& b) { return address(b.Board) == address(board); });
  // Removed or changed meanwhile: the certificate was shown for an address no longer followed.
  if (it == all.end()) return base::fail(base::Error(base::say("The board is no longer in the list")));
  // Only this entry of the copied list changes, and the first match is taken. The controller sees
  // nothing of it until the whole list goes back through SetBoards, whose result is the caller's
  // answer.
  it->Certificate = client::PinOf(certificate);
  return ctl.SetBoards(std::move(all));
}

}  // namespace ui
