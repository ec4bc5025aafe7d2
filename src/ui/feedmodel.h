#pragma once
// The feed as the window shows it: a list model that owns its rows and changes the way the feed
// does (new rows in at the top, the oldest out at the bottom) instead of starting over at every
// alert, so the view keeps its place and its selection; and the painter of one row.
#include <QAbstractListModel>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "feed/feed.h"
#include "monitor/controller.h"

namespace ui {

// A row of fixed columns and one flexible one, with the theme's padding between them.
struct Columns {
  std::vector<float> widths;  // the flexible column's entry is ignored
  int flex;
  float minWidth(float padding) const;
  // Left edge and width of each column in a row of the given width.
  std::vector<std::pair<float, float>> layout(float width, float padding) const;
};

class FeedModel : public QAbstractListModel {
 public:
  explicit FeedModel(QObject* parent) : QAbstractListModel(parent) {}
  void apply(const feed::Change& change);
  // Rows added at the bottom: a search's next page.
  void append(const feed::Rows& rows);
  // The kinds' labels from the board; a row's kind column shows its kind's label.
  void setLabels(std::map<std::string, std::string> labels);
  std::string label(const std::string& type) const;
  // With several boards, each row shows its board's name (a board no longer followed: the name it
  // had here, else its address); none with one board, and then there is no board column. unnamed:
  // the board of alerts whose row names none, kept from when it was followed alone.
  void setBoardNames(const std::vector<monitor::BoardView>& boards, const std::string& unnamed);
  bool showsBoards() const { return !boards_.empty(); }
  // The row's board as the window names it; empty for a note of the monitor's own and with one board.
  QString boardName(int row) const;
  const feed::Entry& entry(int row) const { return *rows_[static_cast<size_t>(row)]; }
  const feed::Row& row(int row) const { return rows_[static_cast<size_t>(row)]; }
  int size() const { return static_cast<int>(rows_.size()); }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : size(); }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::deque<feed::Row> rows_;  // newest first
  std::map<std::string, std::string> labels_;
  std::vector<monitor::BoardView> boards_;
  std::string unnamed_;
  std::map<std::string, std::string> formerNames_;  // by address: every board named since the start
};

// Paints a row from its text laid out once: rows move down the list as new ones come in, and
// shaping their text again at every move would cost more than everything else the monitor does.
class RowDelegate : public QStyledItemDelegate {
 public:
  RowDelegate(const FeedModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override;
  // A row's height in the given font.
  static int rowHeight(const QFont& font);
  // What the row's board and text columns showed when it was last painted; empty before.
  QString boardShown(int row) const;
  QString textShown(int row) const;

 private:
  // What a row's laid-out text depends on besides the row; laid out again when any of it changed.
  struct LayoutInputs {
    int width;
    QString font, clock, board, label;
    bool operator==(const LayoutInputs&) const = default;
  };
  struct LaidOutRow {
    feed::Row row;  // held, so that a new row never takes a gone one's address and its text
    LayoutInputs inputs;
    QStaticText clock, board, label, text;
    quint64 used;
    std::chrono::sys_seconds clockAt{};  // the second inputs.clock was made in
  };
  // cols: the row's columns, as paint lays them out.
  const LaidOutRow& laidOut(const feed::Row& row, const QString& board, const QStyleOptionViewItem& option,
                            const std::vector<std::pair<float, float>>& cols) const;

  const FeedModel& model_;
  mutable std::unordered_map<const feed::Entry*, LaidOutRow> laidOut_;
  // The clocks, kinds and boards that many rows share, laid out once for the width and font in
  // phrasesFor_: shaping text is most of what painting a new row costs.
  mutable std::unordered_map<QString, QStaticText> phrases_;
  mutable QString phrasesFor_;
  mutable quint64 paints_ = 0;
  mutable QFont keyFont_;
  mutable QString fontKey_;  // keyFont_'s
};

}  // namespace ui
