#include "StatementTemplates.h"

#include "ProcedureScript.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "bObjDmo.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

namespace StatementTemplates {

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString TAB = QStringLiteral("\t");

QString text(int id) { return mainMod::GetText(id); }

QString columnName(const TemplateColumn &c) { return tds::quoteName(c.name).text(); }

QString reference(const QString &o, const TemplateColumn &c) { return o + QLatin1Char('.') + columnName(c) + QLatin1Char(' '); }

QString value(const TemplateColumn &c) { return QStringLiteral(" <") + c.type + QStringLiteral("> "); }

QString where(const QString &o, const QList<TemplateColumn> &columns) {
  QStringList conditions;
  for (const TemplateColumn &c : columns)
    if (c.key)
      conditions << QStringLiteral(" ( ") + o + QLatin1Char('.') + columnName(c) + QStringLiteral(" = ? <") + c.type +
                        QStringLiteral(" > ) ");
  if (conditions.isEmpty())
    return text(1309);
  return CRLF + TAB + QStringLiteral("-- ") + text(1308) + CRLF + TAB + conditions.join(CRLF + TAB + QStringLiteral(" AND "));
}

bool isRowVersion(const SQLDMO::Column &c) {
  const QString t = c.PhysicalDatatype();
  return t.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0 ||
         t.compare(QLatin1String("rowversion"), Qt::CaseInsensitive) == 0;
}

// The data type of a column with its length, precision or base type.
QString typeText(SQLDMO::SQLServer &server, SQLDMO::Database &db, const SQLDMO::Column &c) {
  const QString type = c.Datatype();
  auto &system = db.SystemDatatypes();
  if (system.Contains(type)) {
    const auto t = system.Item(type);
    if (t->IsNumeric)
      return type + QStringLiteral(" ( ") + QString::number(c.NumericPrecision()) + QLatin1Char(',') +
             QString::number(c.NumericScale()) + QStringLiteral(" ) ");
    if (t->AllowLength)
      return type + QStringLiteral(" ( ") + QString::number(c.Length()) + QStringLiteral(" ) ");
    return type;
  }
  std::shared_ptr<SQLDMO::UserDefinedDatatype> u;
  try {
    u = bObjDmo::FindUserDatatype(&server, db.Name(), type);
  } catch (const SQLDMO::Error &) {
  }
  if (!u)
    return type;
  QString out = type + QStringLiteral(" { ") + u->BaseType();
  const auto base = system.Contains(u->BaseType()) ? system.Item(u->BaseType()) : nullptr;
  if (base && base->IsNumeric)
    out += QStringLiteral(" ( ") + QString::number(u->NumericPrecision()) + QLatin1Char(',') +
           QString::number(u->NumericScale()) + QStringLiteral(" ) ");
  else if (base && base->IsVariableLength)
    out += QStringLiteral(" ( ") + QString::number(u->Length()) + QStringLiteral(" ) ");
  return out + QStringLiteral(" } ");
}

} // namespace

QString Select(const QString &o, const QList<TemplateColumn> &columns) {
  QStringList refs;
  for (const TemplateColumn &c : columns)
    refs << reference(o, c);
  return QStringLiteral("SELECT ") + refs.join(QStringLiteral(", ")) + CRLF + TAB + QStringLiteral("FROM ") + o + CRLF + TAB +
         QStringLiteral("WHERE ") + where(o, columns) + CRLF;
}

QString Insert(const QString &o, const QList<TemplateColumn> &columns, bool view) {
  QStringList refs, values;
  for (const TemplateColumn &c : columns) {
    if (!c.writable)
      continue;
    refs << reference(o, c);
    values << value(c);
  }
  return QStringLiteral("INSERT INTO ") + o + CRLF + TAB + QStringLiteral("( ") + refs.join(QStringLiteral(", ")) +
         QStringLiteral(" )") + CRLF + TAB + QStringLiteral(" VALUES ( ") +
         values.join(CRLF + TAB + (view ? TAB : QString()) + QStringLiteral(", ")) + QStringLiteral(" )") + CRLF;
}

QString Update(const QString &o, const QList<TemplateColumn> &columns) {
  QStringList sets;
  for (const TemplateColumn &c : columns)
    if (c.updatable)
      sets << o + QLatin1Char('.') + columnName(c) + QStringLiteral(" = ") + value(c);
  return QStringLiteral("UPDATE ") + o + CRLF + TAB + QStringLiteral("SET ") + sets.join(CRLF + TAB + QStringLiteral(", ")) +
         CRLF + TAB + QStringLiteral("WHERE") + where(o, columns) + CRLF;
}

QString Delete(const QString &o, const QList<TemplateColumn> &columns) {
  return QStringLiteral("DELETE FROM ") + o + CRLF + TAB + QStringLiteral("WHERE ") + where(o, columns) + CRLF;
}

QString Execute(const QString &database, const QString &owner, const QString &name, const QList<TemplateParameter> &p) {
  QList<ProcedureScript::Parameter> params;
  for (const TemplateParameter &x : p)
    params.append({x.name, mainMod::StripTypeLength(x.type), x.direction, QString()});
  return ProcedureScript::Build(database, owner, name, params, ProcedureScript::Values::Placeholders).text();
}

QString ForObject(SQLDMO::SQLServer &server, const QString &database, const QString &owner, const QString &name, bool view,
                  int command) {
  auto db = server.Databases().Item(database);
  const QString o = tds::quoteOwnerName(owner, name).text();
  if (command == 10) {
    auto &procs = db->StoredProcedures();
    procs.Refresh(true);
    if (!procs.Contains(name, owner))
      return QString();
    const auto proc = procs.Item(name, owner);
    QList<TemplateParameter> params{{QStringLiteral("@RET_VALUE"), QStringLiteral("int"), 4}};
    const mainMod::ResultArray rows = mainMod::ResultsToArray(proc->EnumParameters().get(), false);
    for (int r = 0; rows.isArray() && r < rows.rows(); ++r)
      params.append({rows.at(0, r).toString(), mainMod::FormatTypeLength(rows.at(1, r).toString(), rows.at(2, r).toInt()),
                     rows.at(4, r).toInt() == 0 ? 1 : 3});
    return Execute(database, owner, name, params);
  }
  QList<std::shared_ptr<SQLDMO::Column>> columns;
  if (view) {
    auto &views = db->Views();
    views.Refresh(true);
    if (!views.Contains(name, owner))
      return QString();
    columns = views.Item(name, owner)->ListColumns();
  } else {
    auto &tables = db->Tables();
    tables.Refresh(true);
    if (!tables.Contains(name, owner))
      return QString();
    columns = tables.Item(name, owner)->Columns().items();
  }
  QList<TemplateColumn> list;
  for (const auto &c : columns) {
    TemplateColumn t;
    t.name = c->Name();
    t.type = typeText(server, *db, *c);
    const bool version = isRowVersion(*c);
    t.key = (!view && c->InPrimaryKey()) || c->IsRowGuidCol() || version;
    t.writable = !c->IsComputed() && !c->Identity() && !c->IsRowGuidCol() && !version;
    t.updatable = view ? !c->IsRowGuidCol() && !version : t.writable;
    list << t;
  }
  switch (command) {
  case 5: return Select(o, list);
  case 6: return Insert(o, list, view);
  case 7: return Update(o, list);
  case 8: return Delete(o, list);
  default: return QString();
  }
}

} // namespace StatementTemplates
