#pragma once
// Where each statement runs: one table from statement kind to its handler.
// A handler takes the execution context and the statement; the guard of a
// kind runs first (rights, database options, locks), before an implicit
// transaction opens. To find where a statement runs, read StatementTable.cpp.
//
// A statement family outside this folder (BACKUP and RESTORE in
// server/backup, for instance) registers its kinds once at start:
//
//   statementTable().add({sql::StmtKind::Backup, &runBackup, &guardBackup});
//
// where runBackup(ExecContext &, sql::Stmt &) casts the statement to its
// own type. A later add() of a kind replaces the entry.

#include "Ast.h"

#include <array>
#include <cstdint>

namespace septima::srv {

class ExecContext;

using StatementHandler = void (*)(ExecContext &, sql::Stmt &);

enum StatementFlags : uint8_t {
  kKeepsError = 1,   // leaves @@ERROR as it was (control of flow, EXEC, RAISERROR)
  kImplicitTran = 2, // opens a transaction under SET IMPLICIT_TRANSACTIONS ON
};

struct StatementEntry {
  sql::StmtKind kind;
  StatementHandler run = nullptr;
  StatementHandler guard = nullptr; // checks before it runs; null: none
  uint8_t flags = 0;
};

class StatementTable {
public:
  StatementTable();
  void add(const StatementEntry &e);
  // Null when no handler runs that kind.
  const StatementEntry *find(sql::StmtKind kind) const;

private:
  std::array<StatementEntry, 256> entries_{};
};

StatementTable &statementTable();

// A handler from a family's member function: the family is made on the
// context, the statement cast to the function's type.
template <typename T> struct HandlerOf;
template <typename Family, typename Statement> struct HandlerOf<void (Family::*)(Statement &)> {
  template <void (Family::*Run)(Statement &)> static void run(ExecContext &x, sql::Stmt &st) {
    Family f(x);
    (f.*Run)(static_cast<Statement &>(st));
  }
};
template <auto Run> constexpr StatementHandler handler = &HandlerOf<decltype(Run)>::template run<Run>;

} // namespace septima::srv
