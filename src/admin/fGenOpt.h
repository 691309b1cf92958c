#pragma once
// The properties dialog. Its database mode shows a database's filegroups,
// files, log and properties (or its state) and switches its options; its
// query-options mode edits the query window's fonts, batch terminator and
// default result mode.

#include <QDialog>
#include <QList>

#include "PropertyRow.h"

class CellEditor;
class QPushButton;
class QTableWidget;

class fGenOpt : public QDialog {
  Q_OBJECT
public:
  enum PropertiesMode : qint32 { Database = 100, QueryOptions = 1300 };

  explicit fGenOpt(QWidget *parent = nullptr);

  // Set the caption first, then DBName, then the mode: setting it loads.
  void SetDBName(const QString &name) { m_dbName = name; }
  void SetStuff(const QString &stuff) { m_stuff = stuff; }
  void SetAction(qint32 mode);

  // Writes the changed options (Offline last); false on an error, shown.
  bool SaveDatabaseOptions();
  // Writes the query window's settings.
  bool SaveQueryOptions();
  // The font dialog of a font row of the query options.
  void ChooseFont(int row);

  QList<PropertyRow> &OptionRows() { return m_rows; }
  QTableWidget *Grid(int i) const { return m_grid[i]; }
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
  bool offlineRowOn() const;

  QString m_dbName;
  QString m_stuff;
  qint32 m_mode = 0;
  QString m_callerCaption;
  QList<PropertyRow> m_rows;
  QTableWidget *m_grid[2] = {nullptr, nullptr};
  QPushButton *m_cmd[2] = {nullptr, nullptr};
  CellEditor *m_editor = nullptr;
};
