#include "fExecPrc.h"

#include "AdoCommand.h"
#include "DatabaseConnectionString.h"
#include "DmoQueryResults.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "ToolButtons.h"
#include "Twips.h"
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
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

constexpr qint32 kErrNoObject = qint32(0x80040201);
const QString kNull = QStringLiteral("<NULL>");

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

QString valueText(const QVariant &v) {
  return v.isValid() ? SQLDMO::QueryResults::valueText(v, tds::SqlType::Unknown) : kNull;
}

} // namespace

fExecPrc::fExecPrc(QWidget *parent) : QDialog(parent), errors_(std::make_unique<cErrMgr>()) {
  setObjectName(QStringLiteral("fExecPrc"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto *bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("Tbar"));
  const struct {
    const char *key;
    int tip;
    const char *caption;
  } keys[] = {{"End", 997, "Close"}, {"Run", 608, "Run"}, {"FitGrid", 712, "Fit"}, {"Refresh", 357, "Refresh"}, {"SQL", 0, "SQL"}};
  for (const auto &k : keys)
    tools_ << query::AddToolButton(bar, QLatin1String(k.key), QLatin1String(k.caption), k.tip ? GetText(k.tip) : QString());
  auto *spacer = new QWidget(bar);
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
  flex_->setHorizontalHeaderLabels({QString(), GetText(1901), GetText(170), GetText(1902), GetText(2092), GetText(2093)});
  flex_->setColumnWidth(0, Twips::ToPixels(300));
  flex_->setColumnWidth(2, Twips::ToPixels(1200));
  flex_->setColumnWidth(3, Twips::ToPixels(1500));
  flex_->setColumnWidth(4, Twips::ToPixels(1800));
  flex_->setColumnWidth(5, Twips::ToPixels(1800));
  flex_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  flex_->installEventFilter(this);
  layout->addWidget(flex_, 1);

  tStrip_ = new QTabBar(this);
  tStrip_->setObjectName(QStringLiteral("tStrip"));
  tStrip_->addTab(QStringLiteral("Results"));
  tStrip_->addTab(QStringLiteral("Messages"));
  tStrip_->setExpanding(false);
  layout->addWidget(tStrip_);
  panes_ = new QStackedWidget(this);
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

  connect(tool(QStringLiteral("End")), &QToolButton::clicked, this, &QDialog::accept);
  connect(tool(QStringLiteral("Run")), &QToolButton::clicked, this, [this] {
    if (chkAdo_->isChecked())
      RunAdo();
    else
      RunDmo(false);
  });
  connect(tool(QStringLiteral("SQL")), &QToolButton::clicked, this, [this] { RunDmo(true); });
  connect(tool(QStringLiteral("FitGrid")), &QToolButton::clicked, this, [this] {
    int others = 0;
    for (int c = 0; c < flex_->columnCount(); ++c)
      if (c != 1)
        others += flex_->columnWidth(c);
    flex_->setColumnWidth(1, qMax(Twips::ToPixels(200), flex_->viewport()->width() - others));
  });
  connect(tool(QStringLiteral("Refresh")), &QToolButton::clicked, this, [this] {
    if (chkAdo_->isChecked())
      LoadExecSP_ADO();
    else
      LoadExecSP();
    showStack();
  });
  connect(chkAdo_, &QCheckBox::toggled, this, [this](bool on) {
    tool(QStringLiteral("SQL"))->setEnabled(!on);
    selectTab(0);
  });
  tool(QStringLiteral("SQL"))->setEnabled(false);
  connect(tStrip_, &QTabBar::currentChanged, this, [this](int i) { panes_->setCurrentIndex(i); });
  connect(flex_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    if (!filling_ && item->column() == 4)
      SetInputValue(item->row(), item->text());
  });
}

fExecPrc::~fExecPrc() = default;

QToolButton *fExecPrc::tool(const QString &key) const {
  return query::FindToolButton(tools_, key);
}

void fExecPrc::selectTab(int i) {
  tStrip_->setCurrentIndex(i);
  panes_->setCurrentIndex(i);
}

void fExecPrc::showStack() {
  if (errors_->Count() == 0)
    return;
  QString text;
  adoBas::ShowErrorStack(errors_, text, true, false);
}

void fExecPrc::Stuff(const QString &sDbName, const QString &sFullQualifiedProc) {
  db_ = sDbName;
  proc_ = bObjDmo2::QuoteName(sFullQualifiedProc).text();
}

void fExecPrc::SetInputValue(int row, const QString &text) {
  if (row < 0 || row >= params_.size())
    return;
  params_[row].InputValue = text.trimmed();
  if (QTableWidgetItem *item = flex_->item(row, 4)) {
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
    if (k->key() == Qt::Key_0 && (k->modifiers() & Qt::ControlModifier) && row >= 0 && row < params_.size()) {
      QTableWidgetItem *item = flex_->item(row, 4);
      if (item && (item->flags() & Qt::ItemIsEditable))
        SetInputValue(row, kNull);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The declarations of the parameters in full, read from the procedure.
void fExecPrc::readDeclaredTypes() {
  if (!mainMod::gSQLServer)
    return;
  const auto name = ADODB::Command::SplitProcedureName(proc_);
  try {
    tds::Sql sql = "EXEC sp_sproc_columns @procedure_name = "_sql + tds::quoteLiteral(name.second);
    if (!name.first.isEmpty())
      sql += ", @procedure_owner = "_sql + tds::quoteLiteral(name.first);
    auto r = mainMod::gSQLServer->Databases().Item(db_)->ExecuteWithResults(sql);
    if (r->ResultSets() < 1)
      return;
    r->SetCurrentResultSet(1);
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
      const bool sized = p.DeclaredType() != tds::sqlTypeName(p.sqlType) || p.sqlType == tds::SqlType::Unknown;
      p.Size = sized ? p.Precision : r->GetColumnLong(row, cLen);
      const QString pname = r->GetColumnString(row, cName);
      for (ProcedureParameter &e : params_)
        if (e.Name.compare(pname, Qt::CaseInsensitive) == 0 && e.Direction != 4 && p.sqlType != tds::SqlType::Unknown)
          e.DeclaredType = p.DeclaredType();
    }
  } catch (const SQLDMO::Error &) {
  }
}

ADODB::ConnectionPtr fExecPrc::openCommand(ADODB::Command &cmd) {
  const int timeOut = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::TimeOut).trimmed().toInt();
  ADODB::ConnectionPtr conn;
  if (adoBas::OpenAdoConnection(conn, query::DatabaseConnectionString(db_), errors_.get(), 3, 30))
    return nullptr;
  cmd.ActiveConnection = conn;
  cmd.CommandTimeout = timeOut == 0 ? 30 : timeOut;
  cmd.CommandText = proc_;
  cmd.CommandType = ADODB::adCmdStoredProc;
  try {
    cmd.RefreshParameters();
  } catch (const ADODB::Error &e) {
    errors_->PushError(e.Number(), e.Description(), e.Source());
  }
  return conn;
}

void fExecPrc::LoadExecSP_ADO() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  loadedByDmo_ = false;
  errors_ = std::make_unique<cErrMgr>();
  ADODB::Command cmd;
  ADODB::ConnectionPtr conn = openCommand(cmd);
  const bool ok = conn && cmd.Parameters().Count() > 0;
  if (!ok && errors_->Count() == 0)
    errors_->PushError(kErrNoObject, GetText(982), proc_);
  if (ok) {
    params_.clear();
    for (const ADODB::Parameter &p : cmd.Parameters()) {
      ProcedureParameter e;
      e.Name = p.Name;
      e.Direction = p.Direction;
      e.DataType = p.Type;
      e.TypeText = typeText(p, e.Unsupported);
      e.InputValue = p.IsEmpty() ? QString() : p.Value().toString();
      e.DeclaredType = p.DeclaredType();
      params_ << e;
    }
  }
  if (conn)
    conn->Close();
  if (errors_->Count() == 0)
    fillGrid();
  QGuiApplication::restoreOverrideCursor();
}

void fExecPrc::LoadExecSP() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  errors_ = std::make_unique<cErrMgr>();
  loadedByDmo_ = true;
  auto sp = bObjDmo2::GetStoredProcedure(mainMod::gSQLServer.get(), db_, proc_);
  if (!sp) {
    errors_->PushError(kErrNoObject, GetText(982), proc_);
  } else {
    try {
      auto r = sp->EnumParameters();
      params_.clear();
      ProcedureParameter ret;
      ret.Name = QStringLiteral("@RET_VALUE");
      ret.Direction = 4;
      ret.TypeText = QStringLiteral("int");
      ret.DataType = 3;
      ret.Unsupported = true;
      params_ << ret;
      r->SetCurrentResultSet(1);
      for (int row = 1; row <= r->Rows(); ++row) {
        ProcedureParameter e;
        e.Name = r->GetColumnString(row, 1);
        e.TypeText = mainMod::FormatTypeLength(r->GetColumnString(row, 2), r->GetColumnLong(row, 3));
        e.Direction = r->GetColumnLong(row, 5) == 0 ? 1 : 3;
        params_ << e;
      }
      readDeclaredTypes();
    } catch (const SQLDMO::Error &e) {
      errors_->PushError(e.Number(), e.Description(), proc_);
    }
  }
  if (errors_->Count() == 0)
    fillGrid();
  QGuiApplication::restoreOverrideCursor();
}

void fExecPrc::fillGrid() {
  filling_ = true;
  setWindowTitle(mainMod::ReplaceTokens(GetText(2091), {QStringLiteral("1%"), QStringLiteral("2%")}, {db_, proc_}));
  flex_->setRowCount(int(params_.size()));
  const QColor readOnly = palette().color(QPalette::Inactive, QPalette::Window);
  for (int r = 0; r < params_.size(); ++r) {
    const ProcedureParameter &e = params_[r];
    const QString cells[] = {QString(), e.Name, e.TypeText, directionText(e.Direction), e.InputValue.toString(), QString()};
    for (int c = 0; c < 6; ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      const bool editable = c == 4 && !e.Unsupported && e.Direction != 0 && e.Direction != 4;
      item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
      if (!editable && c > 0)
        item->setBackground(readOnly);
      flex_->setItem(r, c, item);
    }
  }
  if (!params_.isEmpty())
    flex_->setCurrentCell(0, 1);
  tool(QStringLiteral("FitGrid"))->click();
  filling_ = false;
}

void fExecPrc::RunAdo() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  rtfResult_[0]->clear();
  rtfResult_[1]->clear();
  errors_ = std::make_unique<cErrMgr>();
  ADODB::Command cmd;
  ADODB::ConnectionPtr conn = openCommand(cmd);
  const bool ready = conn && cmd.Parameters().Count() > 0;
  if (ready) {
    try {
      for (int i = 0; i < cmd.Parameters().Count() && i < params_.size(); ++i) {
        ADODB::Parameter &p = cmd.Parameters().Item(i);
        if (p.Direction == 4 || p.Direction == 0)
          continue;
        const QString v = params_[i].InputValue.toString();
        if (v.compare(kNull, Qt::CaseInsensitive) == 0) {
          p.SetValue(QVariant());
        } else if (!v.isEmpty()) {
          if (p.Direction == 1 && (p.Type == 129 || p.Type == 130 || (p.Type >= 200 && p.Type <= 203)))
            p.Size = int(v.size());
          p.SetValue(v);
        }
      }
    } catch (const ADODB::Error &e) {
      errors_->PushError(e.Number(), e.Description(), e.Source());
    }
  }
  if (!ready && errors_->Count() == 0)
    errors_->PushError(kErrNoObject, GetText(982), proc_);
  if (errors_->Count() == 0) {
    try {
      ADODB::RecordsetPtr rs = cmd.Execute();
      QString text;
      int shown = 0;
      while (rs) {
        if (rs->State() == ADODB::adStateOpen && !rs->Eof()) {
          const QString heading = mainMod::ReplaceTokens(
              GetText(2095), {QStringLiteral("1%"), QStringLiteral("2%")},
              {QString::number(++shown), QLocale().toString(rs->RecordCount())});
          QStringList names;
          for (int f = 0; f < rs->FieldCount(); ++f)
            names << rs->Fields(f).Name;
          text += heading + QStringLiteral("\r\n") + QString(heading.size(), QLatin1Char('=')) + QStringLiteral("\r\n") +
                  names.join(QLatin1Char('\t')) + QStringLiteral("\r\n\r\n") +
                  rs->GetString(2, 0, QStringLiteral("\t"), QStringLiteral("\r"), QString()) +
                  QStringLiteral("\r\n\r\n");
        }
        try {
          rs = rs->NextRecordset();
        } catch (const ADODB::Error &) {
          rs.reset();
        }
      }
      rtfResult_[0]->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
      for (int i = 0; i < cmd.Parameters().Count() && i < params_.size(); ++i) {
        const ADODB::Parameter &p = cmd.Parameters().Item(i);
        if (p.Direction != 4 && p.Direction != 3 && p.Direction != 2)
          continue;
        params_[i].OutputValue = valueText(p.Value());
        if (QTableWidgetItem *item = flex_->item(i, 5))
          item->setText(params_[i].OutputValue.toString());
      }
    } catch (const ADODB::Error &e) {
      errors_->PushError(e.Number(), e.Description(), e.Source());
    }
  }
  if (conn) {
    QStringList messages;
    for (const ADODB::Error &e : conn->Errors())
      messages << e.Description();
    rtfResult_[1]->setPlainText(messages.join(QLatin1Char('\n')));
    conn->Close();
  }
  QGuiApplication::restoreOverrideCursor();
  showStack();
}

QString fExecPrc::BuildScript() const {
  QStringList lines;
  if (params_.isEmpty())
    return QString();
  // Texts inside the script's quoted literals.
  auto esc = [](const QString &t) { return QString(t).replace(QLatin1Char('\''), QStringLiteral("''")); };
  auto declared = [](const ProcedureParameter &e) {
    return e.DeclaredType.isEmpty() ? mainMod::StripTypeLength(e.TypeText) : e.DeclaredType;
  };
  lines << QStringLiteral("DECLARE ") + params_[0].Name + QLatin1Char(' ') + params_[0].TypeText;
  for (int i = 1; i < params_.size(); ++i)
    lines << QStringLiteral("DECLARE ") + params_[i].Name + QLatin1Char(' ') + declared(params_[i]);
  for (int i = 1; i < params_.size(); ++i) {
    const QString v = params_[i].InputValue.toString();
    if (v.isEmpty())
      continue;
    lines << QStringLiteral("SET ") + params_[i].Name + QStringLiteral(" = ") +
                 (v.compare(kNull, Qt::CaseInsensitive) == 0 ? QStringLiteral("NULL") : v);
  }
  QStringList args;
  bool outputs = false;
  for (int i = 1; i < params_.size(); ++i) {
    const ProcedureParameter &e = params_[i];
    if (e.Direction != 1) {
      args << e.Name + QStringLiteral(" OUTPUT");
      outputs = outputs || e.Direction == 2 || e.Direction == 3;
    } else {
      args << (e.InputValue.toString().isEmpty() ? QStringLiteral("DEFAULT") : e.Name);
    }
  }
  lines << QStringLiteral("EXECUTE ") + params_[0].Name + QStringLiteral(" = ") + proc_ + QLatin1Char(' ') +
               args.join(QStringLiteral(", "));
  lines << QString();
  lines << QStringLiteral("DECLARE @PrnLine nvarchar(4000)");
  QString dbBracket = db_;
  dbBracket.replace(QLatin1Char(']'), QStringLiteral("]]"));
  const QString title = GetText(512) + QStringLiteral("  :  [") + dbBracket + QStringLiteral("].") + proc_;
  lines << QStringLiteral("PRINT '") + esc(title) + QLatin1Char('\'');
  lines << QStringLiteral("SET @PrnLine = '") + esc(GetText(2097)) + QStringLiteral(": : ' + CONVERT(nvarchar, ") +
               params_[0].Name + QStringLiteral(" )");
  lines << QStringLiteral("PRINT @PrnLine");
  if (outputs) {
    lines << QStringLiteral("Print '") + esc(GetText(2098)) + QLatin1Char('\'');
    for (int i = 1; i < params_.size(); ++i) {
      const ProcedureParameter &e = params_[i];
      if (e.Direction != 2 && e.Direction != 3)
        continue;
      // A decimal converts to text at its own scale: nothing is rounded.
      lines << QStringLiteral("SET @PrnLine = '") + esc(e.Name) + QStringLiteral(" = ' + isnull( CONVERT(nvarchar(4000), ") +
                   e.Name + QStringLiteral(" ), '<NULL>' )");
      lines << QStringLiteral("PRINT @PrnLine");
    }
  }
  return lines.join(QStringLiteral("\r\n"));
}

void fExecPrc::RunDmo(bool showOnly) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  rtfResult_[0]->clear();
  errors_ = std::make_unique<cErrMgr>();
  if (!bObjDmo2::GetStoredProcedure(mainMod::gSQLServer.get(), db_, proc_))
    errors_->PushError(kErrNoObject, GetText(982), proc_);
  if (errors_->Count() == 0 && !loadedByDmo_ && showOnly) {
    LoadExecSP();
  }
  if (errors_->Count() == 0) {
    const QString script = BuildScript();
    if (showOnly) {
      QGuiApplication::restoreOverrideCursor();
      fResult view(this);
      view.setWindowTitle(windowTitle());
      view.WWrapVisible(false);
      view.Action(0);
      view.SetText(script);
      view.exec();
      return;
    }
    try {
      QString messages;
      auto r = mainMod::gSQLServer->Databases().Item(db_)->ExecuteWithResultsAndMessages(tds::Sql::fromUserBatch(script),
                                                                                         messages);
      QString text;
      for (int i = 1; r && i <= r->ResultSets(); ++i) {
        r->SetCurrentResultSet(i);
        text += mainMod::ReplaceTokens(GetText(2095), {QStringLiteral("1%"), QStringLiteral("2%")},
                                       {QString::number(i), QLocale().toString(r->Rows())}) + QStringLiteral("\r\n");
        const QStringList head = r->GetRangeString(0, 1).split(QStringLiteral("\r\n"));
        text += head.mid(0, 2).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        for (int first = 1; first <= r->Rows(); first += 1000)
          text += r->GetRangeString(first, qMin(first + 999, r->Rows())) + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n\r\n");
      }
      rtfResult_[0]->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
      rtfResult_[1]->setPlainText(messages.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
      selectTab(0);
    } catch (const SQLDMO::Error &e) {
      errors_->PushError(e.Number(), e.Description(), QString());
    }
  }
  QGuiApplication::restoreOverrideCursor();
  showStack();
}
