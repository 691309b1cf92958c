#pragma once
// Runs one stored procedure with the parameter values typed into its grid,
// through a data-access command (the procedure called by name, OUTPUT values
// and the return status read back) or through a T-SQL script of DECLARE, SET
// and EXECUTE that can also just be shown. Each parameter is declared with
// its full type (precision and scale, length), so values are not rounded.
// The procedure runs on a worker, for as long as it takes: the window stays
// live and its Stop button cancels the run on the server.

#include <QDialog>
#include <QVariant>

#include <memory>

class QCheckBox;
class QPlainTextEdit;
class QTabBar;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class cErrMgr;
namespace ADODB {
class Command;
class Connection;
}
namespace tds {
class Sql;
}
namespace work {
class WorkRunner;
}

class fExecPrc : public QDialog {
  Q_OBJECT
public:
  struct ProcedureParameter {
    QString Name;
    QString TypeText;
    bool Unsupported = false;
    qint32 Direction = 0;
    qint32 DataType = 0;
    QVariant InputValue;
    QVariant OutputValue;
    QString DeclaredType;  // as the script declares it: decimal(9,2), varchar(20)
  };

  explicit fExecPrc(QWidget *parent = nullptr);
  ~fExecPrc() override;

  cErrMgr &GetErrors() { return *errors_; }
  std::unique_ptr<cErrMgr> &errorStack() { return errors_; }
  void Stuff(const QString &sDbName, const QString &sFullQualifiedProc);
  void LoadExecSP_ADO();
  void LoadExecSP();

  void RunAdo();
  void RunDmo(bool showOnly);
  // The script of the management-library way, from the list as it stands;
  // SQLDMO::Error for a value that is no number for a number parameter.
  QString BuildScript() const;

  QList<ProcedureParameter> &ProcedureParameters() { return params_; }
  QTableWidget *grid() const { return flex_; }
  QPlainTextEdit *pane(int i) const { return rtfResult_[i]; }
  QCheckBox *chkADO() const { return chkAdo_; }
  QToolButton *tool(const QString &key) const;
  QTabBar *tabs() const { return tStrip_; }
  bool LoadedByDmo() const { return loadedByDmo_; }
  // Sets an input value as the grid's editor commits it ("<NULL>" for null).
  void SetInputValue(int row, const QString &text);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // A data-access connection to the database, set up here to be opened on a
  // worker; null when there is none (the error stacked).
  std::shared_ptr<ADODB::Connection> prepareConnection(int commandTimeout);
  // The script of the management-library way; SQLDMO::Error for a value it
  // cannot carry.
  tds::Sql script() const;
  // A run ended by Stop.
  void stopped(const work::WorkRunner &runner);
  void fillGrid();
  // The input values typed before a reload, kept by parameter name.
  void keepInputs(const QList<ProcedureParameter> &before);
  // Every input value converts to its parameter's type; else says which
  // does not, puts the cell in front and is false.
  bool checkInputs();
  void showStack();
  void selectTab(int i);

  QString db_;
  QString proc_;   // [owner].[name]
  QList<ProcedureParameter> params_;
  bool loadedByDmo_ = false;
  bool filling_ = false;
  std::unique_ptr<cErrMgr> errors_;

  QTableWidget *flex_ = nullptr;
  QCheckBox *chkAdo_ = nullptr;
  QTabBar *tStrip_ = nullptr;
  QStackedWidget *panes_ = nullptr;
  QPlainTextEdit *rtfResult_[2] = {nullptr, nullptr};
  QList<QToolButton *> tools_;
};
