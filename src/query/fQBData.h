#pragma once
// The data designer: the visual designer's diagram, criteria grid and
// composed SQL text over the editable data grid of the statement it runs.
// Opened on a table or view with its SELECT * in the SQL pane alone; running
// the text (F5, Ctrl+E) fills the data pane, whose rows are changed in
// place as in the data grid window. Saves no view.

#include "QueryDesign.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QCheckBox;
class QPlainTextEdit;
class QSplitter;
class QToolBar;

namespace query {

class CriteriaGrid;
class DiagramPane;
class TableSet;
class TblView;

class fQBData : public QMainWindow {
  Q_OBJECT
public:
  explicit fQBData(QWidget *parent = nullptr);
  ~fQBData() override;

  // Opens the window on `objectName` (owner.name) of database `db`, a table
  // (300) or a view (any other kind).
  void DBStuff(const QString &db, const QString &objectName, int kind);
  // Runs the SQL pane's text into the data pane (false) or only checks it
  // (true); true without error.
  bool ExecuteSql(bool testOnly);
  // Opens the statement into the data pane; true when it opened.
  bool Execute(const QString &sql);

  QueryDesign &design() { return design_; }
  DiagramPane *diagram() const { return diagram_; }
  CriteriaGrid *grid() const { return grid_; }
  QPlainTextEdit *tSql() const { return tSql_; }
  TblView *picker() const { return picker_; }
  // The data pane: the grid of the last run (empty before one).
  TableSet *data() const { return data_; }
  QCheckBox *chkTEXT() const { return chkText_; }
  // Toolbar button by its position (1 close ... 18 export).
  QAction *button(int n) const;
  QWidget *buttonWidget(int n) const;
  // The object as opened: owner.name.
  QString objectShown() const { return object_; }
  // The statement of the last successful run (empty before one).
  QString statement() const { return statement_; }
  bool isBusy() const { return busy_; }
  int HelpContextID() const { return 1017; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void buildUi();
  void compose();
  void togglePane(int n);
  void sharePanes();
  void toggleGrouping();
  void togglePicker();
  void pickerChosen(int item, int list);
  void queryProperties();
  void sqlMenu(const QPoint &at);
  void saveQuery();
  void clearResult();
  // A fresh, empty data pane in place of the last one; false when rows the
  // server refused are kept because the user said so.
  bool newDataPane();
  // Writes what is typed in the data pane; false when the user keeps
  // refused rows instead of dropping them.
  bool settleRows(const QString &question);
  void commitEditors();
  void runClicked();
  bool runLong(const std::function<void()> &body, qint32 &number, QString &description);
  static QString oneLine(QString text);

  QueryDesign design_;
  QString db_;
  QString object_;
  int kind_ = 300;
  QString statement_;
  bool busy_ = false;

  QToolBar *tbar_ = nullptr;
  QList<QAction *> buttons_; // [n] = toolbar button n; separators included
  QCheckBox *chkText_ = nullptr;
  QSplitter *split_ = nullptr;
  DiagramPane *diagram_ = nullptr;
  CriteriaGrid *grid_ = nullptr;
  QPlainTextEdit *tSql_ = nullptr;
  QWidget *dataHolder_ = nullptr;
  QPointer<TableSet> data_;
  TblView *picker_ = nullptr;
};

// A new data designer over `parent`, modeless, on a table (300) or view.
fQBData *OpenDataDesigner(QWidget *parent, const QString &database, const QString &objectName, int kind);

} // namespace query
