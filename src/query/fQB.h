#pragma once
// The view designer: a diagram of tables and views with their joins, the
// criteria grid, the SELECT text composed from them (editable) and a result
// pane with the first rows. Saves the view as CREATE VIEW with the SQL
// pane's text. A saved view opens again with its diagram and grid when its
// text is one the designer writes; any other opens as SQL alone and is
// never rewritten unless its text is changed.

#include "QueryDesign.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTableWidget;
class QToolBar;
class QToolButton;
class QLabel;

namespace SQLDMO {
class QueryResults;
}

namespace query {

class CriteriaGrid;
class DiagramPane;
class TblView;

class fQB : public QMainWindow {
  Q_OBJECT
public:
  explicit fQB(QWidget *parent = nullptr);
  ~fQB() override;

  // A new view `view` of database `db`.
  void DBStuff(const QString &db, const QString &view);
  // An existing view, owner.name: its design when the designer can read its
  // text, else its text alone. False when the view cannot be read.
  bool OpenView(const QString &db, const QString &ownerDotName);
  // Runs the SQL pane's text (false) or only checks it (true); true without error.
  bool ExecuteSql(bool testOnly);
  void SaveView();
  // Writes the SQL pane's text to a file chosen by the user.
  void SaveQuery();

  QueryDesign &design() { return design_; }
  DiagramPane *diagram() const { return diagram_; }
  CriteriaGrid *grid() const { return grid_; }
  QPlainTextEdit *tSql() const { return tSql_; }
  QTableWidget *result() const { return result_; }
  TblView *picker() const { return picker_; }
  QLabel *notice() const { return notice_; }
  QLineEdit *tOwner() const { return tOwner_; }
  // Toolbar button by its position (1 close ... 18 fit grid).
  QAction *button(int n) const;
  QWidget *buttonWidget(int n) const;
  bool sqlOnly() const { return sqlOnly_; }
  bool saved() const { return saved_; }
  QString owner() const { return owner_; }
  QString viewName() const { return viewName_; }
  // The text a file of the SQL pane goes to: the file name's extension made
  // ".Sql", the folders kept as they are.
  static QString SqlFilePath(const QString &chosen);

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void buildUi();
  void compose();
  void togglePane(int n);
  void toggleGrouping();
  void togglePicker();
  void pickerChosen(int item, int list);
  void viewProperties();
  void chooseOwner();
  void fillResult(const std::shared_ptr<SQLDMO::QueryResults> &results);
  void showOwner();
  void setCaption();
  void sqlMenu(const QPoint &at);
  bool runLong(const std::function<void()> &body, qint32 &number, QString &description);
  void showError(qint32 number, const QString &description);

  QueryDesign design_;
  QString db_;
  QString viewName_;
  QString owner_;
  bool saved_ = false;
  bool existing_ = false;      // the view is on the server: saving alters it
  bool sqlOnly_ = false;
  bool loadedEncrypted_ = false;
  QString savedText_;          // the SQL pane's text last saved or loaded
  bool busy_ = false;

  QToolBar *tbar_ = nullptr;
  QList<QAction *> buttons_;   // [n] = toolbar button n; separators included
  QLineEdit *tOwner_ = nullptr;
  QToolButton *cmdOwner_ = nullptr;
  QSplitter *split_ = nullptr;
  DiagramPane *diagram_ = nullptr;
  CriteriaGrid *grid_ = nullptr;
  QPlainTextEdit *tSql_ = nullptr;
  QTableWidget *result_ = nullptr;
  TblView *picker_ = nullptr;
  QLabel *notice_ = nullptr;
  QWidget *diagramPage_ = nullptr;
};

// The view designer over `parent`, modeless: a new view, or an existing one
// (owner.name; false when it cannot be read).
void OpenViewDesigner(QWidget *parent, const QString &database, const QString &view);
bool OpenViewInDesigner(QWidget *parent, const QString &database, const QString &ownerDotName);

} // namespace query
