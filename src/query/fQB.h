#pragma once
// The view designer: a diagram of tables and views with their joins, the
// criteria grid, the SELECT text composed from them (editable) and a result
// pane with the first rows. Saves the view as CREATE VIEW with the SQL
// pane's text. A saved view opens again with its diagram and grid when its
// text is one the designer writes; any other opens as SQL alone and is
// never rewritten unless its text is changed.

#include "DesignerWindow.h"

#include <memory>

class QLineEdit;
class QTableWidget;
class QToolButton;
class QLabel;

namespace SQLDMO {
class QueryResults;
}

namespace query {

// Its toolbar buttons run from 1 (close) to 18 (fit the grid).
class fQB : public DesignerWindow {
  Q_OBJECT
public:
  explicit fQB(QWidget *parent = nullptr);
  ~fQB() override;

  // A new view `view` of database `db`.
  void DBStuff(const QString &db, const QString &view);
  // An existing view, owner.name: its design when the designer can read its
  // text, else its text alone. False when the view cannot be read.
  bool OpenView(const QString &db, const QString &ownerDotName);
  bool ExecuteSql(bool testOnly) override;
  void SaveView();
  // Writes the SQL pane's text to a file chosen by the user.
  void SaveQuery() { saveSqlText(); }

  QTableWidget *result() const { return result_; }
  QLabel *notice() const { return notice_; }
  QLineEdit *tOwner() const { return tOwner_; }
  bool sqlOnly() const { return sqlOnly_; }
  bool saved() const { return saved_; }
  QString owner() const { return owner_; }
  QString viewName() const { return viewName_; }

protected:
  bool mayClose() override;
  void clearResult() override;
  QString fileStem() const override { return viewName_; }

private:
  void buildUi();
  void chooseOwner();
  void fillResult(const std::shared_ptr<SQLDMO::QueryResults> &results);
  void showOwner();
  void setCaption();

  QString viewName_;
  QString owner_;
  bool saved_ = false;
  bool existing_ = false;      // the view is on the server: saving alters it
  bool loadedEncrypted_ = false;
  QString savedText_;          // the SQL pane's text last saved or loaded

  QLineEdit *tOwner_ = nullptr;
  QToolButton *cmdOwner_ = nullptr;
  QTableWidget *result_ = nullptr;
  QLabel *notice_ = nullptr;
};

// The view designer over `parent`, modeless: a new view, or an existing one
// (owner.name; false when it cannot be read).
void OpenViewDesigner(QWidget *parent, const QString &database, const QString &view);
bool OpenViewInDesigner(QWidget *parent, const QString &database, const QString &ownerDotName);

} // namespace query
