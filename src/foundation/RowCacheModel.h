#pragma once
// The rows of a grid that can hold many (object lists, query results, logs,
// data grids), kept on the client for a QTableView that paints only what
// shows. Values keep their types, packed into the chunks they arrived in (a
// byte over the value itself per cell, no QVariant or text per cell), and a
// cell is unpacked when the view asks for it; a formatter per column, or one
// by the column's type, gives the text shown. A RowFeeder packs the rows on a
// worker while they still arrive.
//
// Two layouts: plain (one set of columns, the object lists) and result sets
// (the query window): every set one under the other, column 0 numbering the
// rows of each set, the first set's column names the header, and each later
// set starting with a title row ("Resultset n") and a row of its names.

#include "TdsTypes.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

// Rows packed as their values, made on any thread and handed to the model in
// one piece.
class PackedRows {
public:
  void add(const tds::Row &row);
  int count() const { return int(offsets_.size()); }
  bool isEmpty() const { return offsets_.empty(); }
  // Room for this many bytes of rows ahead (a size seen before).
  void reserve(qsizetype bytes);
  qsizetype bytes() const { return used_; }
  // Gives back the room kept for more rows.
  void squeeze();

private:
  friend class RowCacheModel;
  char *room(qsizetype bytes);
  QByteArray bytes_;             // used up to used_, then room for more
  qsizetype used_ = 0;
  std::vector<quint32> offsets_; // where each row starts in bytes_
  QList<QVariant> others_;       // values of types packed as they are
};

class RowCacheModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using Formatter = std::function<QString(const QVariant &)>;
  // The text of a value in a column of its result set.
  using TextOf = std::function<QString(const QVariant &value, const tds::Column &column)>;

  explicit RowCacheModel(QObject *parent = nullptr);

  // The result-set layout (off: plain). Kept through reset() and clear().
  void setResultSetLayout(bool on);
  bool resultSetLayout() const { return stacked_; }
  // The text of the cells of columns without a formatter, by their column
  // in their set (by default defaultText). Kept through reset() and clear().
  void setTextOf(TextOf textOf);

  // Starts again, empty, with these columns; their names become the header
  // texts. Formats, alignments, colours and other cell roles go too.
  void reset(const QList<tds::Column> &columns);
  // The same for a grid of text cells: one column per header text.
  void reset(const QStringList &headers);
  // Empty, no set and (plain) no column.
  void clear();
  // A result set starts: in the result-set layout it goes under the sets
  // already there (the grid widens for a wider set and never narrows); in
  // the plain layout it replaces them, as reset() does. Its number from 1.
  int beginSet(const QList<tds::Column> &columns);

  // Puts the data rows in a new order: row i becomes the old row order[i].
  // The cells' colours and other roles go with their rows. Plain layout.
  void permuteRows(const QList<int> &order);

  // Appends rows to the last set; the view hears of them once per call.
  void appendRows(PackedRows rows);
  void appendRows(const QList<tds::Row> &rows);
  void appendRow(const tds::Row &row);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;

  // The columns of the first set.
  QList<tds::Column> columns() const;
  int sets() const { return int(sets_.size()); }
  // Rows that hold data (no title or names rows).
  int dataRows() const { return dataRows_; }
  // The value of a data cell (the text of a title, names or number cell).
  QVariant value(int row, int column) const;
  // The text a cell shows.
  QString text(int row, int column) const;
  // The whole grid as text: cells by tab, rows by CR, header row first.
  QString clipText() const;

  void setColumnAlignment(int column, Qt::Alignment alignment);
  void setHeaderAlignment(int column, Qt::Alignment alignment);
  void setFormatter(int column, Formatter formatter);
  // Back and text colours of one cell; invalid colours clear them.
  void setCellColors(int row, int column, const QColor &back, const QColor &text);
  // The back colour of every header cell (the empty-list colouring); an
  // invalid colour clears it.
  void setHeaderBackground(const QColor &color);
  QColor headerBackground() const { return headerBack_; }
  // Any other role of one cell (a tooltip, a picture id).
  void setCellRole(int row, int column, int role, const QVariant &value);

  // While rows still arrive.
  bool isLoading() const { return loading_; }
  void setLoading(bool loading);

  // The text of a value as grids show it when no formatter is set: NULL
  // empty, dates DD/MM/YYYY HH:MM:SS, binary as 0x and hexadecimal digits.
  static QString defaultText(const QVariant &value);

signals:
  void loadingFinished();

private:
  struct Set {
    int firstRow = 0;   // model row of its title (of its first data row without one)
    int titleRows = 0;  // 2 for a later set of the result-set layout, else 0
    int storeFirst = 0; // its first row in the store
    int rows = 0;
    QList<tds::Column> columns;
    QStringList names;
  };
  struct Chunk {
    PackedRows rows;
    int storeFirst = 0;
  };
  static quint64 key(int row, int column) { return quint64(quint32(row)) << 32 | quint32(column); }
  void resetState();
  int setAt(int row) const;
  // The store row of a data row, or -1 (and the set of the model row).
  int storeRowOf(int row, int column, int *set = nullptr) const;
  QVariant cellValue(int store, int dataColumn) const;
  QString format(int set, int column, const QVariant &value) const;
  int dataColumn(int column) const { return stacked_ ? column - 1 : column; }

  bool stacked_ = false;
  std::vector<Set> sets_;
  std::vector<Chunk> chunks_;
  std::vector<int> order_; // data row -> store row once permuted, else empty
  int storeRows_ = 0;
  int modelRows_ = 0;
  int dataRows_ = 0;
  QStringList headers_;
  QHash<int, Formatter> formatters_;
  QHash<int, Qt::Alignment> alignments_;
  QHash<int, Qt::Alignment> headerAlignments_;
  QHash<quint64, QHash<int, QVariant>> cellRoles_;
  QHash<quint64, QVariant> edits_; // by store row: cells changed by setData
  TextOf textOf_;
  QColor headerBack_;
  bool loading_ = false;
  mutable size_t lastChunk_ = 0; // where the last cell read was
};
