// The command dispatcher: one command of a kind on the named objects. It
// checks that the database can be used, runs the drops itself (confirmation
// in the list dialog, one block per object in a text window), starts and
// stops the Agent, and hands every other command to the command table. After
// a command that changed the listed objects the folder is read again.

#include "ExplorerDispatcher.h"

#include "frmMainInternal.h"

#include "ExplorerGrids.h"

#include "CommandTable.h"
#include "ExplorerMenus.h"
#include "bObjDmo.h"
#include "fLista.h"
#include "fResult.h"
#include "gServer.h"
#include "mainModServer.h"
#include "mainModUtil.h"
#include "SqlQuote.h"
#include "WorkRunner.h"

#include <QLabel>
#include <QMessageBox>
#include <QTreeWidget>

#include <algorithm>

using namespace frmMainDetail;
using namespace explorer;

namespace {

QString T(int id) { return mainMod::GetText(id); }

bool in(int value, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), value) != list.end(); }

const QString kRule = QString(20, u'=');

// What a drop needs to know of its kind.
struct DropRule {
  int kind;
  int listMode;
  bool writable;     // the database must be writable
  int kindText;      // the entry's line
  bool blank;        // a blank before the kind text
  int captionText;   // the log's caption
  enum Refuse { None, SystemObject, NotStandardProcedure, FixedRole } refuse;
  RefreshFolder folder;
};

const DropRule kDropRules[] = {
    {KindDatabaseRole, fLista::DatabaseRoles, true, 1956, false, 1956, DropRule::FixedRole, RefreshFolder::DatabaseRoles},
    {KindStoredProcedure, fLista::StoredProcedures, true, 512, false, 512, DropRule::NotStandardProcedure,
     RefreshFolder::StoredProcedures},
    {KindTable, fLista::Tables, true, 510, true, 510, DropRule::SystemObject, RefreshFolder::Tables},
    {KindUserDefinedDatatype, fLista::UserDefinedDatatypes, true, 519, true, 519, DropRule::None,
     RefreshFolder::UserDefinedDatatypes},
    {KindDatabaseUser, fLista::Users, true, 513, true, 61, DropRule::None, RefreshFolder::DatabaseUsers},
    {KindView, fLista::Views, false, 511, true, 511, DropRule::SystemObject, RefreshFolder::Views},
    {KindRule, fLista::Rules, true, 279, false, 278, DropRule::None, RefreshFolder::Rules},
    {KindDefault, fLista::Defaults, true, 517, false, 517, DropRule::None, RefreshFolder::Defaults},
};

const DropRule *dropRule(int kind) {
  for (const DropRule &r : kDropRules)
    if (r.kind == kind)
      return &r;
  return nullptr;
}

// The position (from 1) of the object named exactly so, owner too when the
// entry has one; 0 when there is none. Names are matched as they are, with
// no bracket or blank taken away, so that a name never reaches another
// object.
template <class C>
int exactIndex(C &collection, const QString &entry, bool withOwner) {
  QString owner, name = entry;
  if (withOwner) {
    const int dot = entry.indexOf(u'.');
    if (dot >= 0) {
      owner = entry.left(dot);
      name = entry.mid(dot + 1);
    }
  }
  int i = 0, fallback = 0;
  for (const auto &p : collection) {
    ++i;
    if (p->Name().compare(name, Qt::CaseInsensitive) != 0)
      continue;
    if (owner.isEmpty()) {
      if (!withOwner || p->Owner().compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
        return i;
      if (!fallback)
        fallback = i;
    } else if (p->Owner().compare(owner, Qt::CaseInsensitive) == 0) {
      return i;
    }
  }
  return fallback;
}

[[noreturn]] void notFound(const QString &entry) {
  throw SQLDMO::Error(SQLDMO::kErrNotFound, QStringLiteral("'%1' was not found in the collection").arg(entry));
}

// Removes one entry of a drop; a refusal comes back as its text, a failure
// as an Error.
template <class C>
QString removeEntry(C &collection, const QString &entry, bool withOwner, const DropRule &rule) {
  const int index = exactIndex(collection, entry, withOwner);
  if (!index)
    notFound(entry);
  const auto object = collection.Item(index);
  bool refused = false;
  if constexpr (requires { object->SystemObject(); })
    refused = rule.refuse != DropRule::None && object->SystemObject();
  if constexpr (requires { object->Type(); })
    refused = refused || (rule.refuse == DropRule::NotStandardProcedure && object->Type() != 1);
  if constexpr (requires { object->IsFixedRole(); })
    refused = rule.refuse == DropRule::FixedRole && object->IsFixedRole();
  if (refused) {
    const QString what = rule.refuse == DropRule::FixedRole ? QStringLiteral("Drop SYSTEM Role '")
                                                            : QStringLiteral("Drop SYSTEM Object '");
    return what + entry + QStringLiteral("' ") + T(21);
  }
  collection.Remove(index);
  return QString();
}

QString errorOutcome(qint32 number, const QString &description, const QString &lineBreak) {
  return T(1986) + QStringLiteral(": ") + QString::number(number) + lineBreak + description;
}

// The log of a drop in a modal text window.
void showLog(frmMain &w, const QString &text, const QString &caption, int helpTopic) {
  fResult log(&w);
  log.Action(fResult::TextView);
  log.WWrapVisible(false);
  log.SetText(text);
  normalCursor();
  log.setWindowTitle(caption);
  log.setHelpContextID(helpTopic);
  w.repaint();
  log.exec();
}

// Asks in the list dialog; true when confirmed.
bool confirmList(frmMain &w, qint32 mode, const QString &db, const QStringList &args, int helpTopic) {
  QVariantList objects;
  for (const QString &a : args)
    objects << a;
  fLista list(&w);
  list.Stuff_Exec(mode, db, objects);
  list.setHelpContextID(helpTopic);
  list.exec();
  const bool confirmed = list.Confirm();
  w.repaint();
  return confirmed;
}

QString agentStatusText(qint32 status) {
  static const int ids[] = {12, 1730, 1740, 1741, 1742, 1743, 1744, 1745};
  return status >= 0 && status < 8 ? T(ids[status]) : QString();
}

} // namespace

ExplorerDispatcher::ExplorerDispatcher(frmMain &w, ExplorerGrids &grids, ExplorerConnection &connection)
    : w_(w), m_grids(grids), m_connection(connection), m_tView(w.tView()), m_status(w.StatusPanel(1)) {}

// ---------------------------------------------------------------- dispatch

bool ExplorerDispatcher::runFromTable(int kind, int command, const QString &dbName, const QStringList &args) {
  CommandCall call{*host::current(), &w_, kind, command, dbName, args};
  CommandTable::get().run(call);
  return call.refresh;
}

void ExplorerDispatcher::dispatchCommand(int command, int kind, const QString &db, const QStringList &args) {
  if (!mainMod::gSQLServer && kind != KindServer)
    return;
  bool refresh = false;
  switch (kind) {
  case KindProcess:
    if (in(command, {1, 3}))
      runFromTable(kind, command, QString(), args);
    return;
  case KindServer:
    if (command == 5)
      runFromTable(kind, command, QString(), args);
    return;
  case KindDatabasesFolder:
  case KindDatabase: {
    const int c = kind == KindDatabasesFolder ? DatabasesFolderCommand(command) : command;
    if (!in(c, {1, 3, 4, 6, 8, 9, 10, 14, 16, 18, 19, 21, 23, 25, 26, 27, 29, 31, 32, 41, 42, 43, 44}))
      return;
    if (c == 29) {
      w_.RefreshTree();
      return;
    }
    if (c == 6) {
      dropDatabases(args);
      return;
    }
    if (in(c, {16, 18, 19}) && (args.isEmpty() || !bObjDmo::IsDatabaseOnline(args.first())))
      return;
    if (c == 21 && std::any_of(args.begin(), args.end(), [](const QString &d) { return !bObjDmo::IsDatabaseOnline(d); }))
      return;
    // The folder's own entry when there is one, else the database's.
    const int tableKind = kind == KindDatabasesFolder && CommandTable::get().has(kind, c) ? kind : KindDatabase;
    runFromTable(tableKind, c, db, args);
    return;
  }
  case KindLogin:
    if (command == 3)
      dropLogins(args);
    else if (in(command, {1, 5, 7}))
      runFromTable(kind, command, db, args);
    else
      return;
    refreshLoginsGrid();
    return;
  case KindBackupDevice:
    if (!in(command, {1, 3, 5, 9}))
      return;
    runFromTable(kind, command, db, args);
    if (command != 9 && frmMain::KindOf(m_tView->currentItem()) == NodeKind::BackupDevices) {
      try {
        mainMod::gSQLServer->BackupDevices().Refresh(true);
      } catch (const SQLDMO::Error &) {
      }
      m_grids.LoadBackupDevicesGrid();
      m_status->setText(T(2999));
    }
    return;
  default:
    break;
  }

  const DropRule *rule = dropRule(kind);
  if (!rule)
    return; // no such kind
  // The object kinds of a database: nothing while it is not online.
  if (!bObjDmo::IsDatabaseOnline(db))
    return;
  const auto writable = [&db] { return bObjDmo::IsDatabaseWritable(db); };
  const int dropCommand = kind == KindTable ? 8 : kind == KindView ? 4 : 3;
  QList<int> listed, needWritable;
  switch (kind) {
  case KindDatabaseRole: listed = {1, 3, 5}; needWritable = {1}; break;
  case KindStoredProcedure: listed = {1, 3, 5, 6, 8, 9, 10, 12, 13, 15}; needWritable = {1, 9, 15}; break;
  case KindTable: listed = {1, 3, 4, 5, 6, 8, 10, 11, 13, 14, 15, 16, 18, 20, 21, 22, 24}; needWritable = {1, 20}; break;
  case KindUserDefinedDatatype: listed = {1, 3, 5, 7, 8}; needWritable = {1}; break;
  case KindDatabaseUser: listed = {1, 3, 5, 7, 8, 10}; needWritable = {1}; break;
  case KindView: listed = {1, 2, 4, 6, 7, 8, 10, 11, 13, 14, 15, 16, 18, 19}; break;
  default: listed = {1, 3, 5, 7, 8}; break; // rules, defaults
  }
  if (!listed.contains(command))
    return;
  if (needWritable.contains(command) && !writable())
    return;
  if (command == dropCommand) {
    dropObjects(kind, db, args);
    refresh = true;
  } else if (kind == KindDatabaseUser && command == 8) {
    // The owner change of the owned objects may leave the server object
    // unusable; then the explorer starts again from the connection.
    w_.gReattachNeeded = false;
    runFromTable(kind, command, db, args);
    if (ReattachIfNeeded())
      return;
  } else {
    refresh = runFromTable(kind, command, db, args);
    if (kind == KindView && command == 1)
      refresh = true;
  }
  if (refresh || kind == KindDatabaseUser)
    RegisteredRefresh(int(rule->folder), db);
}

void ExplorerDispatcher::refreshLoginsGrid() {
  if (!mainMod::gSQLServer)
    return;
  try {
    mainMod::gSQLServer->Logins().Refresh(true);
  } catch (const SQLDMO::Error &) {
  }
  if (frmMain::KindOf(m_tView->currentItem()) == NodeKind::Logins)
    m_grids.LoadLoginsGrid();
  m_status->setText(T(2999));
}

// ---------------------------------------------------------------- drops

void ExplorerDispatcher::dropObjects(int kind, const QString &db, const QStringList &args) {
  const DropRule &rule = *dropRule(kind);
  if (rule.writable && !bObjDmo::IsDatabaseWritable(db))
    return;
  if (!confirmList(w_, rule.listMode, db, args, 1012))
    return;
  hourglass();
  m_status->setText(T(579));
  std::shared_ptr<SQLDMO::Database> database;
  try {
    database = mainMod::gSQLServer->Databases().Item(db);
  } catch (const SQLDMO::Error &err) {
    normalCursor();
    mainMod::ShowError(&w_, err.Number(), err.Description());
    return;
  }
  QString text;
  for (const QString &entry : args) {
    if (!text.isEmpty())
      text += QStringLiteral("\r\n");
    text += kRule + QStringLiteral("\r\n");
    text += (rule.blank ? QStringLiteral(" ") : QString()) + T(rule.kindText) + QStringLiteral(" '") + entry +
            QLatin1Char('\'');
    QString refusal;
    try {
      switch (kind) {
      case KindDatabaseRole: refusal = removeEntry(database->DatabaseRoles(), entry, false, rule); break;
      case KindStoredProcedure: refusal = removeEntry(database->StoredProcedures(), entry, true, rule); break;
      case KindTable: refusal = removeEntry(database->Tables(), entry, true, rule); break;
      case KindUserDefinedDatatype: refusal = removeEntry(database->UserDefinedDatatypes(), entry, true, rule); break;
      case KindDatabaseUser: refusal = removeEntry(database->Users(), entry, false, rule); break;
      case KindView: refusal = removeEntry(database->Views(), entry, true, rule); break;
      case KindRule: refusal = removeEntry(database->Rules(), entry, true, rule); break;
      case KindDefault: refusal = removeEntry(database->Defaults(), entry, true, rule); break;
      default: break;
      }
      text += refusal.isEmpty() ? QStringLiteral("\tok.") : refusal;
    } catch (const SQLDMO::Error &err) {
      text += errorOutcome(err.Number(), err.Description(), QStringLiteral("\n"));
    }
  }
  showLog(w_, text, T(579) + QLatin1Char(' ') + T(rule.captionText), 1012);
}

void ExplorerDispatcher::dropDatabases(const QStringList &args) {
  if (!confirmList(w_, fLista::Databases, QString(), args, 1012))
    return;
  hourglass();
  m_status->setText(T(579));
  w_.repaint();
  QString text;
  SQLDMO::Collection<SQLDMO::Database> &databases = mainMod::gSQLServer->Databases();
  // The databases as they are now, not as the tree was built.
  try {
    databases.Refresh(true);
  } catch (const SQLDMO::Error &err) {
    normalCursor();
    mainMod::ShowError(&w_, err.Number(), err.Description());
    return;
  }
  for (const QString &name : args) {
    text = text + QStringLiteral("\r\n") + (text.isEmpty() ? QString() : QStringLiteral("\r\n")) + kRule +
           QStringLiteral("\r\n");
    m_status->setText(T(580) + QLatin1Char(' ') + T(752) + QStringLiteral(" '") + name + QLatin1Char('\''));
    qint32 number = 0;
    QString description;
    try {
      const int index = exactIndex(databases, name, false);
      if (!index)
        notFound(name);
      if (databases.Item(index)->SystemObject()) {
        text += QStringLiteral("\r\nDrop SYSTEM Database '") + name + QStringLiteral("' ") + T(21);
        continue;
      }
      databases.Remove(index);
    } catch (const SQLDMO::Error &err) {
      number = err.Number();
      description = err.Description();
    }
    text += QStringLiteral("\r\n") + mainMod::ReplaceTokens(T(578), {QStringLiteral("#1#")}, {name});
    text += number == 0 ? QStringLiteral(" = ok.")
                        : QLatin1Char(' ') + errorOutcome(number, description, QStringLiteral("\r\n"));
  }
  showLog(w_, text, T(579) + QLatin1Char(' ') + T(752), 1012);
  w_.repaint();
  w_.BuildTree();
  m_status->setText(T(2999));
  w_.repaint();
}

namespace {

// What would make the server refuse to drop the login, asked before any of
// its database users is removed: 0 when nothing does.
qint32 loginDropRefused(const SQLDMO::Login &login, QString &description) {
  SQLDMO::SQLServer &s = *mainMod::gSQLServer;
  const QString name = login.Name();
  if (!mainMod::LoginHasRole(mainMod::RoleTest::SecurityAdmin, QString())) {
    description = QStringLiteral("User does not have permission to perform this action.");
    return 15247;
  }
  if (name.compare(QLatin1String("sa"), Qt::CaseInsensitive) == 0) {
    description = QStringLiteral("Cannot use the reserved user or role name 'sa'.");
    return 15405;
  }
  const tds::Sql literal = tds::quoteLiteral(name);
  const bool self = name.compare(s.Login(), Qt::CaseInsensitive) == 0 ||
                    name.compare(s.TrueLogin(), Qt::CaseInsensitive) == 0;
  if (self || s.ExecuteWithResults("SELECT COUNT(*) FROM master.dbo.sysprocesses WHERE loginame = "_sql + literal)
                      ->GetColumnLong(1, 1) > 0) {
    description = QStringLiteral("Could not drop login '%1' as the user is currently logged in.").arg(name);
    return 15434;
  }
  const auto owned = s.ExecuteWithResults("SELECT COUNT(*) FROM master.dbo.sysdatabases d JOIN master.dbo.syslogins l"
                                          " ON l.sid = d.sid WHERE l.name = "_sql + literal);
  if (owned->GetColumnLong(1, 1) > 0) {
    description = QStringLiteral("Login '%1' owns one or more database(s). Change the owner of the database(s) "
                                 "before dropping the login.")
                      .arg(name);
    return 15174;
  }
  return 0;
}

} // namespace

void ExplorerDispatcher::dropLogins(const QStringList &args) {
  if (!confirmList(w_, fLista::Logins, QString(), args, 681))
    return;
  hourglass();
  m_status->setText(T(579));
  SQLDMO::SQLServer &s = *mainMod::gSQLServer;
  const QString loginLine = QStringLiteral(" ") + T(1954) + QStringLiteral(" '");
  QString text;
  for (const QString &name : args) {
    if (!text.isEmpty())
      text += QStringLiteral("\r\n");
    text += kRule + QStringLiteral("\r\n") + loginLine + name + QLatin1Char('\'');
    qint32 number = 0;
    QString description;
    bool usersLogged = false;
    try {
      const int index = exactIndex(s.Logins(), name, false);
      if (!index)
        notFound(name);
      const auto login = s.Logins().Item(index);
      number = loginDropRefused(*login, description);
      if (number == 0) {
        const mainMod::ResultArray map = mainMod::ResultsToArray(login->EnumDatabaseMappings().get(), false);
        for (int r = 0; map.isArray() && map.columns() > 2 && r < map.rows(); ++r) {
          const QString dbName = map.at(1, r).toString().trimmed();
          const QString user = map.at(2, r).toString().trimmed();
          if (dbName.isEmpty() || user.isEmpty())
            continue;
          text += QStringLiteral("\r\n ") + T(513) + QStringLiteral(" '") + user + QStringLiteral("' - ") + T(752) +
                  QStringLiteral(" '") + dbName + QLatin1Char('\'');
          usersLogged = true;
          try {
            auto &users = s.Databases().Item(dbName)->Users();
            const int u = exactIndex(users, user, false);
            if (!u)
              notFound(user);
            users.Remove(u);
            text += QStringLiteral("\tok.");
          } catch (const SQLDMO::Error &err) {
            // The login's own drop tells whether this mattered.
            text += errorOutcome(err.Number(), err.Description(), QStringLiteral("\n"));
          }
        }
        if (usersLogged)
          text += QStringLiteral("\r\n") + loginLine + name + QLatin1Char('\'');
        s.Logins().Remove(index);
      }
    } catch (const SQLDMO::Error &err) {
      number = err.Number();
      description = err.Description();
    }
    text += number == 0 ? QStringLiteral("\tok.") : errorOutcome(number, description, QStringLiteral("\n"));
  }
  showLog(w_, text, T(579) + QLatin1Char(' ') + T(61), 681);
}

// ---------------------------------------------------------------- processes and the Agent

bool ExplorerDispatcher::CanKillProcess(qint32 spid, bool bAllowSystem) {
  hourglass();
  bool result = false;
  try {
    const SQLDMO::QueryResultsPtr activity = m_grids.GetCurrentActivity();
    if (activity && activity->ResultSets() >= 1) {
      activity->SetCurrentResultSet(1);
      for (int r = 1; r <= activity->Rows(); ++r) {
        if (activity->GetColumnLong(r, 1) != spid)
          continue;
        result = bAllowSystem ||
                 activity->GetColumnString(r, 2).trimmed().compare(QLatin1String("system"), Qt::CaseInsensitive) != 0;
        break;
      }
    }
  } catch (const SQLDMO::Error &) {
    result = false;
  }
  normalCursor();
  return result;
}

void ExplorerDispatcher::AgentCommand(int command, int kind, const QStringList &args) {
  if (!mainMod::gSQLServer || kind < KindAgentService || kind > KindJob)
    return;
  const qint32 status = AgentStatus(true);
  if (kind != KindAgentService || !in(command, {1, 2, 4})) {
    if (runFromTable(kind, command, QString(), args)) {
      mainMod::WaitCursor wait;
      w_.tView_NodeClick(m_tView->currentItem());
    }
    return;
  }
  const auto statusBox = [this](qint32 code) {
    mainMod::ShowInfo(&w_, T(2102) + QStringLiteral(": ") + agentStatusText(code));
  };
  if (command == 4) {
    statusBox(status);
    return;
  }
  if (command == 2) {
    mainMod::Beep();
    const QString question =
        mainMod::ReplaceTokens(T(2140), {QStringLiteral("1%")}, {mainMod::gSQLServer->Name()});
    if (QMessageBox::question(&w_, mainMod::ExeBaseName(), question, QMessageBox::Ok | QMessageBox::Cancel) !=
        QMessageBox::Ok)
      return;
  }
  // The service starts or stops on a worker; the window stays live and
  // takes no other command meanwhile.
  QString failure;
  {
    const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
    work::WorkRunner runner(&w_);
    if (!runner.run(server, [server, command](work::WorkContext &) {
          SQLDMO::JobServer &agent = server->JobServer();
          if (command == 1)
            agent.Start();
          else
            agent.Stop();
        }))
      failure = runner.errorDescription();
  }
  if (!mainMod::gSQLServer)
    return; // the window closed meanwhile
  w_.ShowAgentStatus();
  if (QTreeWidgetItem *selected = m_tView->currentItem()) {
    hourglass();
    w_.tView_NodeClick(selected);
    normalCursor();
  }
  if (!failure.isEmpty())
    QMessageBox::critical(&w_, T(1986), failure);
  statusBox(AgentStatus(false));
}
