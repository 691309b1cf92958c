#pragma once
// The rows of an editable data grid: the rows read (a RowCacheModel that a
// RowFeeder fills while they arrive, packed, never a widget or a QVariant
// per cell) with the changes laid over them. A changed row is kept as typed
// until it is written back through the RowWriter (one statement per row); a
// row the server refused keeps its values and shows the server's message
// until it is written, undone or deleted. While the rows are editable and
// all have arrived, one more row at the end takes a new row ("*").

#include "AdoRowWriter.h"
#include "RowCacheModel.h"

#include <QAbstractTableModel>

#include <climits>
#include <memory>
#include <vector>

namespace query {

class DataGridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit DataGridModel(QObject *parent = nullptr);

  // Where the rows read go.
  RowCacheModel *source() const { return source_; }
  // The writer of the rows (null: read-only). Changes are dropped.
  void setWriter(std::shared_ptr<ADODB::RowWriter> writer);
  const std::shared_ptr<ADODB::RowWriter> &writer() const { return writer_; }
  bool isEditable() const { return writer_ != nullptr; }
  bool isLoading() const { return source_->isLoading(); }
  // Empty, without columns.
  void clear();

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // An edit: a QString as typed (the server converts it), or an invalid
  // QVariant for NULL. Typing into the new row starts a new row.
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

  QList<tds::Column> columns() const { return source_->columns(); }
  // The value of a cell, changes included (invalid: NULL).
  QVariant value(int row, int column) const;
  bool isNewRow(int row) const;
  bool isChanged(int row) const;
  QString rowError(int row) const;
  bool cellEditable(int column) const;
  // Rows with changes not written yet.
  int changedRows() const { return int(pending_.size()); }
  QList<int> changedRowList() const;
  // Rows read, without the new rows and the deleted ones.
  int rowsRead() const { return source_->dataRows() - int(deleted_.size()); }

  // Writes a changed row; false when the server refused it (its message on
  // the row, in error) and then nothing of it was written.
  bool commitRow(int row, QString *error = nullptr);
  // Drops the row's changes (a new row not written yet goes).
  void undoRow(int row);
  // Deletes a row on the server and here; false, the message on the row,
  // when the server refused.
  bool deleteRow(int row, QString *error = nullptr);

signals:
  // The columns of the rows arrived.
  void columnsArrived();
  // A row's state changed (written, refused, undone).
  void rowStateChanged(int row);

private:
  static constexpr int kNewRowId = INT_MIN;
  struct Added {
    int id = 0;
    tds::Row values;
    bool inserted = false;
  };
  struct Pending {
    tds::Row values;
    QList<bool> changed;
  };
  int sourceRows() const { return source_->rowCount() - int(deleted_.size()); }
  bool showsNewRow() const { return writer_ && !source_->isLoading() && source_->columnCount() > 0; }
  // The row's id: its row in the source (>= 0), minus its added id, or kNewRowId.
  int idOf(int row) const;
  int sourceRowOf(int row) const;
  int addedIndexOf(int id) const;
  int rowOfId(int id) const;
  tds::Row original(int id) const;
  void setError(int id, const QString &error);

  RowCacheModel *source_;
  std::shared_ptr<ADODB::RowWriter> writer_;
  std::vector<int> deleted_; // source rows, sorted
  QHash<int, tds::Row> written_;
  QList<Added> added_;
  QHash<int, Pending> pending_;
  QHash<int, QString> errors_;
  int nextAddedId_ = 1;
  bool newRowShown_ = false;
};

} // namespace query
