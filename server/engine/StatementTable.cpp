// Every statement kind, the family that runs it and the guard that checks
// it first.

#include "StatementTable.h"

#include "BackupStatements.h"
#include "BoundObjects.h"
#include "Calls.h"
#include "ControlFlow.h"
#include "Cursors.h"
#include "Databases.h"
#include "Dbcc.h"
#include "Indexes.h"
#include "Messages.h"
#include "PermissionStatements.h"
#include "Queries.h"
#include "RowChanges.h"
#include "ServerControl.h"
#include "SessionSettings.h"
#include "StatementGuard.h"
#include "Tables.h"
#include "Transactions.h"
#include "Triggers.h"
#include "Variables.h"
#include "Views.h"

namespace septima::srv {

using sql::StmtKind;

namespace {

constexpr uint8_t K = kKeepsError, I = kImplicitTran;
constexpr StatementHandler kReadOnly = &StatementGuard::writable;

const StatementEntry kStatements[] = {
    // rows
    {StmtKind::Select, handler<&Queries::select>, &StatementGuard::selectInto, I},
    {StmtKind::Insert, handler<&RowChanges::insert>, nullptr, I},
    {StmtKind::Update, handler<&RowChanges::update>, nullptr, I},
    {StmtKind::Delete, handler<&RowChanges::remove>, nullptr, I},
    {StmtKind::Truncate, handler<&RowChanges::truncate>, nullptr, I},
    // tables and indexes
    {StmtKind::CreateTable, handler<&Tables::create>, &StatementGuard::createTable, I},
    {StmtKind::AlterTable, handler<&Tables::alter>, &StatementGuard::alterTable, I},
    {StmtKind::DropTable, handler<&Tables::drop>, &StatementGuard::dropTable, I},
    {StmtKind::CreateIndex, handler<&Indexes::create>, kReadOnly, I},
    {StmtKind::DropIndex, handler<&Indexes::drop>, kReadOnly, I},
    // views, procedures, triggers, defaults and rules
    {StmtKind::CreateView, handler<&Views::create>, &StatementGuard::createView, I},
    {StmtKind::AlterView, handler<&Views::create>, kReadOnly},
    {StmtKind::DropView, handler<&Views::drop>, kReadOnly, I},
    {StmtKind::CreateProc, handler<&Procedures::create>, &StatementGuard::createProcedure, I},
    {StmtKind::AlterProc, handler<&Procedures::create>, kReadOnly},
    {StmtKind::DropProc, handler<&Procedures::drop>, kReadOnly, I},
    {StmtKind::CreateTrigger, handler<&Triggers::create>, kReadOnly, I},
    {StmtKind::AlterTrigger, handler<&Triggers::create>, kReadOnly},
    {StmtKind::DropTrigger, handler<&Triggers::drop>, kReadOnly, I},
    {StmtKind::CreateDefault, handler<&BoundObjects::create>, &StatementGuard::createDefault, I},
    {StmtKind::CreateRule, handler<&BoundObjects::create>, &StatementGuard::createRule, I},
    {StmtKind::DropDefault, handler<&BoundObjects::drop>, kReadOnly, I},
    {StmtKind::DropRule, handler<&BoundObjects::drop>, kReadOnly, I},
    // permissions
    {StmtKind::Grant, handler<&PermissionStatements::run>, kReadOnly, I},
    {StmtKind::Deny, handler<&PermissionStatements::run>, kReadOnly, I},
    {StmtKind::Revoke, handler<&PermissionStatements::run>, kReadOnly, I},
    // databases
    {StmtKind::CreateDatabase, handler<&Databases::create>},
    {StmtKind::AlterDatabase, handler<&Databases::alter>},
    {StmtKind::DropDatabase, handler<&Databases::drop>},
    // the session
    {StmtKind::Use, handler<&SessionSettings::use>},
    {StmtKind::SetOption, handler<&SessionSettings::set>},
    {StmtKind::BeginTran, handler<&Transactions::begin>},
    {StmtKind::CommitTran, handler<&Transactions::commit>},
    {StmtKind::RollbackTran, handler<&Transactions::rollback>},
    {StmtKind::SaveTran, handler<&Transactions::save>},
    {StmtKind::Declare, handler<&Variables::declare>, nullptr, K},
    {StmtKind::SetVariable, handler<&Variables::set>},
    // cursors
    {StmtKind::DeclareCursor, handler<&Cursors::declare>},
    {StmtKind::Open, handler<&Cursors::open>, nullptr, I},
    {StmtKind::Fetch, handler<&Cursors::fetch>, nullptr, I},
    {StmtKind::Close, handler<&Cursors::close>},
    {StmtKind::Deallocate, handler<&Cursors::deallocate>},
    // control of flow and messages
    {StmtKind::If, handler<&ControlFlow::ifElse>, nullptr, K},
    {StmtKind::While, handler<&ControlFlow::loop>, nullptr, K},
    {StmtKind::Block, handler<&ControlFlow::block>, nullptr, K},
    {StmtKind::Label, handler<&ControlFlow::label>, nullptr, K},
    {StmtKind::Goto, handler<&ControlFlow::jump>, nullptr, K},
    {StmtKind::Break, handler<&ControlFlow::breakLoop>},
    {StmtKind::Continue, handler<&ControlFlow::continueLoop>},
    {StmtKind::Return, handler<&ControlFlow::returnFrom>},
    {StmtKind::Waitfor, handler<&ControlFlow::waitfor>},
    {StmtKind::Print, handler<&Messages::print>},
    {StmtKind::Raiserror, handler<&Messages::raiserror>, nullptr, K},
    // procedures run
    {StmtKind::Exec, handler<&Calls::exec>, nullptr, K},
    // the server
    {StmtKind::Dbcc, handler<&Dbcc::dbcc>},
    {StmtKind::Checkpoint, handler<&Dbcc::checkpoint>},
    {StmtKind::Kill, handler<&ServerControl::kill>},
    {StmtKind::Reconfigure, handler<&ServerControl::reconfigure>, nullptr, K},
    {StmtKind::Backup, handler<&Backup::backup>},
    {StmtKind::Restore, handler<&Backup::restore>},
};

} // namespace

StatementTable::StatementTable() {
  for (const auto &e : kStatements) add(e);
}

void StatementTable::add(const StatementEntry &e) { entries_[size_t(e.kind)] = e; }

const StatementEntry *StatementTable::find(sql::StmtKind kind) const {
  const auto &e = entries_[size_t(kind)];
  return e.run ? &e : nullptr;
}

StatementTable &statementTable() {
  static StatementTable table;
  return table;
}

} // namespace septima::srv
