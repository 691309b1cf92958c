#pragma once
// Attaches a database from its files: the primary data file and any further
// data and log files, then ten database options.

#include <QDialog>
#include <QList>
#include <QStringList>

#include "PropertyRow.h"

class CellEditor;
class QAction;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QToolBar;

class fAttach : public QDialog {
  Q_OBJECT
public:
  explicit fAttach(QWidget *parent = nullptr);

  // The primary data file on the server host and the proposed name.
  void Stuff(const QString &sInitFile, const QString &sName4DB);
  bool Done() const { return m_done; }

  // Adds a path (false and an error box when it is listed already).
  bool AddFileToList(const QString &path);
  void RemoveFile(int gridRow);
  void FillGrids();
  // Runs the attach and sets the options; returns the log shown.
  QString AttachDatabase();

  QStringList &Files() { return m_files; }
  QList<PropertyRow> &OptionRows() { return m_options; }
  QLineEdit *NameBox() const { return m_name; }
  QTableWidget *Grid(int i) const { return m_grid[i]; }
  CellEditor *Editor() const { return m_editor; }
  QAction *ToolButton(const char *key) const;
  // The most files a database is attached from.
  static constexpr int kMaxFiles = 16;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void defaults();
  void addFile();
  void updateButtons();
  void showLog(const QString &text);

  QStringList m_files;
  QList<PropertyRow> m_options;
  QString m_initFile;
  bool m_done = false;
  bool m_activated = false;
  QToolBar *m_bar = nullptr;
  QLabel *m_msg = nullptr;
  QTabWidget *m_tabs = nullptr;
  QLineEdit *m_name = nullptr;
  QTableWidget *m_grid[2] = {nullptr, nullptr};
  CellEditor *m_editor = nullptr;
};
