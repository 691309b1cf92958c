/*
 * Edits one step of a job on a local copy, step_, in a modal dialog with a general and an advanced
 * page. The constructor builds the controls and asks the server for its subsystems and databases,
 * so Stuff() can then select the step's values in lists that are already filled. The subsystem
 * chosen, reduced by code() to an index into fJobStepNames, decides which panels show, which
 * fields load and which fields are written. On Save, saveStep() checks the input and copies the
 * controls back into step_, and the dialog closes as accepted only if that succeeds. The step
 * itself is not written to the server here; the server is asked for lists, file checks, output
 * text and a parse.
 */
#include "fJobStep.h"

#include "AgentDialogs.h"
#include "DmoDatabase.h"
#include "JobMod.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "INIbas.h"
#include "bMask.h"
#include "cOpen.h"
#include "fBr4Fold.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "shellW.h"

#include <algorithm>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

namespace {

// The position in this array is the subsystem code compared as a bare number throughout: 0 is
// ActiveScripting, 1 CmdExec, 5 QueueReader and 7 TSQL. Reordering or inserting names means
// changing those comparisons too.
const char *const fJobStepNames[8] = {"ActiveScripting", "CmdExec", "Distribution", "LogReader",
                                     "Merge",           "QueueReader", "Snapshot", "TSQL"};

// The validator lets the user type digits, dots and commas, and also leave the field empty, so the
// text need not be a plain number. The code that reads these fields therefore goes through
// bMask::TextToLong.
QLineEdit *fJobStepNumber(QWidget *parent, const char *name, int length, const QString &text) {
  auto *b = new QLineEdit(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setMaxLength(length);
  b->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), b));
  b->setMaximumWidth(90);
  return b;
}

} // namespace

fJobStep::fJobStep(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fJobStep"));
  setProperty("HelpContextID", 611);
  setModal(true);
  resize(620, 470);
  auto *lay = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tStrip"));
  lay->addWidget(tabs_, 1);

  // General
  auto *general = new QWidget(tabs_);
  auto *g = new QVBoxLayout(general);
  auto *form = new QFormLayout;
  txtName_ = new QLineEdit(general);
  txtName_->setObjectName(QStringLiteral("txtName"));
  txtName_->setMaxLength(128);
  // Letters, digits, blanks and underscores only.
  txtName_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\w ]*")), txtName_));
  form->addRow(GetText(2502), txtName_);
  cboSubsystem_ = new QComboBox(general);
  cboSubsystem_->setObjectName(QStringLiteral("cboSubsystem"));
  form->addRow(GetText(170), cboSubsystem_);
  g->addLayout(form);

  // The language, exit code and database panels are all built here, whatever the step is.
  // subsystemChosen() then shows the one that fits code 0, 1 or 7.
  panLanguage_ = new QGroupBox(GetText(2505), general);
  {
    auto *h = new QHBoxLayout(panLanguage_);
    const int texts[3] = {2506, 2507, 2508};
    for (int i = 0; i < 3; ++i) {
      optLanguage_[i] = new QRadioButton(GetText(texts[i]), panLanguage_);
      optLanguage_[i]->setObjectName(QStringLiteral("optLanguage(%1)").arg(i));
      h->addWidget(optLanguage_[i]);
    }
    txtLanguage_ = new QLineEdit(panLanguage_);
    txtLanguage_->setObjectName(QStringLiteral("txtLanguage"));
    txtLanguage_->setMaxLength(128);
    h->addWidget(txtLanguage_, 1);
  }
  g->addWidget(panLanguage_);
  panExitCode_ = new QWidget(general);
  {
    auto *h = new QHBoxLayout(panExitCode_);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(GetText(2509), panExitCode_));
    txtExitCode_ = fJobStepNumber(panExitCode_, "txtExitCode", 7, QStringLiteral("0"));
    h->addWidget(txtExitCode_);
    h->addStretch();
  }
  g->addWidget(panExitCode_);
  panDatabase_ = new QWidget(general);
  {
    auto *h = new QHBoxLayout(panDatabase_);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(GetText(752), panDatabase_));
    cboDatabase_ = new QComboBox(panDatabase_);
    cboDatabase_->setObjectName(QStringLiteral("cboDatabase"));
    h->addWidget(cboDatabase_, 1);
  }
  g->addWidget(panDatabase_);
  auto *cmdRow = new QHBoxLayout;
  cmdRow->addWidget(new QLabel(GetText(2503), general));
  cmdRow->addStretch();
  cmdOpen_ = new QPushButton(GetText(2504), general);
  cmdOpen_->setObjectName(QStringLiteral("cmdOpen"));
  // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
  // it. The other buttons made in this constructor are set the same way.
  cmdOpen_->setAutoDefault(false);
  cmdRow->addWidget(cmdOpen_);
  cmdParse_ = new QPushButton(QStringLiteral("Parse"), general);
  cmdParse_->setObjectName(QStringLiteral("cmdParse"));
  cmdParse_->setAutoDefault(false);
  cmdRow->addWidget(cmdParse_);
  g->addLayout(cmdRow);
  txtCommand_ = new QPlainTextEdit(general);
  txtCommand_->setObjectName(QStringLiteral("txtCommand"));
  txtCommand_->setFont(QFont(QStringLiteral("Courier New"), 10));
  txtCommand_->setTabChangesFocus(false);
  g->addWidget(txtCommand_, 1);
  tabs_->addTab(general, GetText(401));

  // Advanced
  auto *advanced = new QWidget(tabs_);
  auto *a = new QVBoxLayout(advanced);
  auto *flow = new QGroupBox(GetText(2510), advanced);
  auto *ff = new QFormLayout(flow);
  cboOnSuccess_ = new QComboBox(flow);
  cboOnSuccess_->setObjectName(QStringLiteral("cboOnSuccess"));
  ff->addRow(GetText(2511), cboOnSuccess_);
  txtRetries_ = fJobStepNumber(flow, "txtRetries", 5, QStringLiteral("0"));
  ff->addRow(GetText(2512), txtRetries_);
  txtInterval_ = fJobStepNumber(flow, "txtInterval", 5, QStringLiteral("1"));
  // Matches the starting text "0" of the retries field. Loading a step with 0 retries changes no
  // text, so no textChanged signal would come to disable the interval.
  txtInterval_->setEnabled(false);
  ff->addRow(GetText(2513), txtInterval_);
  cboOnFail_ = new QComboBox(flow);
  cboOnFail_->setObjectName(QStringLiteral("cboOnFail"));
  ff->addRow(GetText(2514), cboOnFail_);
  a->addWidget(flow);

  auto *out = new QGroupBox(advanced);
  // Shared by CmdExec and TSQL steps. The user box at its end is shown for TSQL alone.
  panOutput_ = out;
  {
    auto *o = new QVBoxLayout(out);
    lblOutput_ = new QLabel(out);
    o->addWidget(lblOutput_);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(GetText(2518), out));
    txtOutput_ = new QLineEdit(out);
    txtOutput_->setObjectName(QStringLiteral("txtOutputFile"));
    row->addWidget(txtOutput_, 1);
    cmdBrowse_ = new QPushButton(QStringLiteral("..."), out);
    cmdBrowse_->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse_->setAutoDefault(false);
    cmdBrowse_->setMaximumWidth(40);
    row->addWidget(cmdBrowse_);
    cmdView_ = new QPushButton(GetText(2519), out);
    cmdView_->setObjectName(QStringLiteral("cmdView"));
    cmdView_->setAutoDefault(false);
    row->addWidget(cmdView_);
    o->addLayout(row);
    auto *opts = new QHBoxLayout;
    optOverwrite_ = new QRadioButton(GetText(2520), out);
    optOverwrite_->setObjectName(QStringLiteral("optOverwrite"));
    optAppend_ = new QRadioButton(GetText(2521), out);
    optAppend_->setObjectName(QStringLiteral("optAppend"));
    optOverwrite_->setChecked(true);
    chkHistory_ = new QCheckBox(GetText(2534), out);
    chkHistory_->setObjectName(QStringLiteral("chkHistory"));
    opts->addWidget(optOverwrite_);
    opts->addWidget(optAppend_);
    opts->addWidget(chkHistory_);
    opts->addStretch();
    o->addLayout(opts);
    auto *user = new QHBoxLayout;
    lblUser_ = new QLabel(GetText(2523), out);
    cboUser_ = new QComboBox(out);
    cboUser_->setObjectName(QStringLiteral("cboUser"));
    user->addWidget(lblUser_);
    user->addWidget(cboUser_, 1);
    o->addLayout(user);
  }
  a->addWidget(out);
  auto *repl = new QGroupBox(GetText(2516), advanced);
  panReplication_ = repl;
  {
    auto *rf = new QFormLayout(repl);
    txtServer_ = new QLineEdit(repl);
    txtServer_->setObjectName(QStringLiteral("txtServer"));
    txtServer_->setMaxLength(30);
    txtReplDb_ = new QLineEdit(repl);
    txtReplDb_->setObjectName(QStringLiteral("txtReplDb"));
    txtReplDb_->setMaxLength(128);
    // There is no database without a server: the textChanged handler of txtServer_ enables this
    // field once a server is entered, and clears it again when the server is removed.
    txtReplDb_->setEnabled(false);
    rf->addRow(GetText(2522), txtServer_);
    rf->addRow(GetText(752), txtReplDb_);
  }
  a->addWidget(repl);
  a->addStretch();
  tabs_->addTab(advanced, GetText(2501));

  // Supplies cmdClose_ and cmdSave_, so it has to come before the connections made to them below.
  lay->addLayout(CloseAndButtonRow(this, cmdClose_, cmdSave_, 29, QStringLiteral("cmdSave"), false));

  // The subsystems the server offers, under the eight names known here.
  if (mainMod::gSQLServer) {
    // Both lists are read in one try block, so an error while reading the subsystems also leaves
    // the databases unread, and what was added before the error stays. With no subsystem in the
    // list code() gives -1, and saveStep() refuses to save.
    try {
      auto r = mainMod::gSQLServer->JobServer().EnumSubSystems();
      if (r && r->ResultSets() > 0) {
        r->SetCurrentResultSet(1);
        // Rows and columns count from 1. Column 1 is matched without regard to case against the
        // known names, and a subsystem not among them is left out. The server's own spelling goes
        // into subsystems_ for saving, column 2 is what the user sees, and the code travels as the
        // item's data.
        for (int i = 1; i <= r->Rows(); ++i) {
          const QString name = r->GetColumnString(i, 1);
          for (int c = 0; c < 8; ++c)
            if (name.compare(QLatin1String(fJobStepNames[c]), Qt::CaseInsensitive) == 0) {
              subsystems_.append({name, c});
              cboSubsystem_->addItem(r->GetColumnString(i, 2), c);
            }
        }
      }
      auto &dbs = mainMod::gSQLServer->Databases();
      // Filled before currentIndexChanged is connected. The first item added to an empty combo box
      // becomes current, and would otherwise make fillUsers() read that database's users already
      // here.
      for (int i = 1; i <= dbs.Count(); ++i)
        cboDatabase_->addItem(dbs.Item(i)->Name());
    } catch (const SQLDMO::Error &e) {
      mainMod::ShowInfo(this, JobMod::ErrorLine(e.Number(), e.Description()));
    }
  }

  // activated comes only from a choice by the user, not from setCurrentIndex(). That is why
  // Stuff() has to call subsystemChosen() itself.
  connect(cboSubsystem_, &QComboBox::activated, this, [this] { subsystemChosen(); });
  connect(cboDatabase_, &QComboBox::currentIndexChanged, this, [this] { fillUsers(); });
  // toggled also fires for the button being switched off, so each handler looks at the third
  // button instead of its own. Leaving the third option clears the free language text.
  for (int i = 0; i < 3; ++i)
    connect(optLanguage_[i], &QRadioButton::toggled, this, [this] {
      txtLanguage_->setEnabled(optLanguage_[2]->isChecked());
      if (!optLanguage_[2]->isChecked())
        txtLanguage_->clear();
    });
  // An interval has a meaning only with retries: going back to 0 retries disables it and sets it
  // to 0. While loading_ is set the text is left alone, so that a stored interval is shown as it
  // is.
  connect(txtRetries_, &QLineEdit::textChanged, this, [this] {
    const bool on = bMask::TextToLong(txtRetries_->text()) != 0;
    txtInterval_->setEnabled(on);
    if (!on && !loading_)
      txtInterval_->setText(QStringLiteral("0"));
  });
  connect(txtOutput_, &QLineEdit::textChanged, this, [this] { updateOutput(); });
  connect(txtServer_, &QLineEdit::textChanged, this, [this] {
    txtReplDb_->setEnabled(!txtServer_->text().isEmpty());
    if (txtServer_->text().isEmpty())
      txtReplDb_->clear();
  });
  connect(cmdView_, &QPushButton::clicked, this, &fJobStep::viewOutputFile);
  connect(cmdBrowse_, &QPushButton::clicked, this, &fJobStep::browseOutputFile);
  connect(cmdOpen_, &QPushButton::clicked, this, &fJobStep::openCommandFile);
  connect(cmdParse_, &QPushButton::clicked, this, &fJobStep::parseCommand);
  txtCommand_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(txtCommand_, &QWidget::customContextMenuRequested, this, &fJobStep::commandMenu);
  connect(cmdClose_, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdSave_, &QPushButton::clicked, this, &fJobStep::save);
  mainMod::CenterForm(this);
}

// Gives -1 when no subsystem is selected, which the callers must expect: it fits none of the
// panels.
int fJobStep::code() const { return cboSubsystem_->currentIndex() < 0 ? -1 : cboSubsystem_->currentData().toInt(); }

// A null step means a new one, which starts as TSQL in master with failure action 2 and success
// action 3. The step and its siblings are copied, so edits stay in this dialog. The siblings serve
// as go-to targets and for the check on duplicate names. loading_ holds back the resets that the
// change handlers would otherwise make while the controls are being filled.
void fJobStep::Stuff(const cJobStep *step, const QList<cJobStep> &others) {
  mainMod::WaitCursor wait;
  loading_ = true;
  others_ = others;
  isNew_ = step == nullptr;
  if (step) {
    step_ = *step;
  } else {
    step_ = cJobStep();
    step_.SubSystem = QStringLiteral("TSQL");
    step_.DatabaseName = QStringLiteral("master");
    step_.OnFailAction = 2;
    step_.OnSuccessAction = 3;
    step_.Status = 1;
  }
  const QString server = mainMod::gSQLServer ? mainMod::gSQLServer->Name() : QString();
  setWindowTitle(mainMod::ReplaceTokens(GetText(2500), {QStringLiteral("1%"), QStringLiteral("2%")},
                                        {isNew_ ? GetText(103) : step_.Name, server}));
  // Has to follow the setting of step_, whose StepID is left out of the targets, and precede
  // selectFlow, which searches these lists.
  fillFlowLists();
  txtName_->setText(step_.Name);
  // Only a new step can be named. saveStep() reads this same read-only state to decide whether the
  // name is trimmed, checked and written.
  txtName_->setReadOnly(!isNew_);
  // Stays -1 if the server does not offer the step's subsystem. None of the branches below then
  // loads its special fields, and the first subsystem in the list is selected further down.
  int c = -1;
  for (const Subsystem &s : subsystems_)
    if (s.name.compare(step_.SubSystem, Qt::CaseInsensitive) == 0)
      c = s.code;
  cboSubsystem_->setCurrentIndex(JobMod::ComboIndexOfItemData(c, cboSubsystem_));
  txtExitCode_->setText(QString::number(step_.CmdExecSuccessCode));
  // For a script step DatabaseName holds the language. A name other than VBScript or JavaScript
  // selects the third option and is shown as free text; for those two, the toggled handler clears
  // the text again.
  if (c == 0) {
    txtLanguage_->setText(step_.DatabaseName);
    const int opt = step_.DatabaseName.compare(QLatin1String("VBScript"), Qt::CaseInsensitive) == 0     ? 0
                    : step_.DatabaseName.compare(QLatin1String("JavaScript"), Qt::CaseInsensitive) == 0 ? 1
                                                                                                         : 2;
    optLanguage_[opt]->setChecked(true);
    if (opt == 2)
      txtLanguage_->setText(step_.DatabaseName);
  } else if (c == 7) {
    cboDatabase_->setCurrentIndex(mainMod::ComboIndexOfText(step_.DatabaseName, cboDatabase_));
    // Called outright because setCurrentIndex() sends no signal when the index does not change. It
    // must come before the user is selected, since it empties the user list.
    fillUsers();
    if (!step_.DatabaseName.isEmpty() && !step_.DatabaseUserName.isEmpty())
      cboUser_->setCurrentIndex(mainMod::ComboIndexOfText(step_.DatabaseUserName, cboUser_));
  } else if (c == 5) {
    // A QueueReader step uses DatabaseName as the database on the server named here, so it is
    // loaded only along with a server. saveStep() keeps to the same rule.
    txtServer_->setText(step_.Server);
    if (!step_.Server.isEmpty())
      txtReplDb_->setText(step_.DatabaseName);
  }
  txtCommand_->setPlainText(step_.Command);
  // The item data holds two things in one number: a negative value is a fixed action, a positive
  // one the ID of a step to go to. Action 2 looks for -2, while action 4 with target 3 looks for
  // 3. Action 4 without a target looks for -4, which is not in the list, and so ends in the
  // fallbacks below.
  const auto selectFlow = [](QComboBox *box, qint32 action, qint32 target) {
    int i = action == 4 && target != 0 ? JobMod::ComboIndexOfItemData(target, box) : JobMod::ComboIndexOfItemData(-action, box);
    box->setCurrentIndex(i);
  };
  selectFlow(cboOnSuccess_, step_.OnSuccessAction, step_.OnSuccessStep);
  selectFlow(cboOnFail_, step_.OnFailAction, step_.OnFailStep);
  txtRetries_->setText(QString::number(step_.RetryAttempts));
  txtInterval_->setText(QString::number(step_.RetryInterval));
  // Flags is taken apart as append 2 plus history 4. A value of 6 checks the history box and
  // leaves 2, which selects append; a value of 4 checks the box and leaves 0, which selects
  // overwrite.
  if ((c == 1 || c == 7) && !step_.OutputFileName.isEmpty()) {
    txtOutput_->setText(step_.OutputFileName);
    chkHistory_->setChecked(step_.Flags > 3);
    const int rest = step_.Flags > 3 ? step_.Flags - 4 : step_.Flags;
    (rest == 0 ? optOverwrite_ : optAppend_)->setChecked(true);
  }
  if (cboSubsystem_->currentIndex() < 0)
    cboSubsystem_->setCurrentIndex(0);
  if (cboDatabase_->currentIndex() < 0)
    cboDatabase_->setCurrentIndex(0);
  // A go-to target no longer offered reads as quitting.
  if (cboOnSuccess_->currentIndex() < 0)
    cboOnSuccess_->setCurrentIndex(0);
  // Index 1 is the item with data -2, the same failure action a new step gets. The success list
  // falls back to index 0, data -1.
  if (cboOnFail_->currentIndex() < 0)
    cboOnFail_->setCurrentIndex(1);
  if (cboUser_->currentIndex() < 0)
    cboUser_->setCurrentIndex(0);
  // For a login that is not sysadmin the box still shows the step's user but cannot be changed.
  // saveStep() reads it whether enabled or not.
  cboUser_->setEnabled(mainMod::gSQLServer && mainMod::gSQLServer->Issysadmin());
  if (!optLanguage_[0]->isChecked() && !optLanguage_[1]->isChecked() && !optLanguage_[2]->isChecked())
    optLanguage_[0]->setChecked(true);
  txtLanguage_->setEnabled(optLanguage_[2]->isChecked());
  // Cleared before subsystemChosen() so that the call also resets the fields the subsystem does
  // not use, such as the exit code of a step that is not CmdExec.
  loading_ = false;
  subsystemChosen();
  if (c == 1)
    txtExitCode_->setText(QString::number(step_.CmdExecSuccessCode));
  // Needed for a step without an output file: its text never changes during loading, so the
  // handler that disables the file options may not have run.
  updateOutput();
}

// Gives both lists the same three fixed actions as -1, -2 and -3, followed by one go-to item for
// each other step with its StepID as data. The sign tells the two kinds apart when a step is
// loaded or saved. The step being edited is not offered as its own target.
void fJobStep::fillFlowLists() {
  for (QComboBox *box : {cboOnSuccess_, cboOnFail_}) {
    box->clear();
    box->addItem(GetText(2325), -1);
    box->addItem(GetText(2326), -2);
    box->addItem(GetText(2327), -3);
    for (const cJobStep &s : others_)
      if (s.StepID != step_.StepID)
        box->addItem(GetText(2328) + QStringLiteral(" [%1] %2").arg(QString::number(s.StepID), s.Name), s.StepID);
  }
}

// Rebuilds the list for the current database. Index 0 stands for no particular user, and
// saveStep() writes a user name only for a higher index. Changing the database therefore drops the
// user chosen before.
void fJobStep::fillUsers() {
  cboUser_->clear();
  cboUser_->addItem(GetText(2525), -1);
  const QString db = cboDatabase_->currentText();
  if (!db.isEmpty() && mainMod::gSQLServer) {
    try {
      auto &dbs = mainMod::gSQLServer->Databases();
      if (dbs.Contains(db)) {
        auto &users = dbs.Item(db)->Users();
        for (int i = 1; i <= users.Count(); ++i)
          cboUser_->addItem(users.Item(i)->Name());
      }
    } catch (const SQLDMO::Error &) {
      // Users that cannot be read leave "(Self)" alone.
    }
  }
  cboUser_->setCurrentIndex(0);
}

// Runs when the user picks a subsystem and once at the end of Stuff(). It hides panels without
// clearing most of their fields, so an output file survives a switch from CmdExec to TSQL;
// saveStep() decides by code which fields count.
void fJobStep::subsystemChosen() {
  const int c = code();
  cmdOpen_->setEnabled(c == 0 || c == 7);
  cmdParse_->setVisible(c == 7);
  panLanguage_->setVisible(c == 0);
  panExitCode_->setVisible(c == 1);
  panDatabase_->setVisible(c == 7);
  panOutput_->setVisible(c == 1 || c == 7);
  panReplication_->setVisible(c == 5);
  lblUser_->setVisible(c == 7);
  cboUser_->setVisible(c == 7);
  lblOutput_->setText(GetText(c == 1 ? 2515 : 2517));
  if (loading_)
    return;
  // Puts back to a default what the new subsystem does not use: CmdExec has no script language,
  // and the others have no exit code. Switching from CmdExec to TSQL thus turns an exit code of 5
  // into 0.
  if (c == 1)
    optLanguage_[0]->setChecked(true);
  else
    txtExitCode_->setText(QStringLiteral("0"));
}

// A text of blanks counts as no file. Unchecking the history box here keeps its 4 out of the flags
// when there is no output file.
void fJobStep::updateOutput() {
  const bool on = !txtOutput_->text().trimmed().isEmpty();
  optOverwrite_->setEnabled(on);
  optAppend_->setEnabled(on);
  cmdView_->setEnabled(on);
  chkHistory_->setEnabled(on);
  if (!on)
    chkHistory_->setChecked(false);
}

// The server parses the command without running it and says what it finds.
void fJobStep::parseCommand() {
  if (!mainMod::gSQLServer || code() != 7)
    return;
  // The result is kept until the inner block has ended, so that the wait cursor is gone when the
  // message box opens.
  QString failure;
  {
    mainMod::WaitCursor wait;
    SQLDMO::SQLServer &server = *mainMod::gSQLServer;
    try {
      // This setting belongs to the session: from here on the server checks the syntax of what it
      // gets on this connection and runs none of it.
      server.ExecuteImmediate("SET PARSEONLY ON"_sql);
      // Parsing the user's own command is what the button is for.
      server.ExecuteImmediate(tds::Sql::fromUserBatch(txtCommand_->toPlainText()));
    } catch (const SQLDMO::Error &e) {
      failure = e.Description();
    }
    // In a try block of its own, so that it is sent even when the command did not parse. Were the
    // setting left on, later statements over the shared gSQLServer connection would be parsed but
    // not run.
    try {
      server.ExecuteImmediate("SET PARSEONLY OFF"_sql);
    } catch (const SQLDMO::Error &) {
    }
  }
  if (failure.isEmpty())
    QMessageBox::information(this, mainMod::ExeBaseName(), QStringLiteral("The command parses without errors."));
  else
    QMessageBox::critical(this, GetText(1986), failure);
}

// Has the server read the file and writes the text to a local copy, whose path it returns. An
// empty result with error set is a failure; an empty result with error empty means there is no
// connection. Callers have to look at both.
QString fJobStep::CopyOutputFile(const QString &path, QString &error) {
  error.clear();
  if (!mainMod::gSQLServer)
    return QString();
  const tds::Sql file = tds::quoteLiteral(path.trimmed());
  try {
    auto exists = mainMod::gSQLServer->ExecuteWithResults("EXECUTE master.dbo.xp_fileexist "_sql + file);
    // The first column of xp_fileexist is 0 if there is no such file. A missing or empty result is
    // treated the same way.
    if (!exists || exists->ResultSets() < 1 || exists->Rows() < 1 || exists->GetColumnLong(1, 1) == 0) {
      error = GetText(2950);
      return QString();
    }
    auto lines = mainMod::gSQLServer->ExecuteWithResults("EXECUTE master.dbo.xp_readerrorlog -1, "_sql + file);
    if (!lines || lines->ResultSets() < 1) {
      error = GetText(2950);
      return QString();
    }
    lines->SetCurrentResultSet(1);
    // The name is made of the current day alone, so another view on the same day replaces the
    // copy, even if it is of a different step's file.
    const QString copy = QDir(mainMod::GetTempFolder()).filePath(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                                                                 QStringLiteral(".Txt"));
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure on the
    // way leaves an earlier copy as it was.
    QSaveFile out(copy);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
      error = out.errorString();
      return QString();
    }
    // Every line of the file, the last one too; a long line comes back in
    // pieces, the later ones marked as its continuation.
    QStringList text;
    for (int r = 1; r <= lines->Rows(); ++r) {
      // Rows "abc" with 0, "def" with 1 and "g" with 0 become the two lines "abcdef" and "g". If
      // the result has a single column, or the very first row is marked as a continuation, the row
      // starts a line of its own.
      const bool more = lines->Columns() > 1 && lines->GetColumnLong(r, 2) != 0;
      if (more && !text.isEmpty())
        text.last() += lines->GetColumnString(r, 1);
      else
        text << lines->GetColumnString(r, 1);
    }
    for (const QString &line : text)
      out.write((line + QLatin1Char('\n')).toUtf8());
    // commit() also fails if one of the writes before it failed, so this one check covers the
    // whole loop.
    if (!out.commit()) {
      error = out.errorString();
      return QString();
    }
    return copy;
  } catch (const SQLDMO::Error &e) {
    error = e.Description();
    return QString();
  }
}

void fJobStep::viewOutputFile() {
  QString error, copy;
  {
    mainMod::WaitCursor wait;
    copy = CopyOutputFile(txtOutput_->text(), error);
  }
  // The error is shown after the inner block, once the wait cursor is gone. Without a connection
  // both strings are empty and nothing opens.
  if (!error.isEmpty()) {
    QMessageBox::critical(this, GetText(1986), error);
    return;
  }
  if (!copy.isEmpty())
    shellW::RunShellExecute(QStringLiteral("Open"), copy, QString(), QString(), 1, false);
}

// The output file is on the server's host: its browser picks it.
void fJobStep::browseOutputFile() {
  const QString entered = txtOutput_->text().trimmed();
  // Splits the entered path so the browser can start there: D:\logs\step.txt gives the folder
  // D:\logs and the file step.txt. Without a backslash both parts are empty.
  const int cut = entered.lastIndexOf(QLatin1Char('\\'));
  const QString folder = cut < 0 ? QString() : entered.left(cut);
  const QString file = cut < 0 ? QString() : entered.mid(cut + 1);
  qint32 number = 0;
  QString message, chosen;
  {
    fBr4Fold browser(this);
    browser.setFileMustExist(false);
    browser.setPrompt4Overwrite(true);
    browser.Init(1,
                 mainMod::ReplaceTokens(GetText(2530), {QStringLiteral("1%")},
                                        {mainMod::gSQLServer ? mainMod::gSQLServer->Name() : QString()}),
                 folder, file);
    // When Init() fails the browser is not opened. Its error is copied out here, because the
    // browser is gone by the time the message is shown at the end.
    if (browser.ErrLoadingInit()) {
      browser.GetError(number, message);
    } else {
      browser.exec();
      if (!browser.Cancelled())
        chosen = browser.FullPath();
    }
  }
  // Empty after a cancel or an error, which leaves the entered path as it was. Setting the text
  // also runs updateOutput() through textChanged.
  if (!chosen.isEmpty())
    txtOutput_->setText(chosen);
  txtOutput_->setFocus();
  if (number != 0)
    QMessageBox::critical(this, GetText(1986), message);
}

void fJobStep::commandMenu(const QPoint &at) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("mnuCommand"));
  QAction *cut = menu.addAction(GetText(1931));
  QAction *copy = menu.addAction(GetText(1932));
  QAction *paste = menu.addAction(GetText(1933));
  paste->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
  menu.addSeparator();
  QAction *all = menu.addAction(GetText(1930));
  menu.addSeparator();
  QAction *save = menu.addAction(GetText(29));
  // Returns null when the menu is closed without a choice, and then none of the branches applies.
  QAction *chosen = menu.exec(txtCommand_->mapToGlobal(at));
  if (chosen == cut)
    txtCommand_->cut();
  else if (chosen == copy)
    txtCommand_->copy();
  else if (chosen == paste)
    txtCommand_->insertPlainText(QGuiApplication::clipboard()->text());
  else if (chosen == all)
    txtCommand_->selectAll();
  else if (chosen == save)
    saveCommandToFile();
}

void fJobStep::saveCommandToFile() {
  cOpen dlg;
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  dlg.Title = GetText(2533);
  // The description and the pattern of the filter are divided by a null character, so it has to be
  // added as a QChar and not inside a literal.
  dlg.Filter = GetText(101) + QChar(0) + QStringLiteral("*.*");
  dlg.formHwnd = this;
  dlg.Do_Save();
  // A result of 1 ends without a message, 0 goes on to write the file, and other codes are
  // reported below together with the dialog's text.
  if (dlg.ErrCode == 1)
    return;
  qint32 code = dlg.ErrCode;
  QString description = dlg.ErrMsg;
  if (code == 0) {
    // Opening, writing and committing are one condition, so the first of them to fail skips the
    // rest and its error text is shown. Until commit() succeeds, an existing file keeps its
    // content.
    QSaveFile out(dlg.FullPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text) || out.write(txtCommand_->toPlainText().toUtf8()) < 0 ||
        !out.commit()) {
      code = 75;
      description = out.errorString();
    }
  }
  if (code != 0) {
    mainMod::Beep();
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(code) + QLatin1Char('\n') + description);
  }
}

void fJobStep::openCommandFile() {
  cOpen dlg;
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  // Two titles are enough, since subsystemChosen() enables the button for codes 0 and 7 alone.
  dlg.Title = mainMod::ReplaceTokens(GetText(2531), {QStringLiteral("1%")},
                                     {code() != 0 ? QStringLiteral("TSQL") : GetText(2532)});
  dlg.Filter = GetText(101) + QChar(0) + QStringLiteral("*.*");
  dlg.formHwnd = this;
  dlg.Do_Open();
  if (dlg.ErrCode == 1)
    return;
  QString description;
  qint32 code = dlg.ErrCode;
  if (code == 0)
    code = mainMod::LoadTextFile(dlg.FullPath, txtCommand_, description);
  else
    description = dlg.ErrMsg;
  if (code != 0) {
    mainMod::Beep();
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(code) + QLatin1Char('\n') + description);
  }
}

// Checks first and writes afterwards: up to the question about an empty command step_ is
// untouched, so after a false return the user can correct the input and save again. The output
// path is checked on the server, so this can take a moment.
bool fJobStep::saveStep() {
  mainMod::WaitCursor wait;
  if (!txtName_->isReadOnly())
    txtName_->setText(txtName_->text().trimmed());
  const int c = code();
  const QString name = txtName_->text();
  QString failure;
  // The checks form one chain, so the user hears of the first problem only. Names are compared
  // without regard to case: "Backup" is refused if another step is called "backup". An existing
  // step skips the name checks.
  if (c < 0)
    failure = GetText(2386);
  else if (c == 0 && !optLanguage_[0]->isChecked() && !optLanguage_[1]->isChecked() && !optLanguage_[2]->isChecked())
    failure = GetText(2388);
  else if (!txtName_->isReadOnly() && name.isEmpty())
    failure = GetText(2384);
  else if (!txtName_->isReadOnly() && std::any_of(others_.begin(), others_.end(), [&](const cJobStep &s) {
             return s.Name.compare(name, Qt::CaseInsensitive) == 0;
           }))
    failure = mainMod::ReplaceTokens(GetText(2381), {QStringLiteral("1%"), QStringLiteral("2%")}, {GetText(2385), name});
  // The Agent writes the output file when the step runs: its folder must be
  // there on the server's host.
  const QString output = txtOutput_->text().trimmed();
  if (failure.isEmpty() && (c == 1 || c == 7) && !output.isEmpty() && mainMod::gSQLServer) {
    try {
      auto r = mainMod::gSQLServer->ExecuteWithResults("EXECUTE master.dbo.xp_fileexist "_sql + tds::quoteLiteral(output));
      // Columns 2 and 3 of xp_fileexist tell whether the path is a folder and whether its parent
      // folder exists. The file itself may be missing. If the result has fewer columns, the path
      // is accepted unchecked.
      if (r && r->ResultSets() > 0 && r->Rows() > 0 && r->Columns() >= 3) {
        if (r->GetColumnLong(1, 2) != 0)
          failure = QStringLiteral("The output file %1 is a folder on the server.").arg(output);
        else if (r->GetColumnLong(1, 3) == 0)
          failure = QStringLiteral("The output file %1 cannot be written: its folder does not exist on the server.").arg(output);
      }
    } catch (const SQLDMO::Error &e) {
      failure = e.Description();
    }
  }
  if (!failure.isEmpty()) {
    // The wait cursor set at the top lasts until the method returns, so it has to be undone before
    // a message box is shown.
    mainMod::NormalCursor();
    mainMod::Beep();
    QMessageBox::information(this, GetText(1986), failure);
    return false;
  }
  // An empty command is allowed, but only once the user confirms it.
  if (txtCommand_->toPlainText().trimmed().isEmpty()) {
    mainMod::NormalCursor();
    mainMod::Beep();
    if (QMessageBox::question(this, mainMod::ExeBaseName(), GetText(2387), QMessageBox::Ok | QMessageBox::Cancel) !=
        QMessageBox::Ok)
      return false;
  }
  if (!txtName_->isReadOnly())
    step_.Name = name;
  // Has to run before the fields below are filled. The branches write just what belongs to the
  // chosen subsystem, and nothing at all for a blank server or for the first entry of the user
  // list.
  step_.ResetFields();
  // Stores the name as the server spelled it, not the spelling in fJobStepNames.
  for (const Subsystem &s : subsystems_)
    if (s.code == c)
      step_.SubSystem = s.name;
  // DatabaseName changes its meaning with the code: the script language for 0, the database for 7,
  // and the database on the named server for 5.
  switch (c) {
  case 0:
    step_.DatabaseName = optLanguage_[0]->isChecked()   ? QStringLiteral("VBScript")
                         : optLanguage_[1]->isChecked() ? QStringLiteral("JavaScript")
                                                        : txtLanguage_->text().trimmed();
    break;
  case 1: step_.CmdExecSuccessCode = bMask::TextToLong(txtExitCode_->text()); break;
  case 7:
    step_.DatabaseName = cboDatabase_->currentText();
    if (cboUser_->currentIndex() > 0)
      step_.DatabaseUserName = cboUser_->currentText();
    break;
  case 5:
    if (!txtServer_->text().trimmed().isEmpty()) {
      step_.Server = txtServer_->text().trimmed();
      if (!txtReplDb_->text().trimmed().isEmpty())
        step_.DatabaseName = txtReplDb_->text().trimmed();
    }
    break;
  default: break;
  }
  if (c == 1 || c == 7) {
    step_.OutputFileName = txtOutput_->text().trimmed();
    // The reverse of the split in Stuff(): append gives 2 and history gives 4, so both together
    // are stored as 6, and overwrite without history as 0.
    step_.Flags = (optAppend_->isChecked() ? 2 : 0) + (chkHistory_->isChecked() ? 4 : 0);
  }
  step_.Command = txtCommand_->toPlainText();
  // The reverse of selectFlow in Stuff(): data -3 becomes action 3 with target 0, and data 5
  // becomes action 4 with target step 5.
  const auto flow = [](QComboBox *box, qint32 &action, qint32 &target) {
    const int v = box->currentData().toInt();
    action = v < 0 ? -v : 4;
    target = v < 0 ? 0 : v;
  };
  flow(cboOnSuccess_, step_.OnSuccessAction, step_.OnSuccessStep);
  flow(cboOnFail_, step_.OnFailAction, step_.OnFailStep);
  step_.RetryAttempts = bMask::TextToLong(txtRetries_->text());
  // With 0 retries the interval shown in the disabled field is not written.
  if (step_.RetryAttempts != 0)
    step_.RetryInterval = bMask::TextToLong(txtInterval_->text());
  return true;
}

// Shows a notice first; it has just an OK button, so it informs but does not stop the save. If
// saveStep() refuses, the dialog stays open with the input intact. saved_ is set before accept()
// so that it already holds when the dialog closes.
void fJobStep::save() {
  mainMod::Beep();
  QStringList notes;
  // The five texts are joined without a separator, and the bars they contain become the line
  // breaks.
  for (int id : {2535, 2536, 2537, 2538, 2545})
    notes << GetText(id);
  QString text = mainMod::ReplaceTokens(notes.join(QString()), {QStringLiteral("1%")}, {mainMod::ExeBaseName()});
  text.replace(QLatin1Char('|'), QLatin1Char('\n'));
  QMessageBox::information(this, GetText(2535), text);
  if (!saveStep())
    return;
  saved_ = true;
  accept();
}

// Handles keys that the focused control did not use itself, so Enter still starts a new line in
// the command editor. Elsewhere Enter is swallowed, because QDialog would press its default
// button. Escape still reaches QDialog and closes the dialog.
void fJobStep::keyPressEvent(QKeyEvent *event) {
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && event->modifiers() & Qt::ControlModifier) {
    // Ctrl+Tab and Ctrl+Shift+Tab both step forward, which makes no difference with two pages:
    // from page 1, (1 + 1) % 2 leads back to page 0.
    tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % tabs_->count());
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    return;
  QDialog::keyPressEvent(event);
}

} // namespace agent
