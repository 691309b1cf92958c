// The grids of a database: its properties, the eight object folders, and
// the box with the login's roles and privileges in it. Each folder is read
// with one catalog query on a worker; the grid's model takes the rows.

#include "ExplorerGrids.h"

#include "frmMainInternal.h"

#include "FlexEdit.h"
#include "GridHelpers.h"
#include "LongWork.h"
#include "RowCacheModel.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <QLabel>
#include <QLineEdit>

using namespace frmMainDetail;

namespace {

// Fills the object grid with one database folder or with the database's properties, and the
// membership box with the login's roles and privileges. The three loaders follow one path: look
// the database up in the server's collection, make a second object with workerCopy, read through
// that in runWork into a shared struct or strings, and build the display from the result on the
// calling thread. The two grid loaders lay out the columns with beginGrid before the read and hand
// a PaneRows to showRows after it. Cells are matched to columns by position, so the column lists
// and the rows appended later have to change together.
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// The layout of one folder's grid; tooltipText is the GetText number of the words that follow the
// database name in the tooltip.
struct FolderGrid {
  QList<Grid::GridColumn> columns;
  int tooltipText;
};

// The order of the columns here is the order in which fillFolder appends the cells of a row. A
// column added, removed or moved for a folder needs the same change in that folder's case there,
// and for the datatypes also in the column number of the check picture.
FolderGrid folderGrid(RefreshFolder folder) {
  using C = Grid::GridColumn;
  const C name{200, 3500};
  const C owner{515, 1500};
  const C created{59, 2500, kLeft};
  switch (folder) {
  case RefreshFolder::DatabaseUsers:
    return {{name, C{209, 1500}}, 61};
  case RefreshFolder::DatabaseRoles:
    return {{name, C{1957, 1500}}, 1975};
  case RefreshFolder::Tables:
    return {{name, owner, created, C{1220, 2500, kLeft}}, 1972};
  case RefreshFolder::Views:
    return {{name, owner, created}, 1973};
  case RefreshFolder::StoredProcedures:
    return {{name, owner, created, C{170, 1500}}, 1974};
  case RefreshFolder::Rules:
    return {{name, owner, C{59, 2500}}, 279};
  case RefreshFolder::Defaults:
    return {{name, owner, C{59, 2500}}, 517};
  case RefreshFolder::UserDefinedDatatypes:
    return {{C{200, 2500}, owner, C{1960, 1500, kLeft}, C{1959, 1000, kRight, kLeft}, C{229, 1000, kLeft},
             C{230, 1000, kLeft}, C{279, 1000, kLeft}},
            1976};
  }
  // A value outside the eight folders gets no columns.
  return {};
}

// The objects of one folder as read on the worker.
struct FolderItems {
  // One read fills just the list of its folder and the others stay empty. The struct is shared
  // between the worker's lambda and fillFolder, which looks at the lists only after runWork has
  // reported success.
  QList<std::shared_ptr<SQLDMO::Table>> tables;
  QList<std::shared_ptr<SQLDMO::View>> views;
  QList<std::shared_ptr<SQLDMO::StoredProcedure>> procedures;
  QList<std::shared_ptr<SQLDMO::Rule>> rules;
  QList<std::shared_ptr<SQLDMO::Default>> defaults;
  QList<std::shared_ptr<SQLDMO::UserDefinedDatatype>> types;
  QList<std::shared_ptr<SQLDMO::User>> users;
  QList<std::shared_ptr<SQLDMO::DatabaseRole>> roles;
};

// A second object of the database for the worker: the one in the server's
// collection stays with this thread.
std::shared_ptr<SQLDMO::Database> workerCopy(const std::shared_ptr<SQLDMO::Database> &db) {
  // The new object is built from the same core and row as the original, so it stands for the same
  // database without another lookup.
  return std::make_shared<SQLDMO::Database>(db->core(), db->row());
}

// The text for a default or rule bound to a datatype. The test on the name comes first so that a
// type with nothing bound shows an empty cell and not a quoted lone dot.
QString bound(const QString &owner, const QString &name) {
  if (name.isEmpty())
    return QString();
  return bObjDmo2::QuoteName(owner + u'.' + name).text();
}

} // namespace

// ---------------------------------------------------------------- object folders

bool ExplorerGrids::fillFolder(RefreshFolder folder, const QString &db, bool quiet, qint32 *numberOut,
                               QString *descriptionOut) {
  // Lays out the empty grid, reads the folder on the worker, stores the objects in the server's
  // collection and shows them as rows. The result is false when the lookup or the read failed; the
  // grid then keeps its new columns, and the error's number and text go to the out parameters that
  // were given.
  const FolderGrid grid = folderGrid(folder);
  // The views leave the mouse pointer alone from start to end: each later normalCursor is tied to
  // the same flag, so that it is reset only where hourglass was called.
  const bool keepPointer = folder == RefreshFolder::Views;
  if (!keepPointer)
    hourglass();
  m_flex->setUpdatesEnabled(false);
  beginGrid(grid.columns);
  m_flex->setToolTip(db + u' ' + mainMod::GetText(grid.tooltipText));
  m_flex->setUpdatesEnabled(true);

  qint32 number = 0;
  QString description;
  // Captures by reference, so number and description must be set before the call. With quiet the
  // error is not shown here and the caller learns of it from the result and the out parameters.
  auto fail = [&]() {
    if (numberOut)
      *numberOut = number;
    if (descriptionOut)
      *descriptionOut = description;
    if (!quiet)
      showFillError(number, description);
    else
      m_flex->setUpdatesEnabled(true);
    if (!keepPointer)
      normalCursor();
    return false;
  };

  std::shared_ptr<SQLDMO::Database> database;
  try {
    // Two kinds of failure leave this block: a lookup that throws brings its own number and text,
    // while a missing server object gives a null database and is reported below as not connected.
    database = mainMod::gSQLServer ? mainMod::gSQLServer->Databases().Item(db) : nullptr;
  } catch (const SQLDMO::Error &err) {
    number = err.Number();
    description = err.Description();
    return fail();
  }
  if (!database) {
    number = SQLDMO::kErrNotConnected;
    description = QStringLiteral("The server object is not connected");
    return fail();
  }

  // One catalog query, on the worker; the objects it made come back here.
  const std::shared_ptr<SQLDMO::Database> copy = workerCopy(database);
  // Held by shared pointer and captured by value, as is the copy of the database, so the worker's
  // lambda keeps both alive by itself.
  auto items = std::make_shared<FolderItems>();
  const bool read = runWork(
      [copy, items, folder](work::WorkContext &) {
        switch (folder) {
        case RefreshFolder::Tables:
          items->tables = copy->Tables().Fetch();
          break;
        case RefreshFolder::Views:
          items->views = copy->Views().Fetch();
          break;
        case RefreshFolder::StoredProcedures:
          items->procedures = copy->StoredProcedures().Fetch();
          break;
        case RefreshFolder::Rules:
          items->rules = copy->Rules().Fetch();
          break;
        case RefreshFolder::Defaults:
          items->defaults = copy->Defaults().Fetch();
          break;
        case RefreshFolder::UserDefinedDatatypes:
          items->types = copy->UserDefinedDatatypes().Fetch();
          break;
        case RefreshFolder::DatabaseUsers:
          items->users = copy->Users().Fetch();
          break;
        case RefreshFolder::DatabaseRoles:
          items->roles = copy->DatabaseRoles().Fetch();
          break;
        }
      },
      number, description);
  if (!read)
    return fail();

  // The server's collection now holds what was read: a later lookup of an
  // object in this folder finds the same objects the grid shows.
  const bool sysObjects = w_.GetSysObjSetting();
  PaneRows rows;
  switch (folder) {
  case RefreshFolder::Tables:
    database->Tables().Assign(items->tables);
    rows.rows.reserve(items->tables.size());
    for (const auto &t : items->tables)
      if (sysObjects || !t->SystemObject())
        rows.rows.append({t->Name(), t->Owner(), t->CreateDate(), bObjDmo::TableFileGroupText(*t)});
    break;
  case RefreshFolder::Views:
    database->Views().Assign(items->views);
    for (const auto &v : items->views)
      if (sysObjects || !v->SystemObject())
        rows.rows.append({v->Name(), v->Owner(), v->CreateDate()});
    break;
  case RefreshFolder::StoredProcedures:
    database->StoredProcedures().Assign(items->procedures);
    for (const auto &p : items->procedures)
      if (sysObjects || !p->SystemObject())
        rows.rows.append({p->Name(), p->Owner(), p->CreateDate(), bObjDmo::ProcedureTypeText(p->Type())});
    break;
  case RefreshFolder::Rules:
    database->Rules().Assign(items->rules);
    for (const auto &r : items->rules)
      rows.rows.append({r->Name(), r->Owner(), r->CreateDate()});
    break;
  case RefreshFolder::Defaults:
    database->Defaults().Assign(items->defaults);
    for (const auto &d : items->defaults)
      rows.rows.append({d->Name(), d->Owner(), d->CreateDate()});
    break;
  case RefreshFolder::UserDefinedDatatypes:
    database->UserDefinedDatatypes().Assign(items->types);
    for (const auto &t : items->types) {
      // Stays false when no system datatype has the base type's name, and the length is then the
      // maximum size. A numeric type with precision 10 and scale 2 shows "10,2", a character type
      // of size 50 shows "50".
      bool numeric = false;
      for (const auto &base : SQLDMO::systemDatatypes())
        if (base->Name().compare(t->BaseType(), Qt::CaseInsensitive) == 0)
          numeric = base->IsNumeric;
      const QString length = numeric ? QString::number(t->NumericPrecision()) + u',' + QString::number(t->NumericScale())
                                     : QString::number(t->MaxSize());
      // Must come before the append below: the current number of rows is the index the new row is
      // about to get. Column 4 is the cell that row leaves empty, so the tick box stands there
      // without text.
      rows.pictures.append({int(rows.rows.size()), 4,
                            t->AllowNulls() ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty, Qt::AlignCenter});
      rows.rows.append({t->Name(), t->Owner(), t->BaseType(), length, QString(), bound(t->DefaultOwner(), t->Default()),
                        bound(t->RuleOwner(), t->Rule())});
    }
    break;
  case RefreshFolder::DatabaseUsers:
    database->Users().Assign(items->users);
    for (const auto &u : items->users)
      rows.rows.append({u->Name(), u->Login()});
    break;
  case RefreshFolder::DatabaseRoles:
    database->DatabaseRoles().Assign(items->roles);
    for (const auto &r : items->roles)
      rows.rows.append({r->Name(), r->AppRole() ? QStringLiteral("Application") : QStringLiteral("Standard")});
    break;
  }
  showRows(std::move(rows));
  endGrid();
  if (!keepPointer)
    normalCursor();
  return true;
}

// ---------------------------------------------------------------- database properties

namespace {

// What the properties grid shows of one database, read on the worker. A
// value that could not be read is left invalid.
struct DatabaseProperties {
  // The status, the three options and access are read for everyone; the fields after access are
  // filled only when it is true. The structure starts with defaults so that a value the worker
  // skipped can be told from one it read.
  qint32 status = 0;
  bool dboUseOnly = false, readOnly = false, singleUser = false;
  bool access = false;
  QVariant primaryFilePath, lastBackup, users, size, available;
  qint32 compatibilityLevel = 0;
};

// Turns a failed read into an invalid QVariant, which the grid later replaces by a text. Only
// SQLDMO::Error is caught; any other exception passes through.
template <class F>
QVariant readOrNothing(F read) {
  try {
    return read();
  } catch (const SQLDMO::Error &) {
    return QVariant();
  }
}

} // namespace

// Shows one row for each property of the database, name on the left and value on the right. Name,
// creation date and owner come from the object in the collection, the rest from the worker's copy.
// Values that need more rights are replaced by a text when the login lacks them, so the grid keeps
// those rows for every login.
void ExplorerGrids::LoadDatabasePropertiesGrid(const QString &sDbName) {
  hourglass();
  m_flex->setUpdatesEnabled(false);
  beginGrid({{16, 1500}, {58, 3500, kLeft}});
  m_flex->setToolTip(QString());
  m_flex->setUpdatesEnabled(true);

  qint32 number = 0;
  QString description;
  std::shared_ptr<SQLDMO::Database> database;
  bool sysadmin = false;
  try {
    database = mainMod::gSQLServer->Databases().Item(sDbName);
    // Has its own try so that a failed check does not end the load: sysadmin stays false and the
    // worker decides by database ownership.
    try {
      sysadmin = mainMod::gSQLServer->Issysadmin();
    } catch (const SQLDMO::Error &) {
      // no access
    }
  } catch (const SQLDMO::Error &err) {
    showFillError(err.Number(), err.Description());
    return;
  }

  const std::shared_ptr<SQLDMO::Database> copy = workerCopy(database);
  auto props = std::make_shared<DatabaseProperties>();
  const bool read = runWork(
      [copy, props, sysadmin](work::WorkContext &) {
        DatabaseProperties &p = *props;
        // Reads outside the inner try blocks, such as this one, the options and the compatibility
        // level, are not optional: an error there makes runWork fail and no property row is shown.
        p.status = copy->Status();
        p.dboUseOnly = copy->DBOption().DBOUseOnly();
        p.readOnly = copy->DBOption().ReadOnly();
        p.singleUser = copy->DBOption().SingleUser();
        try {
          // A sysadmin is let through without the ownership query.
          p.access = sysadmin || copy->Isdb_owner();
        } catch (const SQLDMO::Error &) {
          p.access = false;
        }
        if (!p.access)
          return;
        // Each value on its own: one that cannot be read says so in its row
        // and the rows after it still come.
        p.primaryFilePath = readOrNothing([&] { return QVariant(copy->PrimaryFilePath()); });
        p.lastBackup = readOrNothing([&] { return QVariant(copy->TransactionLog().LastBackup()); });
        p.users = readOrNothing([&] { return QVariant(copy->Users().Count()); });
        try {
          const SQLDMO::DatabaseSpace space = copy->Space();
          // Size is rounded to a whole number, while the free space keeps up to seven significant
          // digits: 12.6 becomes 13, and 1234.56789 becomes "1234.568".
          p.size = qRound64(space.Size());
          p.available = QString::number(space.SpaceAvailableInMB(), 'g', 7);
        } catch (const SQLDMO::Error &) {
          // both rows say so
        }
        p.compatibilityLevel = copy->CompatibilityLevel();
      },
      number, description);
  if (!read) {
    showFillError(number, description);
    return;
  }

  PaneRows rows;
  // The highlight is recorded before the row is appended, while the row count still equals the new
  // row's index; it marks column 1, the value.
  auto add = [&rows](const QString &property, const QVariant &value, bool highlight = false) {
    if (highlight)
      rows.highlights.append({int(rows.rows.size()), 1});
    rows.rows.append({property, value});
  };
  const QString status = QStringLiteral("Status");
  add(mainMod::GetText(752), database->Name());
  add(mainMod::GetText(59), database->CreateDate());
  add(mainMod::GetText(515), database->Owner());
  bool flagged = false;
  // The call also sets flagged, which decides whether the status is highlighted.
  const qint32 statusText = DatabaseStatusTextId(props->status, flagged);
  add(status, mainMod::GetText(statusText), flagged);
  // Each option that is on adds another row labelled "Status". These rows must stay directly after
  // the first one, since MergeRepeats joins only neighbours: a read-only database in single user
  // mode has three such rows under one label.
  if (props->dboUseOnly)
    add(status, mainMod::GetText(892), true);
  if (props->readOnly)
    add(status, mainMod::GetText(893), true);
  if (props->singleUser)
    add(status, mainMod::GetText(894), true);
  const QString onlyOwner = mainMod::GetText(28);
  const QString onlyUsers = mainMod::GetText(27);
  // The value itself appears only with access and a successful read; otherwise the caller's text
  // takes its place.
  const auto value = [&](const QVariant &v, const QString &denied) {
    return props->access && v.isValid() ? v : QVariant(denied);
  };
  // The one row that tells the two cases apart: without access it shows text 28, with access but a
  // failed read text 27. The rows below use text 27 for both.
  add(mainMod::GetText(880), value(props->primaryFilePath, props->access ? onlyUsers : onlyOwner));
  add(mainMod::GetText(60), value(props->lastBackup, onlyUsers));
  add(mainMod::GetText(61), value(props->users, onlyUsers));
  add(mainMod::GetText(228) + QStringLiteral(" (Mb)"), value(props->size, onlyUsers));
  add(mainMod::GetText(62), value(props->available, onlyUsers));
  // Level 70 gets no row, level 65 does. Access is tested first because without it the level was
  // not read and is still 0, which would appear as if it were a real level.
  if (props->access && props->compatibilityLevel != 70)
    add(mainMod::GetText(68), props->compatibilityLevel);
  showRows(std::move(rows));
  // Consecutive "Status" rows show as one cell.
  Grid::MergeRepeats(m_flex, 0);
  endGrid(false);
  normalCursor();
}

// ---------------------------------------------------------------- membership box

void ExplorerGrids::ShowUserDbMembership(const QString &sDbName) {
  QLineEdit *box = m_membership;
  if (box->isHidden() || !w_.IsConnected())
    return;
  std::shared_ptr<SQLDMO::Login> login;
  std::shared_ptr<SQLDMO::Database> database;
  try {
    login = mainMod::gSQLServer->Logins().Item(mainMod::gSQLServer->Login());
    database = mainMod::gSQLServer->Databases().Item(sDbName);
  } catch (const SQLDMO::Error &) {
    return;
  }
  // The login gets a second object for the worker too, made the same way as workerCopy makes the
  // database's.
  const auto loginCopy = std::make_shared<SQLDMO::Login>(login->core(), login->row());
  const std::shared_ptr<SQLDMO::Database> copy = workerCopy(database);
  auto roles = std::make_shared<QString>();
  auto privileges = std::make_shared<QString>();
  // The lambda takes its own string, since sDbName is a reference to one that belongs to the
  // caller.
  const QString db = sDbName;
  qint32 number = 0;
  QString description;
  const bool read = runWork(
      [loginCopy, copy, db, roles, privileges](work::WorkContext &) {
        std::shared_ptr<SQLDMO::User> user;
        try {
          // A login without a user in this database is a normal case, so the error ends the lambda
          // early and the read still counts as successful, with both strings empty.
          user = copy->Users().Item(loginCopy->GetUserName(db));
        } catch (const SQLDMO::Error &) {
          return; // no user: "..."
        }
        *roles = user->ListMembers().names().join(QStringLiteral(", "));
        QStringList names;
        for (const SQLDMO::Permission &p : user->ListDatabasePermissions(65152))
          names << p.PrivilegeTypeName;
        *privileges = names.join(QStringLiteral(", "));
      },
      number, description, false);
  if (!read)
    return;
  QString text = *roles;
  // The separator is added only between two non-empty parts: roles alone appear as they are, and
  // privileges alone begin with text 528, whose own # signs are turned into spaces so that they
  // cannot be taken for the separator.
  if (!privileges->isEmpty()) {
    if (!text.isEmpty())
      text += QStringLiteral(" # ");
    text += mainMod::GetText(528).replace(u'#', u' ') + *privileges;
  }
  box->setText(text.isEmpty() ? QStringLiteral("...") : text);
  box->setToolTip(mainMod::GetText(529));
}
