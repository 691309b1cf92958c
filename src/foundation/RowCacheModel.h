#pragma once
// The rows of a grid that can hold many (object lists, results, logs, data
// grids), kept on the client for a QTableView that paints only what shows.
// A RowFeeder fills it in chunks from a worker while the rows still arrive.
// Values keep their types; a formatter per column gives the text shown.

#include "TdsTypes.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStringList>

#include <functional>

class RowCacheModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using Formatter = std::function<QString(const QVariant &)>;

  explicit RowCacheModel(QObject *parent = nullptr);

  // Starts again, empty, with these columns; their names become the header
  // texts. Formats, alignments and colours go too.
  void reset(const QList<tds::Column> &columns);
  // The same for a grid of text cells: one column per header text.
  void reset(const QStringList &headers);
  void clear();

  // Puts the rows in a new order: row i becomes the old row order[i]. The
  // cells' colours and other roles go with their rows.
  void permuteRows(const QList<int> &order);

  // Appends rows; the view hears of them once per call.
  void appendRows(QList<tds::Row> rows);
  void appendRow(tds::Row row);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;

  const QList<tds::Column> &columns() const { return columns_; }
  const tds::Row &row(int r) const { return rows_[r]; }
  QVariant value(int row, int column) const;
  // The text a cell shows.
  QString text(int row, int column) const;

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
  static quint64 key(int row, int column) { return quint64(quint32(row)) << 32 | quint32(column); }
  QList<tds::Column> columns_;
  QStringList headers_;
  QList<tds::Row> rows_;
  QHash<int, Formatter> formatters_;
  QHash<int, Qt::Alignment> alignments_;
  QHash<int, Qt::Alignment> headerAlignments_;
  QHash<quint64, QHash<int, QVariant>> cellRoles_;
  QColor headerBack_;
  bool loading_ = false;
};
