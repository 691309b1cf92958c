// The grids of the server's own nodes: databases with their status and
// space, logins, backup devices, the processes of the current activity, the
// locks of one process, and the processes connected to one database.

#include "ExplorerGrids.h"

#include "frmMainInternal.h"

#include "DmoQueryResults.h"
#include "FlexEdit.h"
#include "GridHelpers.h"
#include "LongWork.h"
#include "RowCacheModel.h"
#include "Twips.h"
#include "bObjDmo.h"
#include "gServer.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QFontMetrics>
#include <QMessageBox>

using namespace frmMainDetail;

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

// The width of a header's text in the window's font, and a margin, in twips.
int headerWidth(const QWidget *w, const QString &text, int marginTwips) {
  return Twips::FromPixels(QFontMetrics(w->font()).horizontalAdvance(text)) + marginTwips;
}

// The default text forms of the numbers in the grids.
QString singleText(double v) { return QString::number(float(v), 'g', 7); }
QString doubleText(double v) { return QString::number(v, 'g', 15); }

qint16 takeSnapshot(SQLDMO::SQLServer &server) {
  try {
    const SQLDMO::QueryResultsPtr r =
        server.ExecuteWithResults("declare @spid int, @rc int EXEC @rc=dbo.sp_MSset_current_activity @spid OUTPUT"_sql);
    const mainMod::ResultArray a = mainMod::ResultsToArray(r.get(), false);
    if (!a.isArray() || a.rows() < 1 || a.columns() < 1)
      return 0;
    return qint16(a.at(0, 0).toInt());
  } catch (...) {
    return 0;
  }
}

SQLDMO::QueryResultsPtr currentActivity(SQLDMO::SQLServer &server) {
  const qint16 id = takeSnapshot(server);
  if (id == 0)
    return nullptr;
  try {
    return server.ExecuteWithResults("EXEC dbo.sp_MSget_current_activity @id="_sql + tds::Sql::number(id) +
                                     ",@option=1"_sql);
  } catch (...) {
    return nullptr;
  }
}

} // namespace

qint32 ExplorerGrids::DatabaseStatusTextId(qint32 status, bool &flag) {
  switch (status) {
  case 0:
    return 885;
  case 192:
    return 887;
  case 256:
    flag = true;
    return 889;
  case 512:
    return 886;
  case 992:
    flag = true;
    return 890;
  case 1024:
    return 888;
  default:
    flag = true;
    return 891;
  }
}

// ---------------------------------------------------------------- databases

void ExplorerGrids::LoadDatabasesGrid() {
  hourglass();
  QString login;
  try {
    login = mainMod::gSQLServer->TrueLogin();
  } catch (const SQLDMO::Error &err) {
    showFillError(err.Number(), err.Description());
    return;
  }
  const bool showAll = settingNumber(AppSettingId::DefaultShowAll) != 0;
  const bool sysObjects = w_.GetSysObjSetting();

  const QString size = mainMod::GetText(228) + QStringLiteral(" (Mb)");
  m_flex->setUpdatesEnabled(false);
  beginGrid({{200, 3500}, {515, 2500, kLeft}, {59, 3500, kLeft}, {753, 1000}, {0, headerWidth(m_flex, size, 100)},
             {62, headerWidth(m_flex, mainMod::GetText(62), 100)}, {69, headerWidth(m_flex, mainMod::GetText(69), 100)},
             {63, headerWidth(m_flex, mainMod::GetText(63), 100)}});
  m_model->setHeaderData(4, Qt::Horizontal, size);
  m_flex->setToolTip(mainMod::GetText(752));
  m_flex->setUpdatesEnabled(true);

  // The list as the tree read it; the space of all of them in one batch.
  QList<std::shared_ptr<SQLDMO::Database>> listed;
  QStringList names;
  try {
    for (const auto &db : mainMod::gSQLServer->Databases()) {
      if (db->SystemObject() && !sysObjects)
        continue;
      if (!showAll && !bObjDmo::HasDatabaseAccess(db->Name()))
        continue;
      listed << db;
      // Loading, recovering, suspect or offline: no USE would succeed, so
      // the batch does not ask (its row says the space cannot be read).
      if (!(db->Status() & (32 | 64 | 128 | 256 | 512)))
        names << db->Name();
    }
  } catch (const SQLDMO::Error &err) {
    showFillError(err.Number(), err.Description());
    return;
  }
  auto spaces = std::make_shared<QHash<QString, SQLDMO::DatabaseSpace>>();
  const SQLDMO::CorePtr core = mainMod::gSQLServer->core();
  qint32 number = 0;
  QString description;
  if (!runWork([core, names, spaces](work::WorkContext &) { *spaces = SQLDMO::readDatabaseSpaces(core, names); },
               number, description)) {
    showFillError(number, description);
    return;
  }

  PaneRows rows;
  const QString onlyUsers = mainMod::GetText(27);
  for (const auto &db : listed) {
    const QString name = db->Name();
    const auto space = spaces->constFind(name);
    bool flagged = false;
    const qint32 dbStatus = db->Status();
    if (space == spaces->constEnd() && dbStatus != 0 && dbStatus != 512) {
      // Loading, recovering or suspect: its own status, no space to show.
      const qint32 status = DatabaseStatusTextId(dbStatus, flagged);
      if (flagged)
        rows.highlights.append({int(rows.rows.size()), 3});
      rows.rows.append({name, db->Owner(), db->CreateDate(), mainMod::GetText(status), QString(), QString(), QString(),
                        QString()});
      continue;
    }
    if (space == spaces->constEnd()) {
      // Its space could not be read: offline, or the login may not use it.
      rows.rows.append({name, db->Owner(), db->CreateDate(),
                        mainMod::ReplaceTokens(mainMod::GetText(348), {QStringLiteral("1%"), QStringLiteral("2%")},
                                               {name, login}),
                        onlyUsers, onlyUsers, onlyUsers, QString()});
      continue;
    }
    const qint32 status = DatabaseStatusTextId(dbStatus, flagged);
    if (flagged)
      rows.highlights.append({int(rows.rows.size()), 3});
    rows.rows.append({name, db->Owner(), db->CreateDate(), mainMod::GetText(status), QString::number(qRound64(space->Size())),
                      singleText(space->SpaceAvailableInMB()), doubleText(space->DataSpaceUsage()),
                      doubleText(space->IndexSpaceUsage())});
  }
  showRows(std::move(rows));
  endGrid();
  normalCursor();
}

// ---------------------------------------------------------------- logins and devices

void ExplorerGrids::LoadLoginsGrid() {
  hourglass();
  m_flex->setUpdatesEnabled(false);
  beginGrid({{200, 3000}, {170, 1500}, {1580, 1200}, {211, 2500, kLeft}, {212, 2500}});
  m_flex->setToolTip(QString());
  m_flex->setUpdatesEnabled(true);
  auto logins = std::make_shared<QList<std::shared_ptr<SQLDMO::Login>>>();
  SQLDMO::SQLServer *server = mainMod::gSQLServer.get();
  // The worker reads with the collection's own query and leaves the
  // collection alone; what it read is handed over here.
  const SQLDMO::Collection<SQLDMO::Login> collection = server->Logins();
  qint32 number = 0;
  QString description;
  if (!runWork([collection, logins](work::WorkContext &) { *logins = collection.Fetch(); }, number, description)) {
    showFillError(number, description);
    return;
  }
  if (mainMod::gSQLServer.get() == server)
    server->Logins().Assign(*logins);
  PaneRows rows;
  for (const auto &l : *logins) {
    static const char *const types[] = {"NTUser", "NTGroup", "Standard"};
    const int type = l->Type();
    rows.rows.append({l->Name(), type >= 0 && type <= 2 ? QLatin1String(types[type]) : QString(),
                      mainMod::GetText(l->DenyNTLogin() ? 1581 : 1582), l->Database(), l->Language()});
  }
  showRows(std::move(rows));
  endGrid(false);
  normalCursor();
}

void ExplorerGrids::LoadBackupDevicesGrid() {
  hourglass();
  m_flex->setUpdatesEnabled(false);
  beginGrid({{200, 1500}, {1958, 3500}, {170, 2500, kLeft}});
  m_flex->setToolTip(QString());
  m_flex->setUpdatesEnabled(true);
  auto devices = std::make_shared<QList<std::shared_ptr<SQLDMO::BackupDevice>>>();
  SQLDMO::SQLServer *server = mainMod::gSQLServer.get();
  const SQLDMO::Collection<SQLDMO::BackupDevice> collection = server->BackupDevices();
  qint32 number = 0;
  QString description;
  if (!runWork([collection, devices](work::WorkContext &) { *devices = collection.Fetch(); }, number, description)) {
    showFillError(number, description);
    return;
  }
  if (mainMod::gSQLServer.get() == server)
    server->BackupDevices().Assign(*devices);
  PaneRows rows;
  for (const auto &d : *devices) {
    QString type;
    switch (d->Type()) {
    case 2: type = QStringLiteral("DiskDump"); break;
    case 3: type = QStringLiteral("FloppyADump"); break;
    case 4: type = QStringLiteral("FloppyBDump"); break;
    case 5: type = QStringLiteral("TapeDump"); break;
    case 6: type = QStringLiteral("PipeDump"); break;
    case 7: type = QStringLiteral("CDROM"); break;
    default: type = QStringLiteral("Unknown"); break;
    }
    rows.rows.append({d->Name(), d->PhysicalLocation(), type});
  }
  showRows(std::move(rows));
  endGrid();
  normalCursor();
}

// ---------------------------------------------------------------- activity

qint16 ExplorerGrids::TakeActivitySnapshot() {
  return mainMod::gSQLServer ? takeSnapshot(*mainMod::gSQLServer) : 0;
}

SQLDMO::QueryResultsPtr ExplorerGrids::GetCurrentActivity() {
  return mainMod::gSQLServer ? currentActivity(*mainMod::gSQLServer) : nullptr;
}

void ExplorerGrids::LoadProcessesGrid() {
  hourglass();
  static const int headers[] = {750, 751, 752, 753, 768, 754, 755, 767, 766, 756, 765, 757, 764, 763, 762, 761, 760, 758, 759};
  // The activity's column (from 1) of each grid column; 10 is not shown.
  static const int source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  QList<Grid::GridColumn> columns;
  for (int id : headers)
    columns << Grid::GridColumn{id, columns.isEmpty() ? 600 : 0};
  m_flex->setUpdatesEnabled(false);
  beginGrid(columns);
  m_flex->setToolTip(QString());
  m_flex->setUpdatesEnabled(true);

  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  auto activity = std::make_shared<SQLDMO::QueryResultsPtr>();
  qint32 number = 0;
  QString description;
  // Every failure here leaves the grid with its headers only.
  if (!server || !runWork([server, activity](work::WorkContext &) { *activity = currentActivity(*server); }, number,
                          description) || !*activity) {
    endGrid();
    normalCursor();
    return;
  }
  SQLDMO::QueryResults &result = **activity;
  PaneRows rows;
  for (int set = 1; set <= result.ResultSets(); ++set) {
    try {
      result.SetCurrentResultSet(set);
    } catch (const SQLDMO::Error &) {
      continue;
    }
    for (int r = 1; r <= result.Rows(); ++r) {
      tds::Row row;
      for (int c : source) {
        QVariant v;
        try {
          // Dates as a date: the grid writes them in the one form of every window.
          const int type = result.ColumnType(c);
          if ((type == 93 || type == 11) && !result.IsNull(r, c))
            v = result.GetColumnDate(r, c);
          else
            v = result.GetColumnString(r, c).trimmed();
        } catch (const SQLDMO::Error &) {
        }
        row.append(v);
      }
      const QString status = row[3].toString().trimmed().toLower();
      const int picture = status == u"sleeping"                               ? FlexEdit::PicProcessSleeping
                          : status == u"background" || status == u"runnable" ? FlexEdit::PicProcessRunning
                                                                              : 0;
      if (picture)
        rows.pictures.append({int(rows.rows.size()), 0, picture, Qt::AlignLeft});
      rows.rows.append(std::move(row));
    }
  }
  showRows(std::move(rows));
  endGrid();
  normalCursor();
}

void ExplorerGrids::LoadLocksGrid(const QString &key) {
  hourglass();
  const clsLocks *locks = w_.gLocks.Item(key);
  if (!locks) {
    normalCursor();
    throw SQLDMO::Error(5, QStringLiteral("No locks are known for process %1").arg(key));
  }
  m_flex->setUpdatesEnabled(false);
  beginGrid({{780, headerWidth(m_flex, mainMod::GetText(780), 120)}, {781}, {782}, {783}, {784}});
  m_flex->setToolTip(QString());
  PaneRows rows;
  for (int i = 1; i <= locks->Count(); ++i) {
    const clsLock *l = locks->Item(i);
    rows.rows.append({l->LockDbName, l->LockType, l->strLockStatus(), l->LockTbName, l->LockIdxName});
  }
  showRows(std::move(rows));
  endGrid();
  normalCursor();
}

void ExplorerGrids::LoadConnectedUsersGrid(const QString &dbName) {
  hourglass();
  const QList<Grid::GridColumn> columns{{750, 800},  {209, 2500}, {762, 2500}, {755, 2500},
                                        {764, 2000}, {763, 2000}, {754, 5000}};
  m_flex->setUpdatesEnabled(false);
  beginGrid(columns);
  m_flex->setToolTip(mainMod::GetText(770));
  m_flex->setUpdatesEnabled(true);
  const SQLDMO::CorePtr core = mainMod::gSQLServer ? mainMod::gSQLServer->core() : nullptr;
  auto result = std::make_shared<QList<QVariantMap>>();
  qint32 number = 0;
  QString description;
  const bool read = core && runWork(
                                [core, dbName, result](work::WorkContext &) {
                                  *result = core->rows(QStringLiteral("connected_users"), {{QStringLiteral("db"), dbName}});
                                },
                                number, description);
  PaneRows rows;
  static const char *const keys[] = {"spid", "loginame", "hostname", "program_name", "login_time", "last_batch", "cmd"};
  for (const QVariantMap &r : *result) {
    tds::Row row;
    for (const char *k : keys) {
      const QVariant v = r.value(QLatin1String(k));
      row.append(v.typeId() == QMetaType::QString ? QVariant(v.toString().trimmed()) : v);
    }
    rows.rows.append(std::move(row));
  }
  showRows(std::move(rows));
  endGrid();
  normalCursor();
  if (!read && number != SQLDMO::kErrCancelled)
    QMessageBox::critical(&w_, mainMod::GetText(1986), description);
}
