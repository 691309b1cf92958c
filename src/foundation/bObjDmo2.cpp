#include "bObjDmo2.h"
#include "SqlQuote.h"

namespace bObjDmo2 {

// One part of a name: a bracketed part loses its brackets (a doubled
// closing bracket inside stands for one); a plain part stays as written, so
// a name that holds brackets, quotes or a leading blank keeps them.
static QString namePart(const QString &part) {
  const QString t = part.trimmed();
  if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
    QString inner = t.mid(1, t.size() - 2);
    inner.replace(QStringLiteral("]]"), QStringLiteral("]"));
    return inner;
  }
  return part;
}

// The closing bracket of the bracketed part that starts at `from`, or -1
// when it is not closed.
static qsizetype bracketedEnd(const QString &text, qsizetype from) {
  for (qsizetype i = from + 1; i < text.size(); ++i) {
    if (text.at(i) != QLatin1Char(']'))
      continue;
    if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(']')) {
      ++i;
      continue;
    }
    return i;
  }
  return -1;
}

// Owner and name of "owner.name", either part bracketed or plain. A plain
// owner ends at the first point; a bracketed one at its closing bracket.
static bool splitParts(const QString &text, QString &owner, QString &name) {
  if (text.startsWith(QLatin1Char('['))) {
    const qsizetype end = bracketedEnd(text, 0);
    if (end > 0 && end + 1 < text.size() && text.at(end + 1) == QLatin1Char('.')) {
      owner = namePart(text.left(end + 1));
      name = namePart(text.mid(end + 2));
      return true;
    }
    if (end == text.size() - 1) {
      // The whole text in one pair of brackets: "[dbo.Orders]".
      const QString inner = namePart(text);
      const qsizetype dot = inner.indexOf(QLatin1Char('.'));
      if (dot < 0)
        return false;
      owner = inner.left(dot);
      name = inner.mid(dot + 1);
      return true;
    }
  }
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  if (dot < 0)
    return false;
  owner = namePart(text.left(dot));
  name = namePart(text.mid(dot + 1));
  return true;
}

void SplitOwnerName(const QString &text, QString &owner, QString &name) {
  if (!splitParts(text, owner, name)) {
    owner = namePart(owner);
    name = namePart(text);
  }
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
  QString owner, name;
  if (!splitParts(text, owner, name))
    return "dbo."_sql + tds::quoteName(namePart(text));
  return tds::quoteName(owner) + "."_sql + tds::quoteName(name);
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
