#pragma once
// The table designer: the columns of one table (or of a new one) in an
// editable grid, saved as a CREATE TABLE, an ALTER batch or a rebuild that
// keeps the data. Modeless; every open makes a window of its own.
//
//   auto *w = new fTBDes(parent);
//   w->SetDBName(db);
//   w->SetStuff(owner + "." + name);   // or SetNewTbl(true)
//   w->LoadTbl(true);
//   w->show();
//
// fTBDes.cpp holds the window, its loading and the toolbar; fTBDesGrid.cpp
// the editing of the grid; fTBDesSave.cpp the saving.

#include "TableDesign.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace work {
class LongWork;
}

class fTBDes : public QWidget {
  Q_OBJECT
public:
  // The grid's columns.
  enum Column {
    ColMarker = 0, ColPkey, ColName, ColType, ColSize, ColNull, ColDefault, ColPrecision, ColScale,
    ColGuid, ColIdentity, ColSeed, ColIncrement, ColComputed, ColCount
  };
  // The most columns a table may have.
  static constexpr int kMaxColumns = 1024;

  explicit fTBDes(QWidget *parent = nullptr);
  ~fTBDes() override;

  void SetDBName(const QString &name) { dbName_ = name; }
  QString DBName() const { return dbName_; }
  // "owner.name" or the name alone; brackets are removed.
  void SetStuff(const QString &ownerDotName);
  void SetNewTbl(bool on) { newTbl_ = on; }
  bool NewTbl() const { return newTbl_; }
  // Loads the table or, for a new one, asks its name. The first time also
  // sizes and centres the window; later calls read the saved table again.
  void LoadTbl(bool firstTime = true);

  QString Owner() const { return owner_; }
  QString TableName() const { return name_; }
  bool Dirty() const { return dirty_; }
  bool Editable() const { return editable_; }
  bool Cancelled() const { return cancelled_; }
  bool Saving() const { return work_ != nullptr; }
  bool AlterToggle() const { return alter_; }
  const schema::TableDesign &Design() const { return design_; }

  // Controls, by their names.
  QTableWidget *Flex() const { return flex_; }
  QLineEdit *tFlex() const { return tFlex_; }
  QComboBox *cbo() const { return cbo_; }
  QComboBox *cboDef() const { return cboDef_; }
  QToolBar *tBar() const { return tBar_; }
  QAction *Button(const QString &key) const;
  QLabel *tOwner() const { return tOwner_; }
  QToolButton *cmdOwner() const { return cmdOwner_; }
  QProgressBar *SaveProgress() const { return progress_; }
  QPushButton *cmdStop() const { return stop_; }

  // Saves the design (the Save button). A save runs on a worker: the
  // window stays live and its Stop button cancels it.
  void Save();
  // The pending edit of an in-place editor is written into its row.
  void CommitPending();

signals:
  // A save ended: ok when the table on the server is the one designed.
  void saveEnded(bool ok);

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  // fTBDes.cpp
  void buildControls();
  void layoutControls();
  void toolbarCommand(const QString &key);
  bool confirmLoseChanges();
  void openBy(int kind, int command);
  void chooseOwner();
  void showOwner();
  void setButtons();
  void firstActivation();
  QString computedReport() const;
  bool readDesign(bool firstTime);
  void askNewTable();
  // The database's user types for the type list, when the design has none.
  void readUserTypes();

  // fTBDesGrid.cpp
  void fillGrid();
  void writeRow(int r);
  void setCheck(int r, int column, bool on);
  void makeNewColumnRow(int r, int insertAt);
  bool addRow(const QString &name, int insertAt);
  int columnRows() const { return int(design_.rows.size()); }
  void startEdit(int code);
  void toggleCheck(int r, int column, int code);
  void openText(int r, int column, int maxLength, bool integer, int code);
  void openList(QComboBox *box, const QStringList &items, const QList<int> &data, int r, int column, int code);
  void placeOver(QWidget *editor, int r, int column);
  void typeInto(QWidget *editor, int code);
  void commitText();
  void commitCbo();
  void commitCboDef();
  void markModified(schema::cRow &row);
  void setDirty();
  void rowChange(int row, int column);
  void moveMarker(int from, int to);
  // Makes the cell current; the row change runs even when it already was.
  void selectCell(int row, int column);
  void columnError(const QString &name, qint32 number, const QString &description);
  void appendColumnRow();
  void dropRow();
  void popupMenu(const QPoint &global);
  void insertField();
  void editComputedText();
  bool otherRowHas(int r, bool guid) const;
  bool gridKey(QKeyEvent *ke);
  bool textKey(QKeyEvent *ke);
  bool listKey(QComboBox *box, QKeyEvent *ke);
  QStringList typeItems(QList<int> &data) const;
  QStringList defaultItems(const QString &current) const;
  QString typeText(const schema::cRow &row) const;
  QString identityText(const schema::cRow &row) const;
  QString defaultText(const schema::cRow &row) const;

  // fTBDesSave.cpp
  void runSave();
  void saveFinished(bool ok, qint32 number, const QString &description, const QString &log, bool cancelled);
  void showSaveError(const QString &log);
  void showScript();
  bool confirmComputed();
  bool closeCheck();

  // The controls.
  QToolBar *tBar_ = nullptr;
  QLabel *tOwner_ = nullptr;
  QToolButton *cmdOwner_ = nullptr;
  QTableWidget *flex_ = nullptr;
  QLineEdit *tFlex_ = nullptr;
  QComboBox *cbo_ = nullptr;
  QComboBox *cboDef_ = nullptr;
  QWidget *saveStrip_ = nullptr;
  QProgressBar *progress_ = nullptr;
  QPushButton *stop_ = nullptr;

  // The table.
  QString dbName_, owner_, name_, fileGroup_;
  bool newTbl_ = false;
  schema::TableDesign design_;

  // Flags.
  bool dirty_ = false;
  bool editable_ = true;
  bool cancelled_ = false;
  bool alter_ = false;
  bool filling_ = false;
  bool skip_ = true;
  bool inRowChange_ = false;
  bool activated_ = false;
  // A close waits for the save the close check started.
  bool closeAfterSave_ = false;

  // The editing state: the marked row, the edited column and what edits it.
  int curRow_ = -1;
  int editRow_ = -1;
  int editCol_ = -1;
  bool integerEdit_ = false;
  bool nameCell_ = false;

  // The running save.
  work::LongWork *work_ = nullptr;
};
