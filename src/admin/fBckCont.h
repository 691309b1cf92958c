#pragma once
// What a backup medium holds: the sets of a device above its media header,
// or the sets of a file read through a restore, read-only or with a Restore
// column in which the set to restore is marked.

#include <QDialog>

#include <memory>

class QPushButton;
class QSplitter;
class QTableWidget;

namespace SQLDMO {
class QueryResults;
class Restore;
} // namespace SQLDMO

class fBckCont : public QDialog {
  Q_OBJECT
public:
  explicit fBckCont(QWidget *parent = nullptr);

  // Error of the last read (0 = none) and its description.
  qint32 ErrReadingDevice(QString &sErr) const {
    sErr = errText_;
    return errNumber_;
  }
  // The sets of the prepared restore's medium; intSet the set to preselect,
  // -1 for a read-only list. False when the medium could not be read
  // (ErrReadingDevice says why; kErrCancelled when its opener was closed).
  bool LoadFromDisk(SQLDMO::Restore *oRest, qint16 intSet);
  // The sets and the media header of the backup device sVal.
  void LoadData(const QString &sVal);
  qint16 SelectedRestoreFile() const { return selected_; }
  bool Cancelled() const { return cancelled_; }

  QTableWidget *Grid(int i) const { return flex_[i]; }
  QPushButton *ApplyButton() const { return apply_; }
  // Marks the current row's set (Space or a double click in the Restore column).
  void ChooseCurrent();

  // The cell text of one value, by the column's SQL type code; the backup
  // type words only when typeWords is set (the sets' third column).
  static QString CellText(const QVariant &value, int sqlType, bool typeWords);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QObject *owner();
  void fill(QTableWidget *grid, const SQLDMO::QueryResults *results, qint16 intSet);
  void paintMarks();
  int dataRows() const;

  QSplitter *split_ = nullptr;
  QTableWidget *flex_[2] = {nullptr, nullptr};
  QPushButton *close_ = nullptr;
  QPushButton *apply_ = nullptr;
  bool restoreChoice_ = false;
  qint16 selected_ = 0;
  bool cancelled_ = true;
  qint32 errNumber_ = 0;
  QString errText_;
};
