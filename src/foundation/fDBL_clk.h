#pragma once
// The preferences dialog: the double-click command per object kind, other
// defaults of the settings file and the current server's folders, each on a
// tab with its property grid. Nothing is written before Save, except the
// corrections made while loading.

#include <QDialog>
#include <QVariant>

#include <vector>

#include "CellEditor.h"
#include "PropertyRow.h"

class QTabWidget;
class QTableWidget;
class QToolBar;
class QAction;
class QFrame;

struct PreferenceRow {
  PropertyRow Row;
  qint32 EditType = 0;     // RowEditType
  qint16 Kind = 0;         // object kind, option list, dialog, or -1 (inverted check)
  QVariant DefaultValue;
  qint32 SettingId = 0;    // AppSettingId (tabs 0, 1) or ServerSettingId (tab 2)
  bool Locked = false;
};

class fDBL_clk : public QDialog {
  Q_OBJECT
public:
  enum OptionList : int { DetachMode = 0, OpenAll = 1, AttachFolder = 2, KillSpid = 3, NotifyKillSpid = 4,
                          AutoReconnect = 5 };

  explicit fDBL_clk(QWidget *parent = nullptr);

  bool Changed() const { return m_changed; }

  void LoadPreferences();
  void FillGrid(int grid);
  void StartCellEdit(int code, int grid);
  void CommitCellEdit();
  QString CommandText(int number, int kind, PreferenceRow &row, bool loadMode);
  CellEditor::ListItems FillCommandList(int kind) const;
  QString OptionText(int number, int list, PreferenceRow &row, bool loadMode);
  CellEditor::ListItems FillOptionList(int list) const;
  void ChooseHelpFile(int row);
  void ChooseFont(int row);
  void BrowseLocalFolder(int dialog, int row);
  void BrowseServerFolder(int row);
  void SavePreferences();
  void ResetDefaults();
  void LayoutControls();

  // The rows of tab 0, 1 or 2.
  std::vector<PreferenceRow> &Rows(int tab) { return m_rows[tab]; }
  QTableWidget *Grid(int tab) const { return m_grid[tab]; }
  CellEditor *Editor() const { return m_editor; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  void buildControls();
  void loadServerTab();
  void loadDefaultsTab();
  void loadDoubleClickTab();
  bool validate(int grid, int record, QString &text);
  void dependencies(int grid, int record);
  void doubleClick(int grid, int record);
  bool displayLocked(int grid, int record) const;
  void setDirtyAndSave();
  void errorBox(int number, const QString &message);
  void selectTab(int index);
  void fitOnce(int grid);

  std::vector<PreferenceRow> m_rows[3];
  QTabWidget *m_tabs = nullptr;
  QFrame *m_frame[3] = {nullptr, nullptr, nullptr};
  QTableWidget *m_grid[3] = {nullptr, nullptr, nullptr};
  QToolBar *m_bar = nullptr;
  QAction *m_btnEnd = nullptr;
  QAction *m_btnRefresh = nullptr;
  QAction *m_btnFit = nullptr;
  QAction *m_btnDefault = nullptr;
  QAction *m_btnSave = nullptr;
  CellEditor *m_editor = nullptr;
  QString m_dataRoot;
  bool m_dataRootOk = false;
  bool m_changed = false;
  bool m_activated = false;
  bool m_fitted[3] = {false, false, false};
};
