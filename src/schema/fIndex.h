#pragma once
// The index and key manager of one table: its check constraints, its
// relations (own foreign keys and those of other tables that reference it)
// and its indexes with their primary and unique keys. Existing items are
// shown and can be dropped; the two switches of a check or relation act on
// the server at once. New items are defined in the grids and created by one
// statement, run at once (Save) or first shown for editing (Modify SQL).

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "PropertyRow.h"

class CellEditor;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableWidget;

namespace tds {
class Sql;
}

namespace SQLDMO {
class Database;
class Key;
class Table;
} // namespace SQLDMO

namespace schema {

// Opens the manager for table `ownerDotName` ("owner.name" or the name alone,
// then owned by dbo) of `database`, modal over `owner`.
void OpenIndexWindow(QWidget *owner, const QString &database, const QString &ownerDotName);

} // namespace schema

class fIndex : public QDialog {
  Q_OBJECT
public:
  enum Tab { TabChecks = 1, TabRelations = 2, TabIndexes = 3 };
  // Own error numbers of the checks made before a statement runs.
  enum OwnError : qint32 {
    ErrColumns = -2147219503,
    ErrTables = -2147219502,
    ErrCheckText = -2147219501,
    ErrNotReferenced = -2147219500,
  };
  // A column slot of the item being shown or defined; an empty name is an empty slot.
  struct cColIDX {
    QString colName;
  };

  explicit fIndex(QWidget *parent = nullptr);
  ~fIndex() override;

  // sTb: "owner.name" or the name alone (owner dbo). Loads the Indexes/Keys tab.
  void DataNames(const QString &sDb, const QString &sTb);

  int CurrentTab() const;
  bool ReadOnly() const { return readOnly_; }
  bool Defining() const { return newItem_; }
  QString TableOwner() const { return owner_; }
  QString TableName() const { return table_; }

  // Controls, by their names.
  QTabBar *tStrip() const { return tStrip_; }
  QComboBox *cIndex() const { return cIndex_; }
  QLabel *lblNewI() const { return lblNewI_; }
  QLabel *lbl(int i) const { return lbl_[i]; }
  QComboBox *cboTB(int i) const { return cboTB_[i]; }
  QPlainTextEdit *tCheck() const { return tCheck_; }
  QTableWidget *Flex(int i) const { return flex_[i]; }
  QPushButton *cmd(int i) const { return cmd_[i]; }
  QLineEdit *tFlex() const;
  // The list over a property cell (filegroups) and the one over a column cell.
  QComboBox *cboProperty() const;
  QComboBox *cbo() const { return cboCol_; }

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  // Index property rows: the row and the type bit (or negative code) it stands for.
  struct IndexRow {
    PropertyRow row;
    RowEditType editType = RowEditType::InPlace;
    qint32 code = 0;
    bool locked = false;
  };
  struct TableEntry {
    QString owner, name;
    QString text() const;
  };

  void buildControls();
  void tabChanged(int index);
  void loadItem(QString name);
  void loadIndexItem(const QString &name);
  void loadCheckItem(const QString &name);
  void loadRelationItem(const QString &name, int mark);
  void fillIndexGrids(bool empty);
  void fillRelationGrids();
  void fillColumnGrid();
  void fillPropertyGrid();
  void applyFlagRules();
  void arrange();
  void fitColumns();
  void setButtonsForState();
  void commitEditors();

  // Column choice in Flex(0).
  void openColumnList();
  void commitColumnList();
  void hideColumnList();
  QStringList columnChoices(int column) const;

  void tableListClicked(int i);
  void fillTableLists();
  std::shared_ptr<SQLDMO::Table> fetchTable(const QString &owner, const QString &name) const;
  void refetchTable();
  std::shared_ptr<SQLDMO::Database> database() const;
  // Rows of the referencing keys query: (owner, table, key name).
  QList<QStringList> referencingKeys() const;

  // Buttons.
  void closeClicked();
  void saveClicked();
  void newClicked();
  void dropClicked();
  void modifyClicked();

  // Statements; false with an own error set in number/description.
  bool buildIndexStatement(tds::Sql &sql, qint32 &number, QString &description) const;
  bool buildCheckStatement(tds::Sql &sql, qint32 &number, QString &description) const;
  bool buildRelationStatements(tds::Sql &first, tds::Sql &second, qint32 &number, QString &description) const;
  bool buildStatement(tds::Sql &sql, qint32 &number, QString &description) const;
  bool runStatement(const tds::Sql &sql);
  void saveRelation();
  void afterCreate();
  bool itemExists(const QString &name);
  void selectNew(QString name, int mark);
  void showFailure(qint32 number, const QString &description, bool beep = true);
  void dropItem();
  // A switch of an existing check or relation, set on the server.
  bool setConstraintSwitch(int record, bool on);
  qint32 remakeConstraint(const tds::Sql &table, const QString &name, const tds::Sql &definition, bool disabled,
                          QString &description);
  bool relationOwnerTable(TableEntry &fk) const;

  // State.
  QString db_, owner_ = QStringLiteral("dbo"), table_;
  std::shared_ptr<SQLDMO::Table> tbl_;
  bool readOnly_ = false;
  QStringList columns_;
  QList<TableEntry> userTables_;
  bool newItem_ = false;
  QString newName_;
  QList<cColIDX> slots_;
  // Relations: 0 referenced side, 1 foreign-key side.
  TableEntry relTable_[2];
  QStringList relNames_[2];
  QList<cColIDX> relSlots_[2];
  std::vector<IndexRow> indexRows_;
  PropertyRow switchRows_[2];
  bool itemShown_ = false;
  bool filling_ = false;
  bool fillingLists_ = false;
  int colEditRow_ = -1, colEditColumn_ = -1;
  bool colCancelled_ = false;

  // Controls.
  QTabBar *tStrip_;
  QFrame *fra_;
  QLabel *lbl_[3];
  QComboBox *cIndex_;
  QLabel *lblNewI_;
  QComboBox *cboTB_[2];
  QPlainTextEdit *tCheck_;
  QTableWidget *flex_[2];
  QComboBox *cboCol_;
  QPushButton *cmd_[5];
  CellEditor *editor_;
};
