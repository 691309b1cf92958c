#pragma once
// The query window: T-SQL typed or opened from a file, run batch by batch
// against the database chosen in its list, results as a grid or as text,
// the server's messages apart. Several can be open at once. Each keeps one
// connection of the connected login for its whole life, so that a session's
// settings and temporary tables last from one run to the next; a run can be
// stopped at any moment (the server cancels it, the connection stays).

#include <QDialog>
#include <QFont>

#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolBar;
class QToolButton;
class ObjBr;
class cOpen;
class ResultEditor;

namespace tds {
class Connection;
struct Message;
}
namespace work {
class LongWork;
}

class RowCacheModel;
namespace query {
struct Batch;
}

class fQuery : public QDialog {
  Q_OBJECT
public:
  // The pane whose text Save writes.
  enum QueryPane : int { Editor = 0, ResultsText = 1, Grid = 2 };

  explicit fQuery(QWidget *parent = nullptr);
  ~fQuery() override;

  void MainFormSelectedDB(const QString &sVal) { mainFormSelectedDb_ = sVal; }
  void LoadDB(const QString &sDb = QString());
  // Runs the editor's selection, or all its text.
  void Execute();

  // Stops the run: the batch that runs is cancelled on the server and no
  // further batch starts.
  void CancelRun();
  bool Busy() const { return busy_; }
  bool GridMode() const { return gridMode_; }
  QString BatchTerminator() const { return terminator_; }

  void FillDatabaseList();
  qint32 FindDatabase(const QString &name, QString &description);
  void ApplyQuerySettings();
  void ResetQuerySettings();
  void ToggleObjectBrowser(bool show);
  void OpenQueryFile();
  void SaveActivePane();
  void OpenQueryOptions();
  // Button 2: asks, then empties the editor and every pane.
  void DeleteQueryText();
  // The editor holds text typed or changed since it was opened or saved.
  bool TextChanged() const;

  ResultEditor *editor() const { return rtfQry_; }
  QComboBox *databaseList() const { return cbo_; }
  RowCacheModel *gridModel() const { return model_; }
  QTableView *grid() const { return flex_; }
  QPlainTextEdit *resultsPane() const { return tRes_[0]; }
  QPlainTextEdit *messagesPane() const { return tRes_[1]; }
  QTabBar *tabs() const { return tStrip_; }
  QToolButton *button(int index) const;
  QToolButton *stopButton() const { return stop_; }
  ObjBr *objectBrowser() const { return objBr_; }
  QueryPane activePane() const { return activePane_; }

signals:
  // A run ended (after its panes were filled).
  void runFinished();

public slots:
  // Esc closes the window the way its close box does.
  void reject() override;

protected:
  // Refused while a run goes; changed text is saved, dropped or kept as the
  // user answers. Whoever closes the window (the main window on its way out
  // included) calls close() and goes on only when it is true.
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildControls();
  void selectTab(int index);
  void setToolbarEnabled(bool on);
  void appendMessage(const QString &text);
  void appendError(qint32 number, const QString &description);
  // Runs one batch in `database`; 0 or the error number with its description.
  qint32 RunBatch(const QString &database, const QString &text, QString &description);
  void showEditorMenu(const QPoint &pos);
  void loadFile(const QString &path);
  void savePosition();
  // Changed text in the editor: asks to save it, drop it or keep it; true
  // when the editor may be emptied or replaced.
  bool mayReplaceText();
  // Writes the editor's text to a file chosen by the user; true when written.
  bool saveEditor();
  bool writeFile(const QString &text, const QString &filter, const QString &proposed, int what);
  void markErrors(bool on);
  // Shows the open or save dialog; true when a file was chosen (a failure shown).
  bool runFileDialog(cOpen &dlg, bool save);

  QToolBar *tBar_ = nullptr;
  QList<QToolButton *> buttons_;
  QToolButton *stop_ = nullptr;
  QComboBox *cbo_ = nullptr;
  QLabel *lbl_ = nullptr;
  ResultEditor *rtfQry_ = nullptr;
  QTabBar *tStrip_ = nullptr;
  QStackedWidget *panes_ = nullptr;
  QTableView *flex_ = nullptr;
  RowCacheModel *model_ = nullptr;
  QPlainTextEdit *tRes_[2] = {nullptr, nullptr};
  ObjBr *objBr_ = nullptr;
  QSplitter *splitter_ = nullptr;
  QSplitter *splitterOB_ = nullptr;

  QString mainFormSelectedDb_;
  QString terminator_ = QStringLiteral("GO");
  bool gridMode_ = true;
  bool busy_ = false;
  bool cancelled_ = false;
  bool shownOnce_ = false;
  QueryPane activePane_ = Editor;
  QString lastFolder_;
  QFont designFonts_[3];
  int resultSetCounter_ = 1;
  // Error messages of the batch that runs.
  QList<QString> batchErrors_;
  qint32 batchErrorNumber_ = 0;

  std::shared_ptr<tds::Connection> conn_;
  work::LongWork *work_ = nullptr;
};
