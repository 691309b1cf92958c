#pragma once
// The user type editor: a new type (name, base type, size or precision and
// scale, nullability, owner, rule and default) is made in one transaction;
// an existing one is shown with only its rule and default open to change.
// "where used" lists the columns of the type (fUsed).

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

#include "PropertyRow.h"

class CellEditor;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class fUDT : public QDialog {
  Q_OBJECT
public:
  enum Row { RowName = 0, RowType, RowSize, RowScale, RowNulls, RowRule, RowDefault, RowOwner, RowCount };
  struct DataTypeRow {
    PropertyRow row;
    QVariant AuxValue;
    bool IsList = false;
    bool IsReadOnly = false;
    bool HasButton = false;
  };

  explicit fUDT(QWidget *parent = nullptr);
  ~fUDT() override;

  void DBName(const QString &db) { db_ = db; }
  // "owner.name" of an existing type, or empty for a new one.
  void loadUDT(const QString &sVal);

  bool IsNew() const { return isNew_; }
  QString TypeOwner() const { return owner_; }
  QString TypeName() const { return name_; }
  const DataTypeRow &RowAt(int r) const { return rows_[size_t(r)]; }

  QTableWidget *Flex() const { return flex_; }
  QLineEdit *tFlex() const;
  QComboBox *cbo() const;
  QPushButton *cmd(int i) const { return cmd_[i]; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void done(int r) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  struct SystemTypeEntry {
    QString Name;
    bool NoLength = false;
    bool IsNumeric = false;
    bool AllowNulls = true;
    int MaximumChar = 0, MaximumLength = 0;
  };
  void resetRows();
  void fillGrid();
  const SystemTypeEntry *baseType() const;
  void typeChosen();
  void chooseOwner();
  void save();
  void saveNew();
  void saveExisting();
  void showWhereUsed();
  void updateSave();
  void announce();
  QString bracketless(const QString &ownerDotName) const;

  QString db_, owner_, name_;
  bool isNew_ = true;
  bool changed_ = false;
  bool filling_ = false;
  bool announced_ = false;
  QString loadedRule_ = QStringLiteral("."), loadedDefault_ = QStringLiteral(".");
  std::vector<DataTypeRow> rows_;
  QList<SystemTypeEntry> types_;
  QStringList rules_, defaults_;

  QTableWidget *flex_;
  CellEditor *editor_;
  QPushButton *cmd_[3];
};
