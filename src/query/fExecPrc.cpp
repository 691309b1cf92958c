/*
 * Loads a stored procedure's parameters into a grid, runs the procedure with the typed values and
 * shows results, messages and output values. Two routes share params_ and errors_: LoadExecSP_ADO
 * and RunAdo use a data-access command, LoadExecSP and RunDmo a generated script. Stuff has to
 * name the database and procedure before a load. A load rebuilds params_ and then the grid in the
 * same order, so a grid row is also an index into params_. Server calls that may take long go to a
 * worker, which fills a separate result object; the widgets are written after it has ended.
 */
#include "fExecPrc.h"

#include "AdoCommand.h"
#include "DatabaseConnectionString.h"
#include "DmoQueryResults.h"
#include "ProcedureScript.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "ToolButtons.h"
#include "Twips.h"
#include "WorkRunner.h"
#include "adoBas.h"
#include "bObjDmo2.h"
#include "bSvrIni.h"
#include "cErrMgr.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

using mainMod::GetText;

namespace {

// The literal lies above the signed 32-bit range, so the cast turns it into the negative number
// -2147220991. It is stacked when the procedure is not found or lists no parameters.
constexpr qint32 kErrNoObject = qint32(0x80040201);
// Stands for null both as typed input and as shown output. Inputs are compared with it regardless
// of case, so "<null>" counts too; an empty input is something else and leaves the parameter
// unset.
const QString kNull = QStringLiteral("<NULL>");

// Turns an ADO type number into the text of the type column: type 131 with precision 9 and scale 2
// gives "decimal ( 9 , 2 )". A number outside the cases sets `unsupported`, which makes fillGrid
// lock the input cell of that row.
QString typeText(const ADODB::Parameter &p, bool &unsupported) {
  unsupported = false;
  switch (p.Type) {
  case 2: case 18: return QStringLiteral("smallint");
  case 3: case 19: return QStringLiteral("int");
  case 4: return QStringLiteral("real");
  case 5: return QStringLiteral("float");
  case 6: return QStringLiteral("money");
  case 7: case 133: case 134: case 135: return QStringLiteral("datetime");
  case 11: return QStringLiteral("bit");
  case 12: return QStringLiteral("variant");
  case 14: case 131:
    return QStringLiteral("decimal ( ") + QString::number(p.Precision) + QStringLiteral(" , ") +
           QString::number(p.NumericScale) + QStringLiteral(" )");
  case 16: case 17: return QStringLiteral("tinyint");
  case 20: case 21: return QStringLiteral("bigint");
  case 128: case 204: case 205: return QStringLiteral("binary ( ") + QString::number(p.Size) + QStringLiteral(" )");
  case 129: case 130: return QStringLiteral("char ( ") + QString::number(p.Size) + QStringLiteral(" )");
  case 200: case 201: case 202: case 203: return QStringLiteral("varchar ( ") + QString::number(p.Size) + QStringLiteral(" )");
  default:
    unsupported = true;
    return GetText(12);
  }
}

QString directionText(qint32 d) {
  switch (d) {
  case 0: return GetText(12);
  case 1: return QStringLiteral("Input");
  case 2: return QStringLiteral("Output");
  case 3: return QStringLiteral("Input Output");
  case 4: return QStringLiteral("@RETURN_VALUE");
  default: return QString();
  }
}

// The type a parameter's value must convert to: its base name, lower case.
QString baseType(const fExecPrc::ProcedureParameter &p) {
  // The declared type wins because it is the exact one; the display text stands in when no
  // declaration could be read.
  const QString text = p.DeclaredType.isEmpty() ? p.TypeText : p.DeclaredType;
  // The cut at the bracket comes first, then the one at the space: "varchar ( 20 )" becomes
  // "varchar", and a text of several words keeps its first.
  return text.section(QLatin1Char('('), 0, 0).trimmed().section(QLatin1Char(' '), 0, 0).toLower();
}

// Why the text is no value of the type; empty when it is one (or the type is
// one the server alone can judge).
QString refusal(const QString &base, const QString &text) {
  const QString v = text.trimmed();
  struct Range {
    const char *type;
    qint64 low, high;
  } static const ranges[] = {{"tinyint", 0, 255},
                             {"smallint", -32768, 32767},
                             {"int", -2147483648LL, 2147483647LL},
                             {"bigint", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}};
  for (const Range &r : ranges) {
    if (base != QLatin1String(r.type))
      continue;
    bool ok = false;
    // The conversion itself fails on "1.5" and on a number too big for 64 bits, so these get the
    // first message. 256 for a tinyint converts, but then exceeds the upper limit of 255.
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
      return QStringLiteral("a whole number is expected");
    if (n < r.low || n > r.high)
      return QStringLiteral("the number is out of range (%1 to %2)").arg(QString::number(r.low), QString::number(r.high));
    return QString();
  }
  static const QStringList decimals = {QStringLiteral("decimal"), QStringLiteral("numeric"), QStringLiteral("money"),
                                       QStringLiteral("smallmoney"), QStringLiteral("float"), QStringLiteral("real")};
  if (decimals.contains(base)) {
    // Takes "12", "12.", ".5" and "-1e3"; refuses a lone "." and a decimal comma, whatever the
    // locale. Size and scale are not tested here.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return number.match(v).hasMatch() ? QString() : QStringLiteral("a number is expected");
  }
  if (base == QLatin1String("bit"))
    return v == QLatin1String("0") || v == QLatin1String("1") ? QString() : QStringLiteral("0 or 1 is expected");
  return QString();
}

// An invalid variant is how a null arrives here, so it is shown by the same word the user types
// for one.
QString valueText(const QVariant &v) {
  return v.isValid() ? SQLDMO::QueryResults::valueText(v, tds::SqlType::Unknown) : kNull;
}

using Parameters = QList<fExecPrc::ProcedureParameter>;

// The declarations of the parameters in full, read from the procedure.
void readDeclaredTypes(SQLDMO::Database &db, const QString &proc, Parameters &params) {
  const auto name = ADODB::Command::SplitProcedureName(proc);
  // This lookup is optional: when it fails, DeclaredType stays empty, and baseType and script()
  // fall back on TypeText.
  try {
    tds::Sql sql = "EXEC sp_sproc_columns @procedure_name = "_sql + tds::quoteLiteral(name.second);
    if (!name.first.isEmpty())
      sql += ", @procedure_owner = "_sql + tds::quoteLiteral(name.first);
    auto r = db.ExecuteWithResults(sql);
    if (r->ResultSets() < 1)
      return;
    r->SetCurrentResultSet(1);
    // Finds a column by its name, since the code relies on no fixed order. Columns count from 1,
    // which leaves 0 free to mean "not there".
    auto col = [&](const char *n) {
      for (int c = 1; c <= r->Columns(); ++c)
        if (r->ColumnName(c).compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
          return c;
      return 0;
    };
    const int cName = col("COLUMN_NAME"), cType = col("TYPE_NAME"), cPrec = col("PRECISION"), cLen = col("LENGTH"),
              cScale = col("SCALE");
    for (int row = 1; row <= r->Rows(); ++row) {
      ADODB::Parameter p;
      p.sqlType = ADODB::SqlTypeFromName(r->GetColumnString(row, cType).section(QLatin1Char(' '), 0, 0));
      p.Precision = r->GetColumnLong(row, cPrec);
      p.NumericScale = r->GetColumnLong(row, cScale);
      // A type counts as sized when its declaration says more than its bare name, or when it is
      // unknown. Its size is then taken from PRECISION, which counts characters where LENGTH
      // counts bytes: 20 against 40 for an nvarchar(20).
      const bool sized = p.DeclaredType() != tds::sqlTypeName(p.sqlType) || p.sqlType == tds::SqlType::Unknown;
      p.Size = sized ? p.Precision : r->GetColumnLong(row, cLen);
      // Rows are matched by parameter name, not by position. The return value keeps its plain
      // type, and a type not recognised leaves DeclaredType empty so that the fallback applies.
      const QString pname = r->GetColumnString(row, cName);
      for (fExecPrc::ProcedureParameter &e : params)
        if (e.Name.compare(pname, Qt::CaseInsensitive) == 0 && e.Direction != 4 && p.sqlType != tds::SqlType::Unknown)
          e.DeclaredType = p.DeclaredType();
    }
  } catch (const SQLDMO::Error &) {
  }
}

// The procedure's command on an open data-access connection.
void prepareCommand(ADODB::Command &cmd, const ADODB::ConnectionPtr &conn, const QString &proc, int timeOut) {
  cmd.ActiveConnection = conn;
  cmd.CommandTimeout = timeOut;
  cmd.CommandText = proc;
  // Called as a stored procedure, the command text is just the name, and the values travel as
  // parameters instead of quoted text.
  cmd.CommandType = ADODB::adCmdStoredProc;
}

// What a run through the data-access command brought back, made on the worker.
struct AdoRun {
  cErrMgr errors;
  // Set once the command lists at least one parameter. If it stays false and no error is stacked,
  // RunAdo reports the procedure as not found.
  bool ready = false;
  QString results;
  QStringList messages;
  QList<QPair<int, QString>> outputs; // grid row, value
};

// Runs on the worker, so it touches no widget: it reads its arguments and writes to `run`.
// Parameters and inputs are paired by position, so the list refreshed here has to come in the
// order the grid was loaded in. If the two differ in length, the shorter one ends the loops.
void runCommand(const ADODB::ConnectionPtr &conn, const QString &proc, const QStringList &inputs, const QString &heading,
                AdoRun &run) {
  ADODB::Command cmd;
  prepareCommand(cmd, conn, proc, 0);
  try {
    cmd.RefreshParameters();
  } catch (const ADODB::Error &e) {
    run.errors.PushError(e.Number(), e.Description(), e.Source());
  }
  // A procedure brings at least its return value, so an empty list is taken to mean that there is
  // no such procedure.
  run.ready = cmd.Parameters().Count() > 0;
  if (!run.ready)
    return;
  try {
    for (int i = 0; i < cmd.Parameters().Count() && i < inputs.size(); ++i) {
      ADODB::Parameter &p = cmd.Parameters().Item(i);
      // The return value (4) and a parameter of unknown direction (0) take no input.
      if (p.Direction == 4 || p.Direction == 0)
        continue;
      // Three cases: "<NULL>" sends a null, other text is set as the value, and an empty input
      // skips SetValue, leaving the parameter as the refresh made it.
      const QString &v = inputs[i];
      if (v.compare(kNull, Qt::CaseInsensitive) == 0) {
        p.SetValue(QVariant());
      } else if (!v.isEmpty()) {
        // A pure input of a character type is sized to its text: "abc" for a varchar(20) goes with
        // size 3. Parameters that also return a value keep their declared size, since what comes
        // back may be longer than what was sent.
        if (p.Direction == 1 && (p.Type == 129 || p.Type == 130 || (p.Type >= 200 && p.Type <= 203)))
          p.Size = int(v.size());
        p.SetValue(v);
      }
    }
  } catch (const ADODB::Error &e) {
    run.errors.PushError(e.Number(), e.Description(), e.Source());
  }
  // Stops before Execute when the refresh failed or a value could not be set, so the procedure
  // never runs with only part of its inputs.
  if (run.errors.Count() != 0)
    return;
  try {
    ADODB::RecordsetPtr rs = cmd.Execute();
    QString text;
    int shown = 0;
    while (rs) {
      // A statement without a row set, or with an empty one, gets no heading and no number: of
      // three results with the second empty, the others are headed 1 and 2.
      if (rs->State() == ADODB::adStateOpen && !rs->Eof()) {
        const QString title = mainMod::ReplaceTokens(heading, {QStringLiteral("1%"), QStringLiteral("2%")},
                                                     {QString::number(++shown), QLocale().toString(rs->RecordCount())});
        QStringList names;
        for (int f = 0; f < rs->FieldCount(); ++f)
          names << rs->Fields(f).Name;
        // The heading is underlined to its own length. Rows are parted by a lone carriage return
        // here, which the replacement after the loop turns into a line feed.
        text += title + QStringLiteral("\r\n") + QString(title.size(), QLatin1Char('=')) + QStringLiteral("\r\n") +
                names.join(QLatin1Char('\t')) + QStringLiteral("\r\n\r\n") +
                rs->GetString(2, 0, QStringLiteral("\t"), QStringLiteral("\r"), QString()) + QStringLiteral("\r\n\r\n");
      }
      try {
        // An error at this step ends the walk as a missing next result does: the text gathered so
        // far stays, and the output values are still read.
        rs = rs->NextRecordset();
      } catch (const ADODB::Error &) {
        rs.reset();
      }
    }
    // Pairs are replaced before single carriage returns. The other way round, each "\r\n" would
    // become two line feeds and the text would gain blank lines.
    run.results = text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Must follow the walk through the result sets: the server sends output values and the return
    // status after the rows. The index is kept with the value because it names the grid row to
    // fill.
    for (int i = 0; i < cmd.Parameters().Count() && i < inputs.size(); ++i) {
      const ADODB::Parameter &p = cmd.Parameters().Item(i);
      if (p.Direction == 4 || p.Direction == 3 || p.Direction == 2)
        run.outputs.append({i, valueText(p.Value())});
    }
  } catch (const ADODB::Error &e) {
    run.errors.PushError(e.Number(), e.Description(), e.Source());
  }
}

// The result sets of the script, as the results pane shows them.
QString resultText(SQLDMO::QueryResults *r, const QString &heading) {
  QString text;
  // Result sets count from 1, and a null `r` gives an empty text. Unlike runCommand, a set without
  // rows still gets its heading here.
  for (int i = 1; r && i <= r->ResultSets(); ++i) {
    r->SetCurrentResultSet(i);
    text += mainMod::ReplaceTokens(heading, {QStringLiteral("1%"), QStringLiteral("2%")},
                                   {QString::number(i), QLocale().toString(r->Rows())}) + QStringLiteral("\r\n");
    // Just the first two lines of this range are kept; the loop below fetches the rows itself,
    // beginning again at row 1.
    const QStringList head = r->GetRangeString(0, 1).split(QStringLiteral("\r\n"));
    text += head.mid(0, 2).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // Rows are fetched in blocks of 1000, the last one cut to the row count: 2500 rows come as 1
    // to 1000, 1001 to 2000 and 2001 to 2500.
    for (int first = 1; first <= r->Rows(); first += 1000)
      text += r->GetRangeString(first, qMin(first + 999, r->Rows())) + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n\r\n");
  }
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

fExecPrc::fExecPrc(QWidget *parent) : QDialog(parent), errors_(std::make_unique<cErrMgr>()) {
  setObjectName(QStringLiteral("fExecPrc"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto *bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("Tbar"));
  // A tip number of 0 means no tip text. The keys are the names tool() looks up, and the connects
  // below use its result untested, so a key changed here must change there too.
  const struct {
    const char *key;
    int tip;
    const char *caption;
  } keys[] = {{"End", 997, "Close"},        {"Run", 608, "Run"},  {"Stop", 1, "Stop"},
               {"FitGrid", 712, "Fit"},       {"Refresh", 357, "Refresh"}, {"SQL", 0, "SQL"}};
  for (const auto &k : keys)
    tools_ << query::AddToolButton(bar, QLatin1String(k.key), QLatin1String(k.caption), k.tip ? GetText(k.tip) : QString());
  // On while a run goes: it cancels the procedure on the server.
  tool(QStringLiteral("Stop"))->setToolTip(GetText(1).remove(QLatin1Char('&')));
  tool(QStringLiteral("Stop"))->setEnabled(false);
  auto *spacer = new QWidget(bar);
  // The empty widget takes up the spare width and so pushes the check box to the far end of the
  // bar.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  chkAdo_ = new QCheckBox(GetText(2096), bar);
  chkAdo_->setObjectName(QStringLiteral("chkADO"));
  chkAdo_->setChecked(true);
  bar->addWidget(chkAdo_);
  layout->addWidget(bar);

  flex_ = new QTableWidget(this);
  flex_->setObjectName(QStringLiteral("Flex"));
  flex_->setColumnCount(6);
  flex_->verticalHeader()->hide();
  // Other methods address these columns by number: 1 name, 2 type, 3 direction, 4 input, 5 output.
  // Column 0 stays empty.
  flex_->setHorizontalHeaderLabels({QString(), GetText(1901), GetText(170), GetText(1902), GetText(2092), GetText(2093)});
  flex_->setColumnWidth(0, Twips::ToPixels(300));
  flex_->setColumnWidth(2, Twips::ToPixels(1200));
  flex_->setColumnWidth(3, Twips::ToPixels(1500));
  flex_->setColumnWidth(4, Twips::ToPixels(1800));
  flex_->setColumnWidth(5, Twips::ToPixels(1800));
  flex_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  // The filter sees a key press before the grid does, which lets Ctrl+0 work as a command instead
  // of as typing.
  flex_->installEventFilter(this);
  layout->addWidget(flex_, 1);

  tStrip_ = new QTabBar(this);
  tStrip_->setObjectName(QStringLiteral("tStrip"));
  tStrip_->addTab(QStringLiteral("Results"));
  tStrip_->addTab(QStringLiteral("Messages"));
  tStrip_->setExpanding(false);
  layout->addWidget(tStrip_);
  panes_ = new QStackedWidget(this);
  // Pane 0 takes results and pane 1 messages. The order must match the tabs, because the tab index
  // is passed straight on to the stack.
  for (int i = 0; i < 2; ++i) {
    rtfResult_[i] = new QPlainTextEdit(panes_);
    rtfResult_[i]->setObjectName(QStringLiteral("rtfResult(%1)").arg(i));
    rtfResult_[i]->setReadOnly(true);
    rtfResult_[i]->setLineWrapMode(QPlainTextEdit::NoWrap);
    rtfResult_[i]->setFont(QFont(QStringLiteral("Courier New"), 9));
    panes_->addWidget(rtfResult_[i]);
  }
  layout->addWidget(panes_, 1);
  resize(Twips::ToPixels(9000), Twips::ToPixels(6500));

  // Each command first ends the cell edit, so that it acts on the value typed.
  for (QToolButton *b : tools_)
    connect(b, &QToolButton::pressed, this, [this] { query::CommitEdit(flex_); });
  connect(tool(QStringLiteral("End")), &QToolButton::clicked, this, &QDialog::accept);
  connect(tool(QStringLiteral("Run")), &QToolButton::clicked, this, [this] {
    query::CommitEdit(flex_);
    if (chkAdo_->isChecked())
      RunAdo();
    else
      RunDmo(false);
  });
  connect(tool(QStringLiteral("SQL")), &QToolButton::clicked, this, [this] {
    query::CommitEdit(flex_);
    RunDmo(true);
  });
  connect(tool(QStringLiteral("FitGrid")), &QToolButton::clicked, this, [this] {
    int others = 0;
    for (int c = 0; c < flex_->columnCount(); ++c)
      if (c != 1)
        others += flex_->columnWidth(c);
    // The name column gets what the others leave, but never less than 200 twips: with a viewport
    // of 800 pixels and 650 for the others it becomes 150 wide.
    flex_->setColumnWidth(1, qMax(Twips::ToPixels(200), flex_->viewport()->width() - others));
  });
  connect(tool(QStringLiteral("Refresh")), &QToolButton::clicked, this, [this] {
    // Needed before the reload: keepInputs carries typed values over from params_, and text still
    // in an editor has not got there yet.
    query::CommitEdit(flex_);
    if (chkAdo_->isChecked())
      LoadExecSP_ADO();
    else
      LoadExecSP();
    showStack();
  });
  connect(chkAdo_, &QCheckBox::toggled, this, [this](bool on) {
    query::CommitEdit(flex_);
    // The script belongs to the route without the command, so its button is available just while
    // the box is unchecked.
    tool(QStringLiteral("SQL"))->setEnabled(!on);
    selectTab(0);
  });
  // The box was checked before its signal was connected, so the handler above has not run yet and
  // the matching state is set by hand.
  tool(QStringLiteral("SQL"))->setEnabled(false);
  connect(tStrip_, &QTabBar::currentChanged, this, [this](int i) { panes_->setCurrentIndex(i); });
  // Just the input column feeds params_. The flag keeps out changes made by the code itself, as
  // fillGrid and SetInputValue write to the same items.
  connect(flex_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    if (!filling_ && item->column() == 4)
      SetInputValue(item->row(), item->text());
  });
}

fExecPrc::~fExecPrc() {
  // A cell editor still open commits when the window hides on its way out:
  // the list it would write to is gone by then.
  flex_->disconnect(this);
}

QToolButton *fExecPrc::tool(const QString &key) const {
  return query::FindToolButton(tools_, key);
}

void fExecPrc::selectTab(int i) {
  tStrip_->setCurrentIndex(i);
  panes_->setCurrentIndex(i);
}

// Can be called after a run whatever its outcome, since an empty stack shows nothing.
void fExecPrc::showStack() {
  if (errors_->Count() == 0)
    return;
  QString text;
  adoBas::ShowErrorStack(errors_, text, true, false);
}

// Just records the target; list and grid keep their content until a load is called. The name is
// quoted once here, and later steps use proc_ in that form or have it split into owner and name.
void fExecPrc::Stuff(const QString &sDbName, const QString &sFullQualifiedProc) {
  db_ = sDbName;
  proc_ = bObjDmo2::QuoteName(sFullQualifiedProc).text();
}

void fExecPrc::SetInputValue(int row, const QString &text) {
  if (row < 0 || row >= params_.size())
    return;
  params_[row].InputValue = text.trimmed();
  if (QTableWidgetItem *item = flex_->item(row, 4)) {
    // Writing the trimmed text back fires itemChanged, which would call this method again. The
    // former state is restored, not simply cleared, so that a caller in the middle of filling
    // stays protected.
    const bool was = filling_;
    filling_ = true;
    item->setText(text.trimmed());
    filling_ = was;
  }
}

bool fExecPrc::eventFilter(QObject *watched, QEvent *event) {
  if (watched == flex_ && event->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(event);
    const int row = flex_->currentRow();
    // Ctrl+0 puts "<NULL>" into the current row, whichever of its columns is current. On a row
    // whose input is locked nothing is set, but the key is still used up.
    if (k->key() == Qt::Key_0 && (k->modifiers() & Qt::ControlModifier) && row >= 0 && row < params_.size()) {
      QTableWidgetItem *item = flex_->item(row, 4);
      if (item && (item->flags() & Qt::ItemIsEditable))
        SetInputValue(row, kNull);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// A data-access connection to the database, set up here and opened on the
// worker; the failure goes onto the stack.
ADODB::ConnectionPtr fExecPrc::prepareConnection(int commandTimeout) {
  ADODB::ConnectionPtr conn;
  // A true result means failure here: the connection could not be prepared and the caller gets
  // null.
  if (adoBas::PrepareAdoConnection(conn, query::DatabaseConnectionString(db_), errors_.get(), 3, commandTimeout))
    return nullptr;
  return conn;
}

void fExecPrc::stopped(const work::WorkRunner &runner) {
  // A Stop ends the run quietly: the messages say so, no error box.
  errors_ = std::make_unique<cErrMgr>();
  // Appended, not set, so that messages the run had already brought stay above this line.
  rtfResult_[1]->appendPlainText(GetText(1986) + QStringLiteral(": ") + QString::number(runner.errorNumber()) +
                                 QStringLiteral(" - ") + runner.errorDescription());
  selectTab(1);
}

void fExecPrc::LoadExecSP_ADO() {
  loadedByDmo_ = false;
  errors_ = std::make_unique<cErrMgr>();
  // An empty or non-numeric setting converts to 0, and the worker below then uses 30 seconds; a
  // setting of "60" is used as it is.
  const int timeOut = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::TimeOut).trimmed().toInt();
  const ADODB::ConnectionPtr conn = prepareConnection(30);
  if (!conn)
    return;
  // Opened and read on a worker.
  struct Loaded {
    cErrMgr errors;
    QList<ADODB::Parameter> params;
  };
  // The worker gets this object and copies of the other values, and reads no member of the window.
  // Its findings move into errors_ and params_ only after run() has returned.
  auto loaded = std::make_shared<Loaded>();
  const QString proc = proc_;
  work::WorkRunner runner(this);
  runner.run([conn, proc, timeOut, loaded](work::WorkContext &ctx) {
    if (adoBas::OpenPreparedAdoConnection(conn, &loaded->errors))
      return;
    {
      // The inner block makes this object end before the connection it was given is closed.
      work::Watching watching(ctx, conn->tdsConnection());
      if (watching.wanted()) {
        ADODB::Command cmd;
        prepareCommand(cmd, conn, proc, timeOut == 0 ? 30 : timeOut);
        try {
          cmd.RefreshParameters();
        } catch (const ADODB::Error &e) {
          loaded->errors.PushError(e.Number(), e.Description(), e.Source());
        }
        for (const ADODB::Parameter &p : cmd.Parameters())
          loaded->params << p;
      }
    }
    conn->Close();
  });
  *errors_ = loaded->errors;
  // Just one cause is reported: errors the worker stacked come first, then the runner's own, and
  // the missing object only if neither is there.
  if (errors_->Count() == 0 && runner.errorNumber() != 0)
    errors_->PushError(runner.errorNumber(), runner.errorDescription(), proc_);
  if (errors_->Count() == 0 && loaded->params.isEmpty())
    errors_->PushError(kErrNoObject, GetText(982), proc_);
  // Up to here params_ is untouched, so after a failed load the former list and grid remain.
  if (errors_->Count() != 0)
    return;
  // Copied before the clear, because keepInputs needs the old values once the new list is
  // complete.
  const Parameters before = params_;
  params_.clear();
  for (const ADODB::Parameter &p : loaded->params) {
    ProcedureParameter e;
    e.Name = p.Name;
    e.Direction = p.Direction;
    e.DataType = p.Type;
    // Fills two fields at once: the text is returned and Unsupported is set through the reference.
    e.TypeText = typeText(p, e.Unsupported);
    e.InputValue = p.IsEmpty() ? QString() : p.Value().toString();
    e.DeclaredType = p.DeclaredType();
    params_ << e;
  }
  keepInputs(before);
  fillGrid();
}

// Names are compared regardless of case, so a 5 typed for @id survives when the reload lists @ID.
// Empty old values are passed over and do not wipe a value the load brought.
void fExecPrc::keepInputs(const Parameters &before) {
  for (ProcedureParameter &e : params_) {
    if (e.Direction == 0 || e.Direction == 4)
      continue;
    for (const ProcedureParameter &old : before)
      if (old.Name.compare(e.Name, Qt::CaseInsensitive) == 0 && old.Direction != 4 &&
          !old.InputValue.toString().isEmpty())
        e.InputValue = old.InputValue;
  }
}

bool fExecPrc::checkInputs() {
  for (int i = 0; i < params_.size(); ++i) {
    const ProcedureParameter &p = params_[i];
    const QString v = p.InputValue.toString();
    // Empty and "<NULL>" inputs hold nothing to convert, and return values or unknown directions
    // are not sent as input, so they pass.
    if (p.Direction == 0 || p.Direction == 4 || v.isEmpty() || v.compare(kNull, Qt::CaseInsensitive) == 0)
      continue;
    const QString why = refusal(baseType(p), v);
    if (why.isEmpty())
      continue;
    // The list index is also the grid row. The check stops at the first bad value, so a second one
    // shows up at the next attempt.
    flex_->setCurrentCell(i, 4);
    mainMod::Beep();
    QMessageBox box(QMessageBox::Warning, mainMod::ExeBaseName(),
                    QStringLiteral("The value of %1 (%2) is not valid: %3\n%4.")
                        .arg(p.Name, p.DeclaredType.isEmpty() ? p.TypeText : p.DeclaredType, v, why),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("invalidValue"));
    box.exec();
    return false;
  }
  return true;
}

void fExecPrc::LoadExecSP() {
  errors_ = std::make_unique<cErrMgr>();
  loadedByDmo_ = true;
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  auto sp = bObjDmo2::GetStoredProcedure(server.get(), db_, proc_);
  if (!sp) {
    errors_->PushError(kErrNoObject, GetText(982), proc_);
    return;
  }
  try {
    // The parameters and their declarations, read on a worker.
    const auto shared = server->Databases().Item(db_);
    // The worker gets a Database object of its own, built on the core and row of the listed one
    // and kept alive by the shared pointer.
    const auto db = std::make_shared<SQLDMO::Database>(shared->core(), shared->row());
    const QString proc = proc_;
    const Parameters before = params_;
    // An exception leaves before the assignment, so a failed read keeps the former list.
    params_ = work::load(this, server, [sp, db, proc](work::WorkContext &) {
      auto r = sp->EnumParameters();
      Parameters params;
      // Added by hand as the first entry, because script() takes index 0 for the return status.
      // Marking it unsupported keeps its input locked.
      ProcedureParameter ret;
      ret.Name = QStringLiteral("@RET_VALUE");
      ret.Direction = 4;
      ret.TypeText = QStringLiteral("int");
      ret.DataType = 3;
      ret.Unsupported = true;
      params << ret;
      r->SetCurrentResultSet(1);
      for (int row = 1; row <= r->Rows(); ++row) {
        ProcedureParameter e;
        e.Name = r->GetColumnString(row, 1);
        e.TypeText = mainMod::FormatTypeLength(r->GetColumnString(row, 2), r->GetColumnLong(row, 3));
        // A zero flag means input; any other makes the parameter input and output, as a T-SQL
        // OUTPUT parameter also takes a value in.
        e.Direction = r->GetColumnLong(row, 5) == 0 ? 1 : 3;
        params << e;
      }
      // Comes last because it looks up parameters by name in the finished list. It adds
      // DeclaredType and leaves the displayed TypeText alone.
      readDeclaredTypes(*db, proc, params);
      return params;
    });
    keepInputs(before);
  } catch (const SQLDMO::Error &e) {
    errors_->PushError(e.Number(), e.Description(), proc_);
  }
  if (errors_->Count() == 0)
    fillGrid();
}

void fExecPrc::fillGrid() {
  // Held until the end of the method: each new item would otherwise reach the itemChanged handler
  // and be written back into the list being read.
  filling_ = true;
  setWindowTitle(mainMod::ReplaceTokens(GetText(2091), {QStringLiteral("1%"), QStringLiteral("2%")}, {db_, proc_}));
  flex_->setRowCount(int(params_.size()));
  const QColor readOnly = palette().color(QPalette::Inactive, QPalette::Window);
  for (int r = 0; r < params_.size(); ++r) {
    const ProcedureParameter &e = params_[r];
    const QString cells[] = {QString(), e.Name, e.TypeText, directionText(e.Direction), e.InputValue.toString(), QString()};
    for (int c = 0; c < 6; ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      // Only an input cell whose type is supported and whose direction is known and not the return
      // value can be edited; the other cells are locked and, except for column 0, shaded.
      const bool editable = c == 4 && !e.Unsupported && e.Direction != 0 && e.Direction != 4;
      item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
      if (!editable && c > 0)
        item->setBackground(readOnly);
      flex_->setItem(r, c, item);
    }
  }
  if (!params_.isEmpty())
    flex_->setCurrentCell(0, 1);
  // Clicks the button from code so that the width rule stays in one place, its handler.
  tool(QStringLiteral("FitGrid"))->click();
  filling_ = false;
}

void fExecPrc::RunAdo() {
  if (!checkInputs())
    return;
  // Cleared only after the check, so a refused value leaves the output of the last run on view.
  rtfResult_[0]->clear();
  rtfResult_[1]->clear();
  errors_ = std::make_unique<cErrMgr>();
  // No time limit: the run ends with the procedure, or with Stop.
  const ADODB::ConnectionPtr conn = prepareConnection(0);
  if (!conn) {
    showStack();
    return;
  }
  // One entry per row, empty ones included, because runCommand pairs inputs and parameters by
  // position.
  QStringList inputs;
  for (const ProcedureParameter &p : params_)
    inputs << p.InputValue.toString();
  const QString proc = proc_, heading = GetText(2095);
  auto run = std::make_shared<AdoRun>();
  // The Stop button is handed to the runner, and cancelled() tells afterwards whether the run was
  // ended that way.
  work::WorkRunner runner(this, {tool(QStringLiteral("Stop"))});
  runner.run([conn, proc, inputs, heading, run](work::WorkContext &ctx) {
    if (adoBas::OpenPreparedAdoConnection(conn, &run->errors))
      return;
    {
      work::Watching watching(ctx, conn->tdsConnection());
      if (watching.wanted())
        runCommand(conn, proc, inputs, heading, *run);
    }
    // Messages have to be collected before the connection closes, and they are taken even if the
    // command failed.
    for (const ADODB::Error &e : conn->Errors())
      run->messages << e.Description();
    conn->Close();
  });
  rtfResult_[0]->setPlainText(run->results);
  for (const auto &[row, value] : run->outputs) {
    params_[row].OutputValue = value;
    if (QTableWidgetItem *item = flex_->item(row, 5))
      item->setText(value);
  }
  rtfResult_[1]->setPlainText(run->messages.join(QLatin1Char('\n')));
  // Tested after the panes are filled, so whatever arrived before the Stop stays visible. Errors
  // caused by the cancel itself are not copied to the stack.
  if (runner.cancelled()) {
    stopped(runner);
    return;
  }
  *errors_ = run->errors;
  if (errors_->Count() == 0 && runner.errorNumber() != 0)
    errors_->PushError(runner.errorNumber(), runner.errorDescription(), proc_);
  if (errors_->Count() == 0 && !run->ready)
    errors_->PushError(kErrNoObject, GetText(982), proc_);
  showStack();
}

tds::Sql fExecPrc::script() const {
  QList<ProcedureScript::Parameter> params;
  // Index 0 is taken for the return status. Another parameter without a declared type goes in
  // under its TypeText with the length stripped.
  for (int i = 0; i < params_.size(); ++i) {
    const ProcedureParameter &e = params_[i];
    // The return status as listed; the others as declared in full.
    const QString type =
        i == 0 ? e.TypeText : e.DeclaredType.isEmpty() ? mainMod::StripTypeLength(e.TypeText) : e.DeclaredType;
    params.append({e.Name, type, e.Direction, e.InputValue.toString()});
  }
  const auto name = ADODB::Command::SplitProcedureName(proc_);
  return ProcedureScript::Build(db_, name.first, name.second, params, ProcedureScript::Values::Given);
}

QString fExecPrc::BuildScript() const { return script().text(); }

void fExecPrc::RunDmo(bool showOnly) {
  if (!checkInputs())
    return;
  rtfResult_[0]->clear();
  errors_ = std::make_unique<cErrMgr>();
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!bObjDmo2::GetStoredProcedure(server.get(), db_, proc_))
    errors_->PushError(kErrNoObject, GetText(982), proc_);
  // To show the script, a list loaded through the command is first read again by the library
  // route, typed values kept. LoadExecSP renews errors_, which is why the count is tested once
  // more below.
  if (errors_->Count() == 0 && !loadedByDmo_ && showOnly) {
    LoadExecSP();
  }
  if (errors_->Count() == 0) {
    tds::Sql sql;
    try {
      sql = script();
    } catch (const SQLDMO::Error &e) {
      // A value the script cannot carry: nothing is sent, the grid stays.
      errors_->PushError(e.Number(), e.Description(), proc_);
      showStack();
      return;
    }
    // Showing ends here: the text opens in a modal window and nothing is run.
    if (showOnly) {
      fResult view(this);
      view.setWindowTitle(windowTitle());
      view.WWrapVisible(false);
      view.Action(0);
      view.SetText(sql.text());
      view.exec();
      return;
    }
    struct Ran {
      QString results, messages;
    };
    // Declared outside the try block so that the handler below can still ask whether the run was
    // cancelled.
    work::WorkRunner runner(this, {tool(QStringLiteral("Stop"))});
    try {
      const auto shared = server->Databases().Item(db_);
      const auto db = std::make_shared<SQLDMO::Database>(shared->core(), shared->row());
      const QString heading = GetText(2095);
      const Ran ran = runner.load(server, [db, sql, heading](work::WorkContext &) {
        Ran out;
        // Rows come back as the return value, messages through the second argument; both are
        // turned into plain text on the worker.
        const auto r = db->ExecuteWithResultsAndMessages(sql, out.messages);
        out.results = resultText(r.get(), heading);
        out.messages.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return out;
      });
      rtfResult_[0]->setPlainText(ran.results);
      rtfResult_[1]->setPlainText(ran.messages);
      selectTab(0);
    } catch (const SQLDMO::Error &e) {
      // A Stop also arrives as an exception. The messages pane still holds the previous run's
      // text, as this method cleared just the results, so it is emptied before stopped() appends
      // its line.
      if (runner.cancelled()) {
        rtfResult_[1]->clear();
        stopped(runner);
        return;
      }
      errors_->PushError(e.Number(), e.Description(), QString());
    }
  }
  // Reached after success as well, when the stack is empty and nothing is shown.
  showStack();
}
