#pragma once
// The SQL script window of one database: which objects are scripted, with
// which statements and parts, into one file, one file per object or the
// preview box. The run itself is in fScriptRun.

#include "ExplorerSeams.h"
#include "PropertyRow.h"
#include "fScriptRun.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTabBar;
class QTableWidget;

namespace work {
class LongWork;
}

class fScript : public QDialog, public host::ScriptWindow {
  Q_OBJECT
public:
  // Buttons, as numbered on the window.
  enum Cmd { CmdClose = 0, CmdOk, CmdPreview, CmdAdd, CmdRemove, CmdFilterAdd, CmdFilterRemove };
  // Option buttons: file formats 0 to 2, files 3 and 4.
  enum Opt { OptOem = 0, OptAnsi, OptUnicode, OptOneFile, OptPerObject };
  // Rows of the three check grids.
  enum CategoryRow { CatAll = 0 };
  enum FormatRow { FmtCreateDb = 0, FmtDrops, FmtDependencies, FmtHeaders, FmtUse };
  enum OptionRow { OptUsers = 0, OptLogins, OptPermissions, OptIndexes, OptFullText, OptTriggers, OptKeys };

  explicit fScript(QWidget *parent = nullptr);
  ~fScript() override;

  // host::ScriptWindow
  void SetCaption(const QString &caption) override { setWindowTitle(caption); }
  void TypeOfScript(qint32 kind) override { typeOfScript_ = kind; }
  void ScriptThis(const Object *object) override;
  void DB2Script(const QString &database) override { db_ = database; }
  void Init(bool tables, bool views, bool procedures, bool defaults, bool rules, bool datatypes,
            bool justLoaded) override;
  bool ErrOccured() override;
  qint32 ErrCode() const override { return errCode_; }
  QString ErrMsg() const override { return errMsg_; }
  void Show() override { exec(); }

  bool Busy() const { return busy_; }
  // The outcome of the last run (files written, catalog queries).
  const transfer::ScriptOutcome &LastOutcome() const { return outcome_; }

  // Controls, by their names.
  QTabBar *tStrip() const;
  QTableWidget *Flex(int i) const { return flex_[i]; }
  QPushButton *cmd(int i) const { return cmd_[i]; }
  QPushButton *cmdStop() const { return stop_; }
  QRadioButton *opt(int i) const { return opt_[i]; }
  QPlainTextEdit *rtf() const { return rtf_; }
  QLabel *lblScript() const { return lblScript_; }
  QProgressBar *pBar() const { return pBar_; }

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  using Obj = transfer::ScriptObject;
  void buildControls();
  void fillRows(int grid);
  void fillList(int grid);
  void syncCategoryChecks();
  void updateButtons();
  void moveObject(int from);
  void applyFilter(bool add);
  void toggleCheckCell(int grid);
  void setBusy(bool on);
  void runScript(bool preview);
  QList<PropertyRow> &rowsOf(int grid);
  QList<Obj> &listOf(int grid) { return grid == 1 ? available_ : toScript_; }
  bool chosen(const QList<Obj> &list, const Obj &o) const;

  qint32 typeOfScript_ = 0;
  QString db_;
  qint32 errCode_ = 0;
  QString errMsg_;
  QList<Obj> available_, toScript_;
  QList<PropertyRow> categoryRows_, formattingRows_, optionRows_;
  bool busy_ = false;
  work::LongWork *work_ = nullptr;
  transfer::ScriptOutcome outcome_;

  QTabWidget *tabs_ = nullptr;
  QTableWidget *flex_[5] = {};
  QPushButton *cmd_[7] = {};
  QPushButton *stop_ = nullptr;
  QRadioButton *opt_[5] = {};
  QPlainTextEdit *rtf_ = nullptr;
  QLabel *lblScript_ = nullptr;
  QProgressBar *pBar_ = nullptr;
};

namespace transfer {
// The pattern test of the object filter: ? * # [list] [!list], upper-cased.
bool ScriptNameLike(const QString &name, const QString &pattern);
} // namespace transfer
