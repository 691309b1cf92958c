#pragma once
// The result of one statement in one database, read-only: its first result
// set in a grid (row numbers in column 0) and the server's messages on a
// second tab. The fallback of a view whose data grid could not open.

#include <QDialog>

class QPushButton;
class QTabBar;
class QTableView;
class QTextEdit;
class RowCacheModel;

class fRetSet : public QDialog {
  Q_OBJECT
public:
  explicit fRetSet(QWidget *parent = nullptr);

  void DBName(const QString &sVal) { db_ = sVal; }
  void SQLstr(const QString &sVal) { sql_ = sVal; }
  // Runs the statement and fills both tabs.
  void Execute();

  QTabBar *tStrip() const { return tabs_; }
  QTableView *Flex() const { return flex_; }
  RowCacheModel *gridModel() const { return model_; }
  QTextEdit *tRes() const { return tRes_; }
  QPushButton *cmd(int index) const { return index == 0 ? close_ : nullptr; }

  // The text of a cell by the column's type, as the grid shows it.
  static QString CellText(const QVariant &value, int odbcType);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  // Ctrl+Tab reaches the window before the grid or the text box takes it.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void showTab(int index);

  QString db_, sql_;
  QTabBar *tabs_ = nullptr;
  QTableView *flex_ = nullptr;
  RowCacheModel *model_ = nullptr;
  QTextEdit *tRes_ = nullptr;
  QPushButton *close_ = nullptr;
};
