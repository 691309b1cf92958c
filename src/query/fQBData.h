#pragma once
// The data designer: the visual designer's diagram, criteria grid and
// composed SQL text over the editable data grid of the statement it runs.
// Opened on a table or view with its SELECT * in the SQL pane alone; running
// the text (F5, Ctrl+E) fills the data pane, whose rows are changed in
// place as in the data grid window. Saves no view.

#include "DesignerWindow.h"

#include <QPointer>

class QCheckBox;

namespace query {

class TableSet;

// Its toolbar buttons run from 1 (close) to 18 (export).
class fQBData : public DesignerWindow {
  Q_OBJECT
public:
  explicit fQBData(QWidget *parent = nullptr);
  ~fQBData() override;

  // Opens the window on `objectName` (owner.name) of database `db`, a table
  // (300) or a view (any other kind).
  void DBStuff(const QString &db, const QString &objectName, int kind);
  // Runs the SQL pane's text into the data pane (false) or only checks it
  // (true); true without error.
  bool ExecuteSql(bool testOnly) override;
  // Opens the statement into the data pane; true when it opened.
  bool Execute(const QString &sql);

  // The data pane: the grid of the last run (empty before one).
  TableSet *data() const { return data_; }
  QCheckBox *chkTEXT() const { return chkText_; }
  // The object as opened: owner.name.
  QString objectShown() const { return object_; }
  // The statement of the last successful run (empty before one).
  QString statement() const { return statement_; }
  bool isBusy() const { return busy_; }
  int HelpContextID() const { return 1017; }

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void togglePane(int n) override;
  bool beforeCommand() override;
  void clearResult() override;
  QString fileStem() const override { return object_; }
  bool mayClose() override;

private:
  void buildUi();
  void sharePanes();
  // A fresh, empty data pane in place of the last one; false when rows the
  // server refused are kept because the user said so.
  bool newDataPane();
  // Writes what is typed in the data pane; false when the user keeps
  // refused rows instead of dropping them.
  bool settleRows(const QString &question);
  void commitEditors();
  static QString oneLine(QString text);

  QString object_;
  int kind_ = 300;
  QString statement_;

  QCheckBox *chkText_ = nullptr;
  QWidget *dataHolder_ = nullptr;
  QPointer<TableSet> data_;
};

// A new data designer over `parent`, modeless, on a table (300) or view.
fQBData *OpenDataDesigner(QWidget *parent, const QString &database, const QString &objectName, int kind);

} // namespace query
