#pragma once
// The message picker: searches the server's messages (master's sysmessages)
// by text, number, severity, logged and user-defined, and hands back the
// number chosen. Closing it by its close box or End only hides it (cancelled).

#include "Sql.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTableWidget;
class QToolBar;

namespace agent {

class fMessage : public QDialog {
  Q_OBJECT
public:
  explicit fMessage(QWidget *parent = nullptr);

  bool Cancelled() const { return !selected_; }
  qint32 SelectedError() const { return selectedError_; }
  // Shows the number in the error-number box.
  void SelectedError(qint32 lVal);

  // The search as the criteria stand (the toolbar's Run).
  void FindMessages();
  // The toolbar's Select.
  void Select();
  // The statement the criteria make (what Run sends).
  static tds::Sql BuildQuery(const QString &text, qint32 error, const QList<int> &severities, bool logged,
                            bool userDefined, const QString &master);

  QAction *Button(const QString &key) const;
  QTableWidget *Flex() const { return flex_; }

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void fillGrid(const QList<QStringList> &rows);
  void tabChanged(int index);

  qint32 selectedError_ = 0;
  bool selected_ = false;
  bool activated_ = false;
  QToolBar *tBar_;
  QTabWidget *tStrip_;
  QLineEdit *txtError_[2];
  QListWidget *lstSeverity_;
  QCheckBox *chkInc_[2];
  QTableWidget *flex_;
  QLabel *total_;
};

} // namespace agent
