#pragma once
// The connected server's properties on six tabs: general facts, security and
// audit modes, connections and user options, server settings, client
// components and memory; Apply writes what changed and reconfigures.

#include <QDialog>
#include <QList>
#include <QVariant>

#include "CellEditor.h"
#include "PropertyRow.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;
class QTableWidget;
class QToolBar;

struct ServerPropertyRow {
  PropertyRow Row;
  qint32 EditType = 0; // RowEditType
  qint16 ReadOnly = 0;
  QVariant LoadedValue;
  qint32 BoundsCheck = 0; // 1 at least MinValue, 2 at most MaxValue
  QVariant MaxValue;
  QVariant MinValue;
  QString OptionName;
};

class fAdvance : public QDialog {
  Q_OBJECT
public:
  enum Tab : int { General = 0, Security = 1, Connections = 2, ServerSettings = 3, Client = 4, Memory = 5 };

  explicit fAdvance(QWidget *parent = nullptr);

  void LoadTab(int tab);
  void FillGrid(int tab);
  // Writes what changed; false after an error (shown) or with nothing to do.
  bool Apply();
  void RefreshTab(int tab);
  void ShowParameters();

  // The test connection's text: every value quoted for the connection string.
  static QString TestConnectionText(const QString &database, const QString &login, const QString &password,
                                    bool trusted);
  // The user-options value of the Connections rows 1 to 12 that are on.
  qint32 UserOptionsValue() const;

  QList<ServerPropertyRow> &Rows(int tab) { return m_rows[tab]; }
  QTableWidget *Grid(int tab) const { return m_grid[tab]; }
  CellEditor *Editor() const { return m_editor; }
  QTabWidget *Tabs() const { return m_tabs; }
  QSlider *Slider(int i) const { return m_slid[i]; }
  QCheckBox *MemCheck(int i) const { return m_chkMem[i]; }
  QLineEdit *QueryMemoryBox() const { return m_txtMemQB; }
  QAction *ToolButton(const char *key) const;

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void fitColumns(int tab);
  void buildControls();
  void memoryToControls();
  void controlsToMemory();
  void enableSliders();
  bool validate(int grid, int record, QString &text);
  void dependencies(int grid, int record);
  QString listText(int list, int id) const;
  CellEditor::ListItems listItems(int grid, int record) const;
  void testConnection();

  QList<ServerPropertyRow> m_rows[6];
  qint32 m_loadedUserOptions = 0;
  qint32 m_physicalMemory = 0;
  QList<QPair<QString, int>> m_lists[3]; // security modes, audit levels, languages
  bool m_activated = false;
  bool m_loadingMemory = false;

  QToolBar *m_bar = nullptr;
  QTabWidget *m_tabs = nullptr;
  QTableWidget *m_grid[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  CellEditor *m_editor = nullptr;
  QCheckBox *m_chkMem[2] = {nullptr, nullptr};
  QSlider *m_slid[3] = {nullptr, nullptr, nullptr};
  QLineEdit *m_txtMemQB = nullptr;
  QLabel *m_lblMem[13] = {};
};
