#include "bObjDmo2.h"
#include "SqlQuote.h"

namespace bObjDmo2 {

static QString stripBrackets(QString s) {
  s.remove(QLatin1Char('['));
  s.remove(QLatin1Char(']'));
  return s;
}

void SplitOwnerName(const QString &text, QString &owner, QString &name) {
  const int dot = text.indexOf(QLatin1Char('.'));
  if (dot < 0) {
    owner = stripBrackets(owner);
    name = stripBrackets(text);
    return;
  }
  owner = stripBrackets(text.left(dot));
  name = stripBrackets(text.mid(dot + 1));
}

QString OwnerPart(const QString &text) {
  QString owner, name;
  SplitOwnerName(text, owner, name);
  return owner;
}

QString NamePart(const QString &text) {
  QString owner, name;
  SplitOwnerName(text, owner, name);
  return name;
}

tds::Sql QuoteName(const QString &text) {
  QString owner, name;
  SplitOwnerName(text, owner, name);
  if (name.isEmpty())
    return tds::Sql();
  return tds::quoteOwnerName(owner, name);
}

tds::Sql QuoteOwnerName(const QString &text) {
  const QString plain = stripBrackets(text);
  const int dot = plain.indexOf(QLatin1Char('.'));
  if (dot < 0)
    return "dbo."_sql + tds::quoteName(plain);
  return tds::quoteName(plain.left(dot)) + "."_sql + tds::quoteName(plain.mid(dot + 1));
}

// The common recipe: split, refresh when asked (errors reach the caller),
// then look up by name and owner with every error meaning "not found".
template <class T, class Get>
static std::shared_ptr<T> lookup(SQLDMO::SQLServer *server, const QString &db, const QString &objName, bool refresh, Get collection) {
  QString owner, name;
  SplitOwnerName(objName, owner, name);
  if (name.isEmpty() || !server)
    return nullptr;
  if (refresh) {
    auto d = server->Databases().Item(db);
    collection(*d).Refresh(true);
  }
  try {
    auto d = server->Databases().Item(db);
    return collection(*d).Item(name, owner);
  } catch (const SQLDMO::Error &) {
    return nullptr;
  }
}

std::shared_ptr<SQLDMO::Table> GetTable(SQLDMO::SQLServer *s, const QString &db, const QString &n, bool refresh) {
  return lookup<SQLDMO::Table>(s, db, n, refresh, [](SQLDMO::Database &d) -> auto & { return d.Tables(); });
}

std::shared_ptr<SQLDMO::View> GetView(SQLDMO::SQLServer *s, const QString &db, const QString &n, bool refresh) {
  return lookup<SQLDMO::View>(s, db, n, refresh, [](SQLDMO::Database &d) -> auto & { return d.Views(); });
}

std::shared_ptr<SQLDMO::StoredProcedure> GetStoredProcedure(SQLDMO::SQLServer *s, const QString &db, const QString &n, bool refresh) {
  return lookup<SQLDMO::StoredProcedure>(s, db, n, refresh, [](SQLDMO::Database &d) -> auto & { return d.StoredProcedures(); });
}

std::shared_ptr<SQLDMO::UserDefinedDatatype> GetUserDatatype(SQLDMO::SQLServer *s, const QString &db, const QString &n, bool refresh) {
  return lookup<SQLDMO::UserDefinedDatatype>(s, db, n, refresh, [](SQLDMO::Database &d) -> auto & { return d.UserDefinedDatatypes(); });
}

std::shared_ptr<SQLDMO::Rule> GetRule(SQLDMO::SQLServer *s, const QString &db, const QString &n) {
  return lookup<SQLDMO::Rule>(s, db, n, false, [](SQLDMO::Database &d) -> auto & { return d.Rules(); });
}

std::shared_ptr<SQLDMO::Default> GetDefault(SQLDMO::SQLServer *s, const QString &db, const QString &n) {
  return lookup<SQLDMO::Default>(s, db, n, false, [](SQLDMO::Database &d) -> auto & { return d.Defaults(); });
}

} // namespace bObjDmo2
