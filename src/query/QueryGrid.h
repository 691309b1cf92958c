#pragma once
// The result grid of the query window: every result set of a run, one under
// the other, as one model. Row numbers in column 0; the first set's column
// names are the header; each later set adds a title row ("Resultset n") and a
// row of its column names before its rows. Cells are kept as their display
// text, packed into the chunks they arrived in (a few bytes over the text
// itself per cell), and unpacked for the rows the view paints through a
// small cache: no widget and no QVariant per cell.

#include "TdsConnection.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <vector>

namespace query {

// The text of one cell as the grid shows it, by the column's type.
QString CellText(const QVariant &value, const tds::Column &column);

// Rows packed on the worker, handed to the model in one piece.
struct PackedRows {
  QByteArray bytes;
  std::vector<quint32> offsets;  // where each row starts in bytes
  int columns = 0;
  void add(const tds::Row &row, const QList<tds::Column> &columns);
  int count() const { return int(offsets.size()); }
};

class QueryGridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit QueryGridModel(QObject *parent = nullptr);

  void clear();
  // A result set starts: its title and names rows (not for the first set).
  // Returns the set's number from 1.
  int beginSet(const QList<tds::Column> &columns);
  void appendRows(PackedRows rows);

  int sets() const { return int(sets_.size()); }
  int dataRows() const { return dataRows_; }
  // The text of a cell as shown (column 0 the row number).
  QString text(int row, int column) const;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The whole grid as text: cells by tab, rows by CR, header row included.
  QString clipText() const;

private:
  struct Set {
    int firstRow = 0;      // model row of its title (or of its first data row for set 1)
    int titleRows = 0;     // 0 for the first set, 2 after
    int storeFirst = 0;    // index of its first row in the store
    int rows = 0;
    QStringList names;
  };
  struct Chunk {
    QByteArray bytes;
    std::vector<quint32> offsets;
    int storeFirst = 0;
  };
  const QStringList &storedRow(int storeIndex) const;
  int setAt(int row) const;

  std::vector<Set> sets_;
  std::vector<Chunk> chunks_;
  int storeRows_ = 0;
  int modelRows_ = 0;
  int dataRows_ = 0;
  int columns_ = 1;
  QList<Qt::Alignment> align_;
  mutable QCache<int, QStringList> cache_{4096};
};

// Receives a batch on the worker and hands the window what it must show, in
// the order the server sent it: sets, rows (the first at once, then every
// few thousand rows or 50 ms), messages as they arrive, and in text mode each
// set as text once it is complete.
class QueryFeed : public tds::ResultSink {
public:
  struct Target {
    std::function<void(QList<tds::Column>)> beginSet;   // grid mode
    std::function<void(PackedRows)> rows;               // grid mode
    std::function<void(QString)> setText;               // text mode: a whole set
    std::function<void(tds::Message)> message;
    std::function<void(std::function<void()>)> post;    // to the window's thread
    std::function<bool()> cancelled;
  };
  QueryFeed(Target target, bool gridMode);

  bool columns(const QList<tds::Column> &columns) override;
  bool row(tds::Row &row) override;
  bool message(const tds::Message &message) override;
  bool done(const tds::StatementDone &done) override;
  // Hands over what is left.
  void finish();

  int rowsRead() const { return rowsRead_; }

private:
  void flush();
  void endTextSet();
  bool go() const { return !t_.cancelled || !t_.cancelled(); }
  Target t_;
  bool grid_;
  QList<tds::Column> cols_;
  PackedRows pending_;
  QElapsedTimer sinceFlush_;
  bool firstSent_ = false;
  int rowsRead_ = 0;
  // text mode
  bool inSet_ = false;
  tds::ResultSet set_;
};

// A whole result set as the results text pane shows it: the column names, a
// line under them and the rows, columns padded to their widest value.
QString SetAsText(const tds::ResultSet &set);

} // namespace query
