#pragma once
// The bulk copy wizard: connection and direction, the table or view and the
// data file, the copy's options and format, the custom field layout, and the
// transfer with its log. The copy runs off the user-interface thread, on the
// explorer's connection or on a connection of the wizard's own.

#include "DmoBcpFormat.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace work {
class LongWork;
}

class fBCP : public QDialog {
  Q_OBJECT
public:
  enum Format { FormatCustom, FormatNative, FormatCharacter, FormatComma };

  explicit fBCP(QWidget *parent = nullptr);
  ~fBCP() override;

  int step() const { return step_; }
  bool isImport() const { return import_; }
  bool isRunning() const;
  QPushButton *navButton(int index) const; // 1 Close, 2 Previous, 3 Next, 4 Done
  QString logText() const;

  // The controls, by the names the tests find them under (objectName).
  QCheckBox *useThisConnection() const { return useThis_; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void buildStep0(QWidget *page);
  void buildStep1(QWidget *page);
  void buildStep2(QWidget *page);
  void buildStep3(QWidget *page);
  void buildStep4(QWidget *page);
  void showStep(int step, int direction);
  void next();
  void previous();
  void done();
  void setCaption(const QString &extra = QString());
  void fillObjectTree();
  void restoreLastSelection();
  void treeClicked(QTreeWidgetItem *item);
  bool objectHasIdentity();
  bool loadFormatRows();
  void fillFormatGrid();
  void readFormatGrid();
  bool writeFormatFile();
  void runTransfer();
  void appendLog(const QString &text);
  void incompleteData(int index);
  void updateNav();

  int step_ = 0;
  bool import_ = true;
  bool doneEnabled_ = false;
  bool formatChanged_ = false;
  QString db_, object_;
  QList<SQLDMO::BcpRow> rows_;

  QStackedWidget *pages_ = nullptr;
  QPushButton *nav_[5] = {};
  // step 0
  QCheckBox *trusted_ = nullptr, *useThis_ = nullptr;
  QLineEdit *user_ = nullptr, *password_ = nullptr;
  QComboBox *servers_ = nullptr;
  QPushButton *importButton_ = nullptr, *exportButton_ = nullptr;
  // step 1
  QTreeWidget *tree_ = nullptr;
  QLabel *selected_ = nullptr;
  QLineEdit *dataFile_ = nullptr;
  // step 2
  QLineEdit *maxErrors_ = nullptr, *firstRow_ = nullptr, *lastRow_ = nullptr, *batch_ = nullptr;
  QCheckBox *identity_ = nullptr, *sql6x_ = nullptr, *truncateLog_ = nullptr, *fromTable_ = nullptr;
  QComboBox *format_ = nullptr;
  QLineEdit *formatFile_ = nullptr, *errorFile_ = nullptr;
  // step 3
  QTableWidget *grid_ = nullptr;
  // step 4
  QPlainTextEdit *log_ = nullptr;
  std::unique_ptr<work::LongWork> work_;
};
