#include "AdoCommand.h"

#include "SqlQuote.h"

namespace ADODB {

namespace {

} // namespace

tds::SqlType SqlTypeFromName(const QString &name) {
  static const tds::SqlType all[] = {
      tds::SqlType::Bit, tds::SqlType::TinyInt, tds::SqlType::SmallInt, tds::SqlType::Int, tds::SqlType::BigInt,
      tds::SqlType::Real, tds::SqlType::Float, tds::SqlType::Money, tds::SqlType::SmallMoney, tds::SqlType::Decimal,
      tds::SqlType::Numeric, tds::SqlType::DateTime, tds::SqlType::SmallDateTime, tds::SqlType::Char,
      tds::SqlType::VarChar, tds::SqlType::Text, tds::SqlType::NChar, tds::SqlType::NVarChar, tds::SqlType::NText,
      tds::SqlType::Binary, tds::SqlType::VarBinary, tds::SqlType::Image, tds::SqlType::Timestamp,
      tds::SqlType::UniqueIdentifier,
  };
  const QString n = name.trimmed();
  for (tds::SqlType t : all)
    if (tds::sqlTypeName(t).compare(n, Qt::CaseInsensitive) == 0)
      return t;
  return tds::SqlType::Unknown;
}

namespace {

bool sized(tds::SqlType t) {
  switch (t) {
  case tds::SqlType::Char: case tds::SqlType::VarChar: case tds::SqlType::NChar: case tds::SqlType::NVarChar:
  case tds::SqlType::Binary: case tds::SqlType::VarBinary:
    return true;
  default:
    return false;
  }
}

Error notAllowed(const QString &what) {
  return Error(qint32(0x800A0E78), what, QStringLiteral("ADODB.Command"));
}

} // namespace

QString Parameter::DeclaredType() const {
  const QString base = tds::sqlTypeName(sqlType);
  if (sqlType == tds::SqlType::Decimal || sqlType == tds::SqlType::Numeric)
    return base + QStringLiteral("(%1,%2)").arg(QString::number(Precision), QString::number(NumericScale));
  if (sized(sqlType))
    return base + QStringLiteral("(%1)").arg(Size);
  return base;
}

QPair<QString, QString> Command::SplitProcedureName(const QString &text) {
  QStringList parts;
  QString cur;
  bool inBracket = false;
  const QString t = text.trimmed();
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar ch = t[i];
    if (inBracket) {
      if (ch == QLatin1Char(']')) {
        if (i + 1 < t.size() && t[i + 1] == QLatin1Char(']')) {
          cur += ch;
          ++i;
        } else {
          inBracket = false;
        }
      } else {
        cur += ch;
      }
    } else if (ch == QLatin1Char('[')) {
      inBracket = true;
    } else if (ch == QLatin1Char('.')) {
      parts << cur;
      cur.clear();
    } else {
      cur += ch;
    }
  }
  parts << cur;
  if (parts.size() == 1)
    return {QString(), parts[0]};
  return {parts[parts.size() - 2], parts.last()};
}

void Command::requireConnection() const {
  if (!ActiveConnection || ActiveConnection->State() != adStateOpen)
    throw notAllowed(QStringLiteral("Operation is not allowed when the object is closed."));
}

void Command::RefreshParameters() {
  requireConnection();
  if (CommandType != adCmdStoredProc)
    throw notAllowed(QStringLiteral("Parameters can be read only for a stored procedure."));
  const auto [owner, name] = SplitProcedureName(CommandText);
  tds::Sql sql = "EXEC sp_sproc_columns @procedure_name = "_sql + tds::quoteLiteral(name);
  if (!owner.isEmpty())
    sql += ", @procedure_owner = "_sql + tds::quoteLiteral(owner);
  const tds::BatchResult r = ActiveConnection->run(sql);
  params_.Clear();
  if (r.sets.isEmpty() || r.sets[0].rows.isEmpty())
    throw Error(qint32(0x800A0CC1), QStringLiteral("Could not find stored procedure '%1'.").arg(CommandText),
                QStringLiteral("ADODB.Command"));
  const tds::ResultSet &set = r.sets[0];
  auto col = [&](const char *n) {
    for (int i = 0; i < set.columns.size(); ++i)
      if (set.columns[i].name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
        return i;
    return -1;
  };
  const int cName = col("COLUMN_NAME"), cKind = col("COLUMN_TYPE"), cType = col("TYPE_NAME"),
            cPrec = col("PRECISION"), cLen = col("LENGTH"), cScale = col("SCALE");
  for (const tds::Row &row : set.rows) {
    Parameter p;
    p.Name = row.value(cName).toString();
    switch (row.value(cKind).toInt()) {
    case 1: p.Direction = adParamInput; break;
    case 2: p.Direction = adParamInputOutput; break;
    case 4: p.Direction = adParamOutput; break;
    case 5: p.Direction = adParamReturnValue; break;
    default: p.Direction = adParamUnknown; break;
    }
    // Type names may carry a suffix ("int identity"): the first word names it.
    p.sqlType = SqlTypeFromName(row.value(cType).toString().section(QLatin1Char(' '), 0, 0));
    p.Type = tds::adoTypeCode(p.sqlType);
    p.Precision = row.value(cPrec).toInt();
    p.NumericScale = row.value(cScale).toInt();
    p.Size = sized(p.sqlType) ? p.Precision : row.value(cLen).toInt();
    params_.Append(p);
  }
}

RecordsetPtr Command::Execute(int *recordsAffected) {
  requireConnection();
  tds::BatchResult r;
  if (CommandType == adCmdStoredProc) {
    QList<tds::RpcParam> rpc;
    for (const Parameter &p : params_) {
      if (p.Direction == adParamReturnValue || p.Direction == adParamUnknown)
        continue;
      const bool output = p.Direction == adParamOutput || p.Direction == adParamInputOutput;
      if (!output && p.IsEmpty())
        continue; // the procedure's default
      tds::RpcParam rp;
      rp.name = p.Name;
      rp.type = p.sqlType == tds::SqlType::Unknown ? tds::SqlType::NVarChar : p.sqlType;
      rp.value = p.IsEmpty() ? QVariant() : p.value_;
      rp.output = output;
      rp.precision = p.Precision;
      rp.scale = p.NumericScale;
      const bool wide = p.sqlType == tds::SqlType::NChar || p.sqlType == tds::SqlType::NVarChar;
      rp.maxLength = qMin(8000, qMax(1, p.Size) * (wide ? 2 : 1));
      rpc << rp;
    }
    r = ActiveConnection->runRpc(CommandText, rpc);
    for (Parameter &p : params_) {
      if (p.Direction == adParamReturnValue) {
        p.value_ = r.returnStatus ? QVariant(*r.returnStatus) : QVariant();
        p.set_ = true;
        continue;
      }
      if (p.Direction != adParamOutput && p.Direction != adParamInputOutput)
        continue;
      for (const tds::OutputParam &o : r.outputs)
        if (o.name.compare(p.Name, Qt::CaseInsensitive) == 0) {
          p.value_ = o.value;
          p.set_ = true;
        }
    }
  } else {
    r = ActiveConnection->run(tds::Sql::fromUserBatch(CommandText));
  }
  if (recordsAffected) {
    int n = 0;
    for (int c : r.rowCounts)
      n += c;
    *recordsAffected = n;
  }
  if (r.sets.isEmpty())
    return nullptr;
  auto rs = std::make_shared<Recordset>();
  rs->attach(ActiveConnection, tds::Sql(), r.sets, adOpenStatic, adLockReadOnly);
  return rs;
}

} // namespace ADODB
