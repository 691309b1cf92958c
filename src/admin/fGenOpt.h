#pragma once
// The properties dialog. Its database mode shows a database's filegroups,
// files, log and properties (or its state) and switches its options; its user
// mode creates a database user or changes its roles; the table, procedure,
// trigger and view modes show facts only; its query-options mode edits the
// query window's fonts, batch terminator and default result mode.

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>

#include "PropertyRow.h"

class CellEditor;
namespace SQLDMO {
class Column;
}
class QPushButton;
class QTableWidget;

class fGenOpt : public QDialog {
  Q_OBJECT
public:
  enum PropertiesMode : qint32 {
    Database = 100,
    DatabaseUser = 200,
    Table = 300,
    StoredProcedure = 600,
    Triggers = 705,
    View = 800,
    QueryOptions = 1300
  };

  explicit fGenOpt(QWidget *parent = nullptr);

  // Set the caption first, then DBName, then the mode: setting it loads.
  void SetDBName(const QString &name) { m_dbName = name; }
  void SetStuff(const QString &stuff) { m_stuff = stuff; }
  // The user a user-mode window names (a new user's name once saved).
  QString Stuff() const { return m_stuff; }
  void SetAction(qint32 mode);

  // Writes the changed options (Offline last); false on an error, shown.
  bool SaveDatabaseOptions();
  // Creates the user or changes its roles; false when nothing was saved
  // (insufficient data, shown; or a server error, shown, and the rows read again).
  bool SaveUser();
  // Writes the query window's settings.
  bool SaveQueryOptions();
  // The font dialog of a font row of the query options.
  void ChooseFont(int row);

  QList<PropertyRow> &OptionRows() { return m_rows; }
  // 0 header, 1 the editable rows, 2 the lists of columns, parameters or triggers.
  QTableWidget *Grid(int i) const { return m_grid[i]; }
  qint32 Mode() const { return m_mode; }
  CellEditor *Editor() const { return m_editor; }
  QPushButton *Button(int i) const { return m_cmd[i]; }

  // The options in row order, as the database's DBOption names them.
  static const QStringList &OptionNames();

protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void fitColumns();
  void loadDatabase();
  void loadQueryOptions();
  // fGenOptObjects.cpp
  void loadUser();
  void loadTable();
  void loadProcedure();
  void loadTriggers();
  void loadView();
  void showFactsOnly(bool header);
  void readFacts(const std::function<void()> &read);
  void fillColumns(const QList<std::shared_ptr<SQLDMO::Column>> &columns, bool table);
  bool userRowLocked(int record) const;
  bool offlineRowOn() const;

  QString m_dbName;
  QString m_stuff;
  qint32 m_mode = 0;
  QString m_callerCaption;
  QList<PropertyRow> m_rows;
  QTableWidget *m_grid[3] = {nullptr, nullptr, nullptr};
  int m_publicRoleRow = -1;
  QPushButton *m_cmd[2] = {nullptr, nullptr};
  CellEditor *m_editor = nullptr;
};
