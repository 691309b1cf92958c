#pragma once
// The text window: logs and reports, generated scripts, small editors handed
// back to their caller, and the SQL editors of procedures, views and the
// triggers of a table (ObjectSqlEditors.cpp), with the object browser docked
// at its left.
//
// A caller creates it, sets the caption, the text (SetText), Action and what
// the mode needs, shows it (exec() for the modal modes; show() with
// Qt::WA_DeleteOnClose for the modeless object editors) and, in the
// confirming modes, reads Confirm, SetNull and Text() before deleting it.

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class ObjBr;
class cPUpMenu;

namespace SQLDMO {
class SQLServer;
class Table;
} // namespace SQLDMO

// The editor of the window: plain text that remembers the line ends it was
// given, so that an object's text goes back to the server as it came.
class ResultEditor : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit ResultEditor(QWidget *parent = nullptr);
  // Replaces the text; CR LF in it makes Text() give CR LF line ends.
  void SetText(const QString &text);
  // The whole text, every character kept (no-break spaces included).
  QString Text() const;
  QString LineEnd() const { return lineEnd_; }

signals:
  // A file dropped on the editor (the first one).
  void fileDropped(const QString &path);

protected:
  // A read-only text takes nothing: no paste, no drop, whatever the way.
  bool canInsertFromMimeData(const QMimeData *source) const override;
  void insertFromMimeData(const QMimeData *source) override;
  void dropEvent(QDropEvent *event) override;

private:
  QString lineEnd_ = QStringLiteral("\n");
};

class fResult : public QDialog {
  Q_OBJECT
public:
  // The values of Action.
  enum Mode : qint32 {
    TextView = 0,
    TextConfirm = 1,
    TextEdit = 2,
    BackupScript = 400,
    RestoreScript = 401,
    ProcedureEditor = 600,
    TriggerEditor = 700,
    ViewEditor = 800,
    IndexScriptEditor = 1550,
    QueryTextEditor = 1700,
    FormatFileView = 1910,
    TextColumnEditor = 1915,
    ScriptView = 1920,
  };
  // The explorer folders a closing editor asks to be refreshed.
  enum RefreshFolder : qint32 { RefreshStoredProcedures = 1, RefreshViews = 2 };

  explicit fResult(QWidget *parent = nullptr);
  ~fResult() override;

  bool SetNull() const { return setNull_; }
  bool Confirm() const { return confirm_; }
  void WWrapVisible(bool bVal);
  // Stores the mode and configures the window for it.
  void Action(qint32 i);
  qint32 Action() const { return action_; }
  // While the mode is 600, 700 or 800 every change of the text sets it.
  void SetDirty(bool bVal);
  bool Dirty() const { return dirty_; }
  void setHelpContextID(int topic) { helpTopic_ = topic; }
  int HelpContextID() const { return helpTopic_; }

  // The text shown (tRes), with the line ends it was given.
  void SetText(const QString &text);
  QString Text() const;

  // The object edited (ObjectSqlEditors.cpp). Stuff_SP and Stuff_View open
  // an editor of a new procedure or view (its creation template), the others
  // an existing object.
  void Stuff_SP(const QString &sDb, const QString &sSP);
  void Stuff_View(const QString &sDb, const QString &sView);
  void Stuff_ObjName(const QString &sDb, const QString &sObjName);
  // Set Action 700 first: fills the trigger list and shows the first trigger.
  void Stuff_Trigger(const QString &sDb, const QString &sTb);
  QString DatabaseName() const { return dbName_; }
  QString ObjectOwner() const { return owner_; }
  QString ObjectName() const { return name_; }

  // Attaches the object browser: the server, whether it shows, and whether
  // its tree is filled at once even while hidden.
  void ShowObjectBrowser(const std::shared_ptr<SQLDMO::SQLServer> &oSqlServer, bool bVisible, bool bPreload);

  // Splitter between browser and editor: X twips from the left, kept 1800
  // twips from either side; X gets the position used.
  void SizeControls(float &X);

  // The editor's context menu: its items for the current state, and the
  // command of one item.
  void BuildEditorMenu(cPUpMenu &menu) const;
  void EditorMenuCommand(qint32 id);

  // Controls, by their names.
  ResultEditor *tRes() const { return tRes_; }
  QCheckBox *chkWWrap() const { return chkWWrap_; }
  QCheckBox *chkOBR() const { return chkOBR_; }
  QComboBox *cbo() const { return cbo_; }
  QLabel *lblNewI() const { return lblNewI_; }
  QPushButton *cmd(int index) const { return cmd_[index]; }
  ObjBr *objectBrowser() const { return objBr_; }
  QSplitter *splitter() const { return splitter_; }

  // How a closing object editor tells the explorer which folder to refresh:
  // by default the host's objectsChanged. Tests put their own.
  using RefreshHook = std::function<void(qint32 folder, const QString &dbName)>;
  static void SetRefreshHook(RefreshHook hook);

public slots:
  void reject() override;

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildControls();
  void setHeaderVisible(bool on);
  void setButtons(bool c1, bool c2, bool c3);
  void cmdClicked(int index);
  bool editorKey(QKeyEvent *event);
  static bool keyRunsQuery(const QKeyEvent *event);
  void showEditorMenu(const QPoint &global);
  void wordWrapClicked();
  void obrClicked();
  void hideBrowser();
  void layoutBrowser();
  void fileDropped(const QString &path);
  void saveAs();
  void loadFromFile();
  void saveScript();
  bool writeText(const QString &path, QString &description) const;
  void failure(qint32 number, const QString &description, int icon) const;
  std::shared_ptr<SQLDMO::SQLServer> server() const;

  // ObjectSqlEditors.cpp
  // Saving gives true when the text reached the server.
  bool saveObject();
  void loadTrigger();
  void newTrigger();
  bool saveTrigger();
  void dropTrigger();
  // An object editor with changes asks to save them, drop them or go on
  // editing; true when the text may go.
  bool mayDropChanges();
  std::shared_ptr<SQLDMO::Table> triggerTable() const;
  // Runs a save step on a worker while the window stays live; a failure is
  // shown (while the window shows) and gives false.
  bool runLong(const std::function<void()> &body);
  void refreshSaveButton();

  ResultEditor *tRes_ = nullptr;
  QLabel *lbl_ = nullptr;
  QComboBox *cbo_ = nullptr;
  QLabel *lblNewI_ = nullptr;
  QCheckBox *chkWWrap_ = nullptr;
  QCheckBox *chkOBR_ = nullptr;
  QPushButton *cmd_[4] = {};
  ObjBr *objBr_ = nullptr;
  QSplitter *splitter_ = nullptr;

  qint32 action_ = 0;
  bool confirm_ = false;
  bool setNull_ = false;
  bool dirty_ = false;
  int helpTopic_ = 0;
  QString dbName_, owner_, name_;
  // The editor was opened on a creation template (Stuff_SP, Stuff_View).
  bool newObject_ = false;
  std::shared_ptr<SQLDMO::SQLServer> server_;
  float browserWidth_ = 3000;
  // Long work (a save) runs; a close waits for it to end.
  bool busy_ = false;
  bool closeAfterWork_ = false;
  bool activated_ = false;
  // The trigger list's entry whose text the editor holds.
  int triggerShown_ = -1;
};
