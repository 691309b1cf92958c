#pragma once
// The editable data grid of a table or query: the rows of one SELECT, shown
// while they still arrive (fetched on a worker into a row cache, the window
// live and closable meanwhile) and, when they come from one table with a
// key, edited in place: each changed row is written when the user leaves it
// (Enter on the row, another row, a toolbar command, closing), a new row is
// typed into the "*" row, Delete removes the selected rows. A row the server
// refuses keeps what was typed and shows the server's message. The statement
// can be edited and run again, requeried, exported; long text columns are
// edited in the text window while "Edit TEXT/NTEXT columns in separate
// window" is ticked.

#include "AdoConnection.h"
#include "cErrMgr.h"

#include <QDialog>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QStatusBar;
class QToolBar;

namespace work {
class LongWork;
}

namespace query {

class DataGridModel;

// The grid: an editor can be committed from outside, and long text cells can
// be taken to another editor before the grid opens its own.
class DataGridView : public QTableView {
  Q_OBJECT
public:
  using Redirect = std::function<bool(const QModelIndex &index)>;
  explicit DataGridView(QWidget *parent = nullptr);
  // Commits and closes the cell editor that is open; nothing when none is.
  void commitOpenEditor();
  bool isEditing() const { return state() == EditingState; }
  // Asked before a cell is edited by the user: true when it was edited elsewhere.
  void setRedirect(Redirect redirect) { redirect_ = std::move(redirect); }

protected:
  bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
  Redirect redirect_;
  QPointer<QWidget> editor_; // the cell editor last opened
  friend class DataGridDelegate;
};

class TableSet : public QDialog {
  Q_OBJECT
public:
  explicit TableSet(QWidget *parent = nullptr);
  ~TableSet() override;

  void SqlStatement(const QString &sSql) { sql_ = sSql; }
  QString SqlStatement() const { return sql_; }
  void DBName(const QString &sVal) { db_ = sVal; }
  void TableName(const QString &sVal) { table_ = sVal; }
  // Opens the statement into the grid: returns once its columns and first
  // rows are there (or it failed, the errors shown); the rest arrives while
  // the window is live.
  void Execute();
  bool ErrReturned() const { return errCode_ != 0; }

  // Writes every changed row; false when the server refused one.
  bool commitAll();
  // Rows still arriving.
  bool isFetching() const;
  bool isBusy() const { return busy_; }
  // Why the rows cannot be changed (empty when they can).
  QString readOnlyReason() const { return readOnly_; }

  DataGridView *DataGrid() const { return grid_; }
  DataGridModel *model() const { return model_; }
  QToolBar *tBar() const { return bar_; }
  QAction *tool(const QString &key) const;
  QCheckBox *chkTEXT() const { return chkText_; }
  QStatusBar *stBar() const { return status_; }
  QString statusText() const;

public slots:
  void reject() override;

protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  qint32 openData(const QString &statement);
  void stopFetch();
  bool commitRow(int row);
  void toolClicked(const QString &key);
  void editStatement();
  void refresh();
  void exportRows();
  void fitGrid();
  void goTo(bool last);
  bool editLongText(const QModelIndex &index);
  void deleteSelectedRows();
  void setStatus(const QString &text);
  void showReady();
  void setToolsEnabled(bool on);
  static QString oneLine(QString text);

  QString sql_, db_, table_;
  ADODB::ConnectionPtr conn_;
  std::unique_ptr<cErrMgr> errMgr_;
  qint32 errCode_ = 0;
  bool busy_ = false;
  bool opening_ = false;
  QString readOnly_;
  QStringList fetchErrors_;
  QPointer<work::LongWork> fetch_;

  QToolBar *bar_ = nullptr;
  QCheckBox *chkText_ = nullptr;
  DataGridView *grid_ = nullptr;
  DataGridModel *model_ = nullptr;
  QStatusBar *status_ = nullptr;
  QLabel *panel_ = nullptr;
  QLabel *readOnlyPanel_ = nullptr;
  QList<QAction *> tools_;
};

} // namespace query
