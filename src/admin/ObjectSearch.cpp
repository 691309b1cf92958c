/*
 * Searches a database's objects by name, type and owner, and gives chosen objects a new owner. The
 * search fetches the object list on a worker, then filters it and turns it into grouped text on
 * the window's side, so the matching needs no server. The owner change first reduces the selection
 * to objects that can change together, shows a warning and the owner dialog, then tests the
 * connection before it refreshes the changed collection.
 */
#include "DatabaseTools.h"

#include "SQLServer.h"
#include "WindowHost.h"
#include "WorkRunner.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "fDbOwner.h"
#include "fFiltObj.h"
#include "fResult.h"
#include "mainMod.h"
#include "mainModServer.h"

#include <QApplication>
#include <QRegularExpression>

namespace dbtools {

namespace {

QString text(int id) { return mainMod::GetText(id); }

// The kind text of a search type.
QString searchKindText(qint16 iconType) {
  switch (iconType) {
  case 110: return text(510);
  case 111: return text(511);
  case 112: return text(512);
  case 114: return text(279);
  case 115: return text(519);
  default: return QString();
  }
}

// The heading of a block of objects of one type code.
QString blockKindText(qint32 type) {
  switch (type) {
  case 1: return text(519);
  // Codes 2 and 8 share one heading.
  case 2:
  case 8: return text(510);
  case 4: return text(511);
  case 16: return text(512);
  case 128: return text(279);
  default: return QString();
  }
}

// The kinds listed when no type is chosen. Code 2 is not among them, so such objects are left out
// then, although they have a heading.
bool searchedKind(qint32 type) { return type == 1 || type == 4 || type == 8 || type == 16 || type == 128; }

} // namespace

namespace {

// LIKE as the server reads it, without regard to case: % (or *) any run,
// _ (or ?) one character, [list] one of the list with ranges, [^list] or
// [!list] one not in it; every other character stands for itself.
bool likeAt(const QString &n, int i, const QString &p, int j) {
  // i is the position in the name, j in the pattern. Both texts must already be in the same case,
  // as MatchesPattern ensures.
  while (j < p.size()) {
    const QChar c = p[j];
    if (c == QLatin1Char('%') || c == QLatin1Char('*')) {
      // Neighbouring run signs count as one, which saves a nested search for each of them.
      while (j < p.size() && (p[j] == QLatin1Char('%') || p[j] == QLatin1Char('*')))
        ++j;
      if (j == p.size())
        return true;
      // Tries the rest of the pattern at each later position. For ORDERS and %DER% it fails at 0
      // and 1, matches D, E, R from 2, and the closing % accepts what is left.
      for (int k = i; k <= n.size(); ++k)
        if (likeAt(n, k, p, j))
          return true;
      return false;
    }
    if (i >= n.size())
      return false;
    if (c == QLatin1Char('[')) {
      // The search starts two places on, so a list holds at least one character and []] means a
      // closing bracket. Without a closing bracket the [ falls through and is compared as an
      // ordinary character.
      const int close = p.indexOf(QLatin1Char(']'), j + 2);
      if (close > j) {
        int k = j + 1;
        const bool negate = p[k] == QLatin1Char('^') || p[k] == QLatin1Char('!');
        if (negate)
          ++k;
        bool in = false;
        for (; k < close; ++k) {
          // A range needs an end before the closing bracket: [A-F] is a range, while in [A-] both
          // A and the dash stand for themselves. Ends are compared by character code.
          if (k + 2 < close && p[k + 1] == QLatin1Char('-')) {
            in = in || (n[i] >= p[k] && n[i] <= p[k + 2]);
            // Together with the loop's own step this passes the dash and the range's end.
            k += 2;
          } else {
            in = in || n[i] == p[k];
          }
        }
        // One test for both forms: not found in a plain list, or found in a negated one.
        if (in == negate)
          return false;
        ++i;
        j = close + 1;
        continue;
      }
    }
    if (c != QLatin1Char('_') && c != QLatin1Char('?') && c != n[i])
      return false;
    ++i;
    ++j;
  }
  // The whole name must be used up: AB alone does not match ABC.
  return i == n.size();
}

} // namespace

bool MatchesPattern(const QString &name, const QString &pattern) {
  const QString p = pattern.trimmed().toUpper();
  // Without a wildcard the text is looked for anywhere in the name.
  static const QRegularExpression wild(QStringLiteral("[%*_?\\[]"));
  // ord becomes %ORD%, which finds Orders and Records. An empty pattern becomes %% and matches
  // each name.
  const QString like = p.contains(wild) ? p : QLatin1Char('%') + p + QLatin1Char('%');
  return likeAt(name.toUpper(), 0, like, 0);
}

// A filter that is on must match; one that is off must yield false to equal its flag. That is why
// the type test is turned round when off: code 8 gives false and passes, code 2 gives true and is
// dropped. Owners are compared exactly, with regard to case.
bool MatchesSearchFilter(const SQLDMO::DBObject &o, bool nameOn, bool typeOn, bool ownerOn, const QString &pattern,
                         qint32 typeCode, const QString &owner) {
  const bool name = nameOn && MatchesPattern(o.Name, pattern);
  const bool type = typeOn ? o.Type == typeCode : !searchedKind(o.Type);
  const bool own = ownerOn && o.Owner == owner;
  return name == nameOn && type == typeOn && own == ownerOn;
}

qint32 SearchTypeCode(qint16 iconType) {
  switch (iconType) {
  case 110: return SQLDMO::kTypeUserTable;
  case 111: return SQLDMO::kTypeView;
  case 112: return SQLDMO::kTypeStoredProcedure;
  case 114: return SQLDMO::kTypeRule;
  case 115: return SQLDMO::kTypeUserDefinedDatatype;
  default: return 0;
  }
}

qint32 SearchListKinds(qint16 iconType) {
  // Only 0 asks for all kinds. An unknown type other than 0 asks for kind 0, not for everything.
  return iconType != 0 ? SearchTypeCode(iconType) : qint32(SQLDMO::kTypeAllDatabaseObjects);
}

QString SearchResultText(SQLDMO::Database &db, const QString &pattern, qint16 iconType, const QString &owner) {
  return SearchResultText(db.ListObjects(SearchListKinds(iconType), 1), pattern, iconType, owner);
}

QString SearchResultText(const QList<SQLDMO::DBObject> &objects, const QString &pattern, qint16 iconType,
                         const QString &owner) {
  // An empty pattern, type 0 or an empty owner switches that filter off, and the heading then
  // shows the text for none.
  const bool nameOn = !pattern.isEmpty(), typeOn = iconType != 0, ownerOn = !owner.isEmpty();
  const qint32 code = SearchTypeCode(iconType);
  const QString none = text(1014);
  QString out = mainMod::ReplaceTokens(text(1011), {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%")},
                                       {nameOn ? pattern : none, typeOn ? searchKindText(iconType) : none,
                                        ownerOn ? owner : none}) +
                CRLF + CRLF;
  QString block;
  bool listed = false;
  qint32 lastType = -1;
  for (const SQLDMO::DBObject &o : objects) {
    if (!MatchesSearchFilter(o, nameOn, typeOn, ownerOn, pattern, code, owner))
      continue;
    // A new block starts when the type differs from the last listed object, so one heading per
    // type depends on a list that keeps types together. The start value -1 makes the first match
    // open a block.
    if (o.Type != lastType) {
      if (!block.isEmpty())
        out += block + CRLF + CRLF;
      block = mainMod::ReplaceTokens(text(1012), {QStringLiteral("1%")}, {blockKindText(o.Type)}) + CRLF +
              QString(50, QLatin1Char('-')) + CRLF;
      lastType = o.Type;
    }
    block += o.Name + QLatin1Char('\t') + o.Owner + CRLF;
    listed = true;
  }
  // The loop writes a block only when the next one begins, so the last is added here.
  out += block;
  if (!listed)
    out += CRLF + text(1013);
  return out;
}

void SearchDatabaseObjects(QWidget &main, const QString &dbName) {
  const SQLDMO::SQLServerPtr server = host::current()->server();
  if (!server)
    return;
  QString pattern, owner;
  qint16 type = 0;
  {
    fFiltObj f(&main);
    f.Stuff(dbName);
    f.exec();
    if (f.Cancelled())
      return;
    f.GetFilters(pattern, type, owner);
  }
  QString result;
  try {
    // The catalog is read on a worker while the window stays live.
    const auto shared = server->Databases().Item(dbName);
    const auto db = std::make_shared<SQLDMO::Database>(shared->core(), shared->row());
    const qint32 kinds = SearchListKinds(type);
    const auto objects =
        work::load(&main, server, [db, kinds](work::WorkContext &) { return db->ListObjects(kinds, 1); });
    // Trimmed here so that a pattern of blanks alone counts as no name filter.
    result = SearchResultText(objects, pattern.trimmed(), type, owner);
  } catch (const SQLDMO::Error &e) {
    // An error takes the place of the result and is shown in the same window.
    result = text(1986) + QStringLiteral(": ") + QString::number(e.Number()) + QStringLiteral(" - ") + e.Description();
  }
  fResult w(&main);
  w.SetText(result);
  w.Action(fResult::TextView);
  w.WWrapVisible(true);
  w.setWindowTitle(mainMod::ReplaceTokens(text(1010), {QStringLiteral("1%")}, {dbName}));
  w.exec();
}

QList<OwnedObject> OwnerChangeRows(SQLDMO::SQLServer &srv, const QString &dbName, const QStringList &objects, int kind,
                                   QString &commonOwner) {
  QList<OwnedObject> rows;
  commonOwner.clear();
  for (const QString &name : objects) {
    std::shared_ptr<SQLDMO::SchemaObject> o;
    qint32 type = 0;
    try {
      // Any kind other than 0 and 1 is treated as a view.
      if (kind == 0) {
        o = bObjDmo2::GetTable(&srv, dbName, name);
        type = SQLDMO::kTypeUserTable;
      } else if (kind == 1) {
        o = bObjDmo2::GetStoredProcedure(&srv, dbName, name);
        type = SQLDMO::kTypeStoredProcedure;
      } else {
        o = bObjDmo2::GetView(&srv, dbName, name);
        type = SQLDMO::kTypeView;
      }
    } catch (const SQLDMO::Error &) {
      // Objects that cannot be read are left out without a message, so the result may be shorter
      // than the selection.
      continue;
    }
    if (!o || o->SystemObject())
      continue;
    // Tables and views skip this test; the procedure is looked up by owner and name together.
    if (kind == 1 &&
        !bObjDmo::CheckProcedureType(64, &srv, dbName, o->Owner() + QLatin1Char('.') + o->Name()))
      continue;
    // The first object accepted sets the owner, so the order of the selection counts. With owners
    // dbo, ann, dbo the first and third are kept.
    if (rows.isEmpty())
      commonOwner = o->Owner();
    else if (o->Owner() != commonOwner)
      continue;
    rows.append(OwnedObject{name, commonOwner, type});
  }
  return rows;
}

void ChangeObjectOwner(QWidget &main, const QString &dbName, const QStringList &objects, int kind) {
  host::Host &h = *host::current();
  const SQLDMO::SQLServerPtr server = h.server();
  if (objects.isEmpty() || !server)
    return;
  SQLDMO::SQLServer &srv = *server;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString common;
  const QList<OwnedObject> rows = OwnerChangeRows(srv, dbName, objects, kind, common);
  QApplication::restoreOverrideCursor();
  if (rows.isEmpty())
    return;
  {
    fResult warning(&main);
    warning.SetText(mainMod::ReplaceTokens(text(1515) + text(1517), {QStringLiteral("|")}, {CRLF}));
    warning.Action(fResult::TextView);
    warning.WWrapVisible(false);
    warning.setWindowTitle(main.windowTitle());
    warning.setHelpContextID(1016);
    warning.exec();
  }
  main.repaint();
  // Cleared before the dialog so that what is found afterwards concerns this change.
  h.setReattachNeeded(false);
  {
    fDbOwner w(&main);
    w.DatabaseObjsProp(dbName, rows, common);
    w.exec();
  }
  // The server object must still answer after the change.
  try {
    if (mainMod::IsConnectionLost(&srv))
      h.setReattachNeeded(true);
    else
      (void)srv.Databases().Item(dbName)->Owner();
  } catch (const SQLDMO::Error &) {
    h.setReattachNeeded(true);
  }
  // After a reattach the old server object is not used again, so the refresh below is left out.
  if (h.reattachIfNeeded())
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    auto db = srv.Databases().Item(dbName);
    if (kind == 0) {
      // The collection is refreshed before the change is announced, so that whoever reacts finds
      // the new owners. The other kinds follow the same order.
      db->Tables().Refresh();
      h.objectsChanged(dbName, host::Objects::Tables);
    } else if (kind == 1) {
      db->StoredProcedures().Refresh();
      h.objectsChanged(dbName, host::Objects::Procedures);
    } else {
      db->Views().Refresh();
      h.objectsChanged(dbName, host::Objects::Views);
    }
  } catch (const SQLDMO::Error &) {
  }
  h.status(text(2999));
  QApplication::restoreOverrideCursor();
}

} // namespace dbtools
