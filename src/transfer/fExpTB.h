#pragma once
// The INSERT script export window: the settings of the export in one grid,
// the table's columns (include, NULL replacement, position, destination
// name) in another; Run writes the script off the user-interface thread.

#include "InsertExportRun.h"

#include <QDialog>
#include <QHash>
#include <atomic>
#include <memory>

class QAction;
class QLabel;
class QProgressBar;
class QTableWidget;
class QTableWidgetItem;

namespace work {
class LongWork;
}

class fExpTB : public QDialog {
  Q_OBJECT
public:
  // The settings rows.
  enum Row {
    RowDelete, RowDateFormat, RowNoCount, RowIdentity, RowIsolation, RowBatch, RowFile, RowWhere, RowOrderBy,
    RowAlias, RowTop, RowTimeout, RowSplit, RowCreate, RowIndexes, RowFullText, RowTriggers, RowKeys, RowUse,
    RowDateStyle, RowOem, RowCount
  };
  // The columns grid's columns.
  enum Col {
    ColMark, ColName, ColType, ColIdentity, ColComputed, ColRowGuid, ColTimestamp, ColInclude, ColReplace,
    ColNullText, ColPosition, ColAlias, ColCount
  };

  explicit fExpTB(QWidget *parent = nullptr);
  ~fExpTB() override;

  // The table to export: "owner.name" (no owner: dbo).
  void ObjectsNames(const QString &dbName, const QString &tableName);

  QTableWidget *settingsGrid() const { return settings_; }
  QTableWidget *columnsGrid() const { return columns_; }
  QAction *action(const QString &key) const { return actions_.value(key); }
  bool isRunning() const { return running_; }
  const transfer::InsertExportResult &lastResult() const { return result_; }
  QString statusText() const;

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void initOptions();
  void loadTable();
  void fillGrids();
  void lockRow(int row, bool locked);
  void lockCell(QTableWidget *grid, int row, int col, bool locked);
  QString value(int row) const;
  bool checked(int row) const;
  void settingChanged(QTableWidgetItem *item);
  void columnChanged(QTableWidgetItem *item);
  void runExport();
  void finishRun(bool ok);
  void updateButtons();
  bool exportFileExists() const;

  QString db_, owner_, table_;
  transfer::InsertExportTable info_;
  QTableWidget *settings_ = nullptr, *columns_ = nullptr;
  QHash<QString, QAction *> actions_;
  QLabel *status_ = nullptr;
  QProgressBar *bar_ = nullptr;
  std::unique_ptr<work::LongWork> work_;
  std::shared_ptr<std::atomic<bool>> stop_;
  transfer::InsertExportResult result_;
  bool running_ = false;
  bool filling_ = false;
  qint64 startMs_ = 0;
};
