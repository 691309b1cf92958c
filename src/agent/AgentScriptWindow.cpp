/*
 * Scripts one Agent job, alert or operator to a file or to a preview window. ScriptObject stores
 * the type and name and has LoadRows fill the option rows, which the cell editor shows and changes
 * through callbacks. RunScript turns those rows into two sets of flags and passes them to the
 * object's Script call. The rows are the only store of the options, so an open cell edit must be
 * committed before they are read.
 */
#include "AgentScriptWindow.h"

#include "CellEditor.h"
#include "DmoScriptText.h"
#include "FlexEdit.h"
#include "INIbas.h"
#include "SQLServer.h"
#include "Twips.h"
#include "cOpen.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

namespace {
constexpr int kScrAgeHelp = 631;
} // namespace

// Refreshes just the collection that holds the object, then runs the dialog modally; it lives on
// the stack and is gone on return.
void ScriptAgentObject(QWidget *parent, const QString &name, qint32 type) {
  fScrAge w(parent);
  {
    // The inner block ends the wait cursor before exec, so the user does not work in the dialog
    // under it.
    mainMod::WaitCursor wait;
    try {
      auto &js = mainMod::gSQLServer->JobServer();
      if (type == fScrAge::ScriptJob)
        js.Jobs().Refresh(true);
      else if (type == fScrAge::ScriptAlert)
        js.Alerts().Refresh(true);
      else
        js.Operators().Refresh(true);
    } catch (const SQLDMO::Error &) {
      // The run reports an object it cannot find.
    }
    w.ScriptObject(type, name);
  }
  w.exec();
}

// Builds the controls and wires the editor to rows_, but fills no rows: ScriptObject must be
// called before the dialog is shown.
fScrAge::fScrAge(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fScrAge"));
  setProperty("HelpContextID", kScrAgeHelp);
  auto *lay = new QVBoxLayout(this);
  lblInfo_ = new QLabel(this);
  lblInfo_->setObjectName(QStringLiteral("lblInfo"));
  lblInfo_->setWordWrap(true);
  lay->addWidget(lblInfo_);
  flex_ = new QTableWidget(this);
  flex_->setObjectName(QStringLiteral("Flex"));
  lay->addWidget(flex_, 1);
  auto *buttons = new QHBoxLayout;
  const int texts[3] = {997, 80, 81};
  for (int i = 0; i < 3; ++i) {
    cmd_[i] = new QPushButton(GetText(texts[i]), this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    // Keeps Enter, pressed while editing a cell, from clicking a button.
    cmd_[i]->setAutoDefault(false);
  }
  // Close stands at the left; preview, cmd_[2], comes before the run to a file, cmd_[1], at the
  // right.
  buttons->addWidget(cmd_[0]);
  buttons->addStretch(1);
  buttons->addWidget(cmd_[2]);
  buttons->addWidget(cmd_[1]);
  lay->addLayout(buttons);
  stBar_ = new QStatusBar(this);
  stBar_->setObjectName(QStringLiteral("StBar"));
  stBar_->setSizeGripEnabled(false);
  lay->addWidget(stBar_);

  CellEditor::Options options;
  options.allowSpace = true; // paths may hold blanks
  editor_ = new CellEditor(this, options);
  editor_->TextBox()->setObjectName(QStringLiteral("tFlex"));
  editor_->AddGrid(flex_);
  // The callbacks ignore their grid number because the editor holds one grid.
  editor_->RowCount = [](int) { return int(RowCount); };
  editor_->RowAt = [this](int, int r) -> PropertyRow & { return rows_[size_t(r)].row; };
  editor_->EditTypeAt = [this](int, int r) { return rows_[size_t(r)].EditType; };
  editor_->LockedAt = [this](int, int r) { return rows_[size_t(r)].ReadOnly; };
  editor_->Dependencies = [this](int, int r) {
    AgentScriptRow &d = rows_[size_t(r)];
    if (!d.Exclusive)
      return;
    // OEM, ANSI and Unicode are one choice: one of them is always ticked.
    if (!d.row.Value.toBool()) {
      // Unticking the chosen one ticks it again. Ticking ANSI while OEM is set goes to the other
      // branch, which clears OEM and Unicode.
      d.row.Value = true;
    } else {
      for (int o = rOem; o <= rUnicode; ++o)
        if (o != r)
          rows_[size_t(o)].row.Value = false;
    }
    for (int o = rOem; o <= rUnicode; ++o)
      editor_->RefreshRow(0, o);
  };
  // The run button follows the file row: a path of blanks alone disables it.
  editor_->Committed = [this](int, int r) {
    if (r == rFile)
      cmd_[1]->setEnabled(!rows_[rFile].row.Value.toString().trimmed().isEmpty());
  };
  editor_->DoubleClick = [this](int, int r) {
    if (r == rFile)
      ChooseFile();
  };
  connect(flex_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 0 && row < RowCount)
      stBar_->showMessage(rows_[size_t(row)].Description);
  });
  connect(cmd_[0], &QPushButton::clicked, this, [this] {
    editor_->CommitCellEdit();
    close();
  });
  connect(cmd_[1], &QPushButton::clicked, this, [this] {
    // Committing may blank the path and so disable this very button, hence the second look at
    // isEnabled.
    editor_->CommitCellEdit();
    if (cmd_[1]->isEnabled())
      RunScript(false);
  });
  // A preview writes to a temporary file, so it needs no path in the file row.
  connect(cmd_[2], &QPushButton::clicked, this, [this] {
    editor_->CommitCellEdit();
    RunScript(true);
  });
  resize(Twips::ToPixels(6800), Twips::ToPixels(5200));
  mainMod::CenterForm(this);
}

fScrAge::~fScrAge() = default;

QLineEdit *fScrAge::tFlex() const { return editor_->TextBox(); }

// The type must be stored before LoadRows, which picks texts and rows by it. Without a connection
// the title shows an empty server name.
void fScrAge::ScriptObject(qint32 iType, const QString &sObjName) {
  type_ = iType;
  name_ = sObjName;
  setWindowTitle(mainMod::ReplaceTokens(GetText(2670), {QStringLiteral("#1%#"), QStringLiteral("#2%#")},
                                        {mainMod::gSQLServer ? mainMod::gSQLServer->TrueName() : QString(), sObjName}));
  LoadRows();
}

void fScrAge::LoadRows() {
  // The type is an offset into the texts: a type of 1 reads text 2672.
  lblInfo_->setText(mainMod::ReplaceTokens(GetText(2671 + type_), {QStringLiteral("#1%#")}, {name_}));
  auto set = [this](int r, int caption, CellEditKind kind, qint16 len, const QVariant &value, int description,
                    bool readOnly = false, bool exclusive = false) {
    AgentScriptRow &d = rows_[size_t(r)];
    // Starts from a fresh row so nothing is left from an earlier object. This also resets
    // EditType, so a special edit type has to be set after the call, as for rFile.
    d = AgentScriptRow();
    d.row.Caption = caption ? GetText(caption) : QString();
    d.row.EditKind = static_cast<qint32>(kind);
    d.row.MaxLength = len;
    d.row.Value = value;
    d.Description = description ? GetText(description) : QString();
    d.ReadOnly = readOnly;
    d.Exclusive = exclusive;
  };
  const auto check = CellEditKind::Check, text = CellEditKind::Text;
  set(rFile, 2675, text, 512, QString(), 2676);
  rows_[rFile].EditType = RowEditType::Dialog;
  set(rOem, 2677, check, 0, true, 2678, false, true);
  set(rAnsi, 2679, check, 0, false, 2680, false, true);
  set(rUnicode, 2681, check, 0, false, 2682, false, true);
  set(rReplace, 2683, check, 0, true, 2684);
  // A row that does not apply to the type stays as a blank, read-only one, so the row numbers are
  // the same for all three types.
  if (type_ == ScriptJob)
    set(rNotify, 0, text, 0, QString(), 0, true);
  else
    set(rNotify, 2689, check, 0, true, 2690);
  if (type_ == ScriptAlert)
    set(rJob, 2691, check, 0, true, 2692);
  else
    set(rJob, 0, text, 0, QString(), 0, true);
  set(rSeparatorOn, 2685, check, 0, false, 2686, true);
  set(rSeparator, 2687, text, 128, QString(), 2688, true);
  // The path has just been emptied, so there is nothing to run to yet.
  cmd_[1]->setEnabled(false);
  editor_->FillGrid(0, GetText(16), GetText(58));
  fitColumns();
}

// The value column 2500 twips wide, the captions the rest.
void fScrAge::fitColumns() {
  flex_->setColumnWidth(0, Twips::ToPixels(300));
  flex_->setColumnWidth(2, Twips::ToPixels(2500));
  FlexEdit::FitColumn(flex_, 1, Twips::FromPixels(flex_->columnWidth(1)));
}

// Fits the columns again, since the grid's width in LoadRows may differ from the one it has when
// shown.
void fScrAge::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  fitColumns();
}

// The first set of flags: a fixed 0x60004, or 0x60005 when the replace row is ticked.
qint64 fScrAge::ScriptType() const { return 0x60004 | (rows_[rReplace].row.Value.toBool() ? 0x1 : 0); }

// The second set: the character set in the low bits, 2 for ANSI, 4 for Unicode and 0 for OEM, plus
// the type's extras. A preview always takes 0, whatever is ticked. An alert with both extras to an
// ANSI file gives 0x400 + 0x800 + 2 = 0xC02; a job always has 0xC00.
qint64 fScrAge::Script2Type(bool bPreview) const {
  qint64 t = bPreview ? 0 : rows_[rAnsi].row.Value.toBool() ? 2 : rows_[rUnicode].row.Value.toBool() ? 4 : 0;
  if (type_ == ScriptJob)
    t |= 0xC00;
  else if (type_ == ScriptAlert)
    t |= (rows_[rNotify].row.Value.toBool() ? 0x400 : 0) | (rows_[rJob].row.Value.toBool() ? 0x800 : 0);
  else
    t |= rows_[rNotify].row.Value.toBool() ? 0x400 : 0;
  return t;
}

// Returns false when the scripting itself fails. A preview whose file cannot be read back still
// returns true, with the read error shown in place of the script.
bool fScrAge::RunScript(bool bPreview) {
  // Makes closeEvent refuse to close the dialog until the run, including an open preview window,
  // is over.
  busy_ = true;
  mainMod::WaitCursor wait;
  const QString file = bPreview ? mainMod::MakeTempFile(QStringLiteral("tmp")) : rows_[rFile].row.Value.toString().trimmed();
  qint32 number = 0;
  QString description;
  try {
    auto &js = mainMod::gSQLServer->JobServer();
    if (type_ == ScriptJob)
      js.Jobs().Item(name_)->Script(ScriptType(), file, Script2Type(bPreview));
    else if (type_ == ScriptAlert)
      js.Alerts().Item(name_)->Script(ScriptType(), file, Script2Type(bPreview));
    else
      js.Operators().Item(name_)->Script(ScriptType(), file, Script2Type(bPreview));
  } catch (const SQLDMO::Error &e) {
    // Only kept here; the message waits until the temporary file is removed and busy_ is cleared.
    number = e.Number();
    description = e.Description();
  }
  if (number == 0 && bPreview) {
    QString text, readError;
    const qint32 readNumber = mainMod::ReadTextFile(file, text, readError);
    if (readNumber != 0)
      text = GetText(155) + file + QStringLiteral("\r\n") + QString::number(readNumber) + QStringLiteral("-") + readError;
    // The text is in memory by now, so the file need not outlive the preview window.
    QFile::remove(file);
    fResult w(this);
    w.WWrapVisible(true);
    w.setWindowTitle(windowTitle());
    w.SetText(text);
    w.Action(fResult::TextView);
    w.setHelpContextID(kScrAgeHelp);
    // The WaitCursor above lasts until the function returns, so it is undone by hand before the
    // modal window.
    mainMod::NormalCursor();
    w.exec();
  }
  // Covers a preview whose scripting failed; after a good one the file is already gone.
  if (bPreview)
    QFile::remove(file);
  busy_ = false;
  if (number != 0) {
    mainMod::NormalCursor();
    mainMod::Beep();
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral("\n") + description);
    return false;
  }
  return true;
}

// Asks for the target file with a save dialog. The filter is a list of name and pattern pairs
// parted by null characters. An ErrCode of 1 leaves the row unchanged without a message; other
// non-zero codes are reported.
void fScrAge::ChooseFile() {
  cOpen dlg;
  dlg.Title = GetText(450);
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  dlg.Filter = QStringLiteral("Query File (*.Sql)") + QChar(0) + QStringLiteral("*.sql") + QChar(0) +
               QStringLiteral("Text Files (*.txt)") + QChar(0) + QStringLiteral("*.txt") + QChar(0) + GetText(101) + QChar(0) +
               QStringLiteral("*.*");
  dlg.f_Name = GetText(103) + QStringLiteral(".sql");
  dlg.formHwnd = this;
  dlg.Do_Save();
  if (dlg.ErrCode == 0) {
    // Written straight into the row, past the editor, so the cell is redrawn and the run button
    // enabled here.
    rows_[rFile].row.Value = dlg.FullPath;
    editor_->RefreshRow(0, rFile);
    cmd_[1]->setEnabled(true);
  } else if (dlg.ErrCode != 1) {
    mainMod::Beep();
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(dlg.ErrCode) + QStringLiteral("\n") + dlg.ErrMsg);
  }
}

void fScrAge::closeEvent(QCloseEvent *event) {
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

} // namespace agent
