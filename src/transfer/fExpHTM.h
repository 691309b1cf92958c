#pragma once
// The documentation window: five options in a grid (database, output folder,
// system objects, ordering of the index lists, help file) and a toolbar that
// runs the documentation, stops it, refits the grid, opens the home page and
// closes the window. The catalog is read on work::LongWork; the pages are
// then written one object per turn of the event loop, so that Stop acts
// between two objects and the window stays live.

#include "DmoCatalogModel.h"
#include "DocCatalog.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProcess;
class QProgressBar;
class QTableWidget;
class QTimer;
class QToolBar;

namespace work {
class LongWork;
}

namespace transfer {


class fExpHTM : public QDialog {
  Q_OBJECT
public:
  explicit fExpHTM(QWidget *parent = nullptr);
  ~fExpHTM() override;

  // Sets the database (before the window shows) and fills the grid.
  void DBName(const QString &name);

  // Option rows of the grid.
  enum Row { RowDatabase = 0, RowFolder, RowSystem, RowOrdering, RowCompile };

  QTableWidget *Flex() const { return flex_; }
  QLineEdit *tFlex() const { return tFlex_; }
  QComboBox *cbo() const { return cbo_; }
  QToolBar *Tbar() const { return tbar_; }
  QAction *button(const QString &key) const;
  QProgressBar *pBar() const { return pBar_; }
  QLabel *statusPanel() const { return status_; }
  bool running() const { return running_; }
  // The value of an option row as it shows.
  QString value(int row) const;
  // Catalog queries of the last run.
  int catalogQueries() const { return queries_; }

  // Opens a document with the desktop; tests put a recorder here.
  static std::function<void(const QString &)> &shellOpen();

signals:
  // A run has ended: done, stopped or failed.
  void runEnded();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void FillGrid();
  void StartCellEdit(int key, const QString &text = QString());
  void CommitCellEdit();
  void CancelCellEdit();
  void ChooseOutputFolder();
  void toggle(int row);
  void setRowValue(int row, const QString &value);
  void updateExplorer();
  void setBusy(bool busy);
  void RunDocumentation();
  void catalogRead();
  void writeNext();
  void endRun(bool reachedPages);
  void wrapUp();
  void CompileHelp();
  void compiled();
  void OpenDocument();
  void say(const QString &text);
  static QString NormaliseFolder(const QString &typed);
  QString defaultFolder() const;

  QString db_;
  QStringList values_;
  bool system_ = false, compile_ = false;
  int ordering_ = 0;
  int editRow_ = -1;

  QToolBar *tbar_ = nullptr;
  QTableWidget *flex_ = nullptr;
  QLineEdit *tFlex_ = nullptr;
  QComboBox *cbo_ = nullptr;
  QProgressBar *pBar_ = nullptr;
  QLabel *status_ = nullptr;
  int designHeight_ = 0;

  // The run.
  bool running_ = false, stop_ = false, madeFolder_ = false;
  QString folder_, chmFolder_, footer_;
  qint64 started_ = 0;
  int queries_ = 0;
  std::unique_ptr<work::LongWork> work_;
  std::shared_ptr<DocCatalog> catalog_;
  std::shared_ptr<DocDatabaseFacts> facts_;
  std::unique_ptr<DocWriter> writer_;
  QTimer *pump_ = nullptr;
  QProcess *compiler_ = nullptr;
  QStringList failures_;
};

} // namespace transfer
