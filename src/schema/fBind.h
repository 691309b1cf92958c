#pragma once
// Binds one rule or default to user types (with or without the columns that
// already use them) or to the columns of one table, and unbinds it. Each
// changed item is sent on its own; the first error stops the save and leaves
// the rest pending, so Save can be pressed again.

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

class fBind : public QDialog {
  Q_OBJECT
public:
  struct BindingItem {
    QString Name;     // types: [owner].[name]; columns: the column's name
    QString TypeText; // types: the base type; columns: the column's type
    bool WasBound = false;
    bool IsBound = false;
    bool Flag = false; // types: future only; columns: cannot be bound
  };

  explicit fBind(QWidget *parent = nullptr);

  // sObjectName: "owner.name" of the rule or default.
  void Stuff(const QString &sDbName, const QString &sObjectName, bool bIsUdt, bool bIs4Default);

  const QList<BindingItem> &Items() const { return items_; }
  QGroupBox *fra(int i) const { return fra_[i]; }
  QTableWidget *Flex(int i) const { return flex_[i]; }
  QComboBox *cboTbl() const { return cboTbl_; }
  QPushButton *cmd(int i) const { return cmd_[i]; }

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void loadTypes();
  void fillTypeGrid();
  void toggleTypeCell();
  bool objectExists() const;
  void saveTypes();
  void loadTables();
  void loadColumns();
  void fillColumnGrids();
  void fillColumnGrid(QTableWidget *g, bool bound);
  void moveColumn(bool toBound);
  void saveColumns();
  void markRow(QTableWidget *g);
  void setMoveButtons();
  void fitColumns();
  QString bracketedObject() const;

  QString db_, object_;
  bool isUdt_ = true, isDefault_ = false;
  bool suspend_ = false;
  QList<BindingItem> items_;
  QGroupBox *fra_[2];
  QTableWidget *flex_[3];
  QComboBox *cboTbl_;
  QLabel *lbl_[3];
  QPushButton *cmd_[5];
};
