#pragma once
// The script window of an Agent job, alert or operator (fScrAge): the file,
// its text form, whether the script drops the object first and what it
// includes; the script itself comes from the management library.

#include "PropertyRow.h"

#include <QDialog>

#include <array>

class CellEditor;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace agent {

class fScrAge : public QDialog {
  Q_OBJECT
public:
  enum ObjectType : qint32 { ScriptJob = 0, ScriptAlert = 1, ScriptOperator = 2 };
  enum Row : int { rFile = 0, rOem, rAnsi, rUnicode, rReplace, rNotify, rJob, rSeparatorOn, rSeparator, RowCount };
  struct AgentScriptRow {
    PropertyRow row;
    RowEditType EditType = RowEditType::InPlace;
    bool ReadOnly = false;
    QString Description;
    bool Exclusive = false;
  };

  explicit fScrAge(QWidget *parent = nullptr);
  ~fScrAge() override;

  void ScriptObject(qint32 iType, const QString &sObjName);
  // Writes the script to the file (false) or shows it (true); false on failure.
  bool RunScript(bool bPreview);
  // The masks a run hands to Script.
  qint64 ScriptType() const;
  qint64 Script2Type(bool bPreview) const;

  const AgentScriptRow &RowAt(int r) const { return rows_[size_t(r)]; }
  QTableWidget *Flex() const { return flex_; }
  QLineEdit *tFlex() const;
  QPushButton *cmd(int i) const { return cmd_[i]; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void LoadRows();
  void ChooseFile();
  void fitColumns();

  qint32 type_ = 0;
  QString name_;
  bool busy_ = false;
  std::array<AgentScriptRow, RowCount> rows_;
  QLabel *lblInfo_;
  QTableWidget *flex_;
  CellEditor *editor_;
  QPushButton *cmd_[3];
  QStatusBar *stBar_;
};

// Opens the script window of a job (0), alert (1) or operator (2), modal over parent.
void ScriptAgentObject(QWidget *parent, const QString &name, qint32 type);

} // namespace agent
