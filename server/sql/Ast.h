#pragma once
// Syntax tree of T-SQL batches. Expressions are one node type with a kind;
// statements are a small hierarchy keyed by StmtKind so that the batch
// language (procedures, cursors, triggers) can add kinds without touching
// the existing ones.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace septima::sql {

// A name of up to four parts: server.database.owner.object. Missing parts
// are empty; "db..t" leaves owner empty.
struct ObjectName {
  std::string server, database, owner, name;
  int parts = 0;
  bool empty() const { return name.empty(); }
  std::string text() const;
};

struct TypeName {
  std::string name;   // as written, without brackets
  int length = -1;    // -1 when not given
  int precision = -1;
  int scale = -1;
};

struct SelectStmt;
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind : uint8_t {
  Number,     // text holds the literal
  String,     // text holds the value (quotes removed)
  NString,    // N'...'
  Binary,     // text holds hex digits
  Null,
  Default,    // DEFAULT in VALUES or an argument list
  Column,     // parts: [db, owner,] [table,] column
  Star,       // parts: qualifier (may be empty)
  Variable,   // text: @name
  GlobalVar,  // text: @@name
  Unary,      // text: "-", "+", "~"
  Binary_,    // text: operator (+ - * / % & | ^)
  Compare,    // text: = <> != < <= > >= !< !> *= =*
  And,
  Or,
  Not,
  IsNull,     // negated: IS NOT NULL
  Between,    // args: value, low, high
  In,         // args: value, list...; or query
  Like,       // args: value, pattern [, escape]
  Exists,     // query
  Subquery,   // query (scalar)
  Function,   // text: name; args; distinct; star (COUNT(*))
  Case,       // args: [operand,] when, then, when, then, ... [else]; hasOperand, hasElse
  Cast,       // args: value; type
  Convert,    // args: value [, style]; type
};

struct Expr {
  ExprKind kind;
  std::string text;
  std::vector<std::string> parts;
  std::vector<ExprPtr> args;
  std::unique_ptr<SelectStmt> query;
  TypeName type;
  bool negated = false;
  bool distinct = false;
  bool star = false;
  bool hasOperand = false;
  bool hasElse = false;
  explicit Expr(ExprKind k) : kind(k) {}
};

enum class JoinType : uint8_t { None, Inner, Left, Right, Full, Cross };

struct TableRef;
using TableRefPtr = std::unique_ptr<TableRef>;

struct TableRef {
  enum Kind : uint8_t { Named, Derived, Join } kind = Named;
  ObjectName name;
  std::string alias;
  std::vector<std::string> hints;
  std::unique_ptr<SelectStmt> derived;
  JoinType join = JoinType::None;
  TableRefPtr left, right;
  ExprPtr on;
};

struct SelectItem {
  ExprPtr expr;                     // null for *
  std::string alias;
  bool hasAlias = false;
  bool star = false;
  std::vector<std::string> starQualifier;
  std::string assignVar;            // SELECT @v = expr
};

struct OrderItem {
  ExprPtr expr;
  bool desc = false;
};

struct QuerySpec {
  bool distinct = false;
  ExprPtr top;
  bool topPercent = false;
  bool withTies = false;
  std::vector<SelectItem> items;
  ObjectName into;
  std::vector<TableRefPtr> from;
  ExprPtr where;
  std::vector<ExprPtr> groupBy;
  bool groupAll = false;
  bool withCube = false, withRollup = false;
  ExprPtr having;
};

enum class StmtKind : uint8_t {
  Select, Insert, Update, Delete, Truncate,
  CreateTable, AlterTable, DropTable,
  CreateIndex, DropIndex,
  CreateDatabase, AlterDatabase, DropDatabase,
  Use, SetOption, BeginTran, CommitTran, RollbackTran, SaveTran,
  Declare, SetVariable, If, While, Block, Print, Return, Break, Continue,
  Exec, Checkpoint, Reconfigure,
  CreateProc, AlterProc, DropProc,
  CreateView, AlterView, DropView,
  CreateTrigger, AlterTrigger, DropTrigger,
  CreateDefault, CreateRule, DropDefault, DropRule,
  Raiserror, Waitfor, Label, Goto,
  Grant, Deny, Revoke,
  Dbcc, Kill, Backup, Restore,
  DeclareCursor, Open, Fetch, Close, Deallocate,
};

struct Stmt {
  StmtKind kind;
  int line = 1;
  explicit Stmt(StmtKind k) : kind(k) {}
  virtual ~Stmt() = default;
};
using StmtPtr = std::unique_ptr<Stmt>;

struct SelectStmt : Stmt {
  SelectStmt() : Stmt(StmtKind::Select) {}
  QuerySpec spec;
  struct Union { bool all = false; QuerySpec spec; };
  std::vector<Union> unions;
  std::vector<OrderItem> orderBy;
};

struct InsertStmt : Stmt {
  InsertStmt() : Stmt(StmtKind::Insert) {}
  ObjectName table;
  std::vector<std::string> columns;
  std::vector<std::vector<ExprPtr>> values;  // VALUES rows
  std::unique_ptr<SelectStmt> query;         // INSERT ... SELECT
  std::unique_ptr<Stmt> exec;                // INSERT ... EXEC
  bool defaultValues = false;
  bool bulk = false;                         // INSERT BULK t (...) WITH (...): rows follow as a bulk load
  std::vector<std::string> bulkOptions;      // upper case: KEEP_IDENTITY, KEEP_NULLS, ...
  uint64_t shape = 0;                        // the kept shape it was made from (see StatementShapes), 0 when none
};

struct Assignment {
  std::vector<std::string> column;  // possibly qualified
  std::string variable;             // SET @v = col = expr
  ExprPtr value;
};

// A cursor named by FETCH, CLOSE, WHERE CURRENT OF ...: [GLOBAL] name or @variable.
struct CursorRef {
  std::string name;
  bool global = false;
  bool variable() const { return !name.empty() && name[0] == '@'; }
  bool empty() const { return name.empty(); }
};

struct UpdateStmt : Stmt {
  UpdateStmt() : Stmt(StmtKind::Update) {}
  TableRefPtr target;
  std::vector<Assignment> sets;
  std::vector<TableRefPtr> from;
  ExprPtr where;
  ExprPtr top;
  CursorRef currentOf;                   // WHERE CURRENT OF
};

struct DeleteStmt : Stmt {
  DeleteStmt() : Stmt(StmtKind::Delete) {}
  TableRefPtr target;
  std::vector<TableRefPtr> from;
  ExprPtr where;
  ExprPtr top;
  CursorRef currentOf;                   // WHERE CURRENT OF
};

struct TruncateStmt : Stmt {
  TruncateStmt() : Stmt(StmtKind::Truncate) {}
  ObjectName table;
};

enum class ConstraintType : uint8_t { PrimaryKey, Unique, ForeignKey, Check, Default, Null, NotNull };

struct Constraint {
  ConstraintType type;
  std::string name;
  bool clustered = false, nonclustered = false;
  std::vector<std::string> columns;      // table constraints; DEFAULT ... FOR col
  std::vector<bool> descending;
  ObjectName refTable;
  std::vector<std::string> refColumns;
  ExprPtr expr;                          // CHECK, DEFAULT
  std::string exprText;                  // source text of the expression
  bool notForReplication = false;
  int fillFactor = 0;
  std::string fileGroup;
};

struct ColumnDef {
  std::string name;
  TypeName type;
  bool hasType = true;
  ExprPtr computed;
  std::string computedText;
  bool identity = false;
  int64_t seed = 1, increment = 1;
  bool notForReplication = false;
  bool rowGuidCol = false;
  int nullable = -1;                     // -1 unspecified, 0 NOT NULL, 1 NULL
  std::vector<Constraint> constraints;   // column constraints
};

struct CreateTableStmt : Stmt {
  CreateTableStmt() : Stmt(StmtKind::CreateTable) {}
  ObjectName table;
  std::vector<ColumnDef> columns;
  std::vector<Constraint> constraints;
  std::string fileGroup, textFileGroup;
};

struct AlterTableStmt : Stmt {
  AlterTableStmt() : Stmt(StmtKind::AlterTable) {}
  enum Action : uint8_t {
    AddColumns, DropColumns, DropConstraint, CheckConstraint, NocheckConstraint, AlterColumn, EnableTrigger, DisableTrigger
  } action;
  ObjectName table;
  bool withNocheck = false;
  bool withCheck = false;                // WITH CHECK given: existing rows are checked
  std::vector<ColumnDef> columns;
  std::vector<Constraint> constraints;
  std::vector<std::string> names;        // dropped columns / constraints / triggers; ALL
};

struct DropStmt : Stmt {
  explicit DropStmt(StmtKind k) : Stmt(k) {}
  std::vector<ObjectName> names;         // DROP INDEX: owner.table.index in name parts
};

struct IndexColumn { std::string name; bool desc = false; };

struct CreateIndexStmt : Stmt {
  CreateIndexStmt() : Stmt(StmtKind::CreateIndex) {}
  bool unique = false, clustered = false, nonclustered = false;
  std::string name;
  ObjectName table;
  std::vector<IndexColumn> columns;
  bool padIndex = false, ignoreDupKey = false, dropExisting = false, noRecompute = false;
  int fillFactor = 0;
  std::string fileGroup;
};

struct FileSpec {
  std::string name, fileName;
  bool hasSize = false, hasMax = false, hasGrowth = false;
  int64_t sizeKB = 0, maxKB = -1;        // -1 unlimited
  int64_t growth = 0;                    // KB or percent
  bool growthPercent = false;
  std::string newName;
};

struct FileGroupSpec {
  std::string name;                      // empty: PRIMARY
  std::vector<FileSpec> files;
};

struct CreateDatabaseStmt : Stmt {
  CreateDatabaseStmt() : Stmt(StmtKind::CreateDatabase) {}
  std::string name;
  std::vector<FileGroupSpec> groups;     // first is PRIMARY
  std::vector<FileSpec> logFiles;
  bool forAttach = false;
};

struct AlterDatabaseStmt : Stmt {
  AlterDatabaseStmt() : Stmt(StmtKind::AlterDatabase) {}
  enum Action : uint8_t { AddFile, AddLogFile, RemoveFile, AddFileGroup, RemoveFileGroup, ModifyFile, ModifyFileGroup, ModifyName } action;
  std::string name;
  std::vector<FileSpec> files;
  std::string target;                    // file or filegroup name
  std::string property;                  // MODIFY FILEGROUP fg READONLY/DEFAULT/NAME=
};

struct UseStmt : Stmt {
  UseStmt() : Stmt(StmtKind::Use) {}
  std::string database;
};

struct SetOptionStmt : Stmt {
  SetOptionStmt() : Stmt(StmtKind::SetOption) {}
  std::vector<std::string> options;      // upper case
  std::string value;                     // ON, OFF, a number, a word
  ObjectName table;                      // IDENTITY_INSERT
};

struct TranStmt : Stmt {
  explicit TranStmt(StmtKind k) : Stmt(k) {}
  std::string name;
};

// The options and query of DECLARE name CURSOR / SET @c = CURSOR. The query
// text is kept because a global cursor outlives the batch that declared it.
struct CursorDef {
  bool local = false, global = false;
  bool scroll = false, forwardOnly = false, insensitive = false;
  enum Kind : uint8_t { Unspecified, Static, Keyset, Dynamic, FastForward } kind = Unspecified;
  enum Lock : uint8_t { DefaultLock, ReadOnly, ScrollLocks, Optimistic } lock = DefaultLock;
  bool forReadOnly = false, forUpdate = false;
  std::vector<std::string> updateColumns; // FOR UPDATE OF
  std::unique_ptr<SelectStmt> query;
  std::string queryText;
};

struct VarDecl {
  std::string name;
  TypeName type;
  bool cursor = false;                   // DECLARE @c CURSOR
};

// DECLARE name CURSOR ... FOR select
struct DeclareCursorStmt : Stmt {
  DeclareCursorStmt() : Stmt(StmtKind::DeclareCursor) {}
  std::string name;
  CursorDef def;
};

// OPEN, CLOSE, DEALLOCATE
struct CursorStmt : Stmt {
  explicit CursorStmt(StmtKind k) : Stmt(k) {}
  CursorRef cursor;
};

struct FetchStmt : Stmt {
  FetchStmt() : Stmt(StmtKind::Fetch) {}
  enum Direction : uint8_t { Next, Prior, First, Last, Absolute, Relative } direction = Next;
  ExprPtr offset;                        // ABSOLUTE / RELATIVE n
  CursorRef cursor;
  std::vector<std::string> into;         // @variables
};

struct DeclareStmt : Stmt {
  DeclareStmt() : Stmt(StmtKind::Declare) {}
  std::vector<VarDecl> vars;
};

struct SetVariableStmt : Stmt {
  SetVariableStmt() : Stmt(StmtKind::SetVariable) {}
  std::string name;
  ExprPtr value;
  std::unique_ptr<CursorDef> cursor;     // SET @c = CURSOR ... FOR select
  std::string cursorVariable;            // SET @c = @other
};

struct IfStmt : Stmt {
  IfStmt() : Stmt(StmtKind::If) {}
  ExprPtr cond;
  StmtPtr then, otherwise;
};

struct WhileStmt : Stmt {
  WhileStmt() : Stmt(StmtKind::While) {}
  ExprPtr cond;
  StmtPtr body;
};

struct BlockStmt : Stmt {
  BlockStmt() : Stmt(StmtKind::Block) {}
  std::vector<StmtPtr> body;
};

struct PrintStmt : Stmt {
  PrintStmt() : Stmt(StmtKind::Print) {}
  ExprPtr value;
};

struct ReturnStmt : Stmt {
  ReturnStmt() : Stmt(StmtKind::Return) {}
  ExprPtr value;
};

struct ExecArg {
  std::string name;                      // @p when named
  ExprPtr value;                         // null for DEFAULT
  bool output = false;
};

struct ExecStmt : Stmt {
  ExecStmt() : Stmt(StmtKind::Exec) {}
  std::string statusVar;                 // EXEC @rc = proc
  ObjectName procedure;
  std::string procVariable;              // EXEC @procname
  int procNumber = 1;                    // EXEC proc;n
  std::vector<ExecArg> args;
  std::vector<ExprPtr> dynamic;          // EXEC ('...' + @x)
};

struct ProcParam {
  std::string name;                      // @p
  TypeName type;
  ExprPtr defaultValue;                  // null when the caller must give it
  bool output = false;
};

// CREATE/ALTER PROCEDURE: the body is the rest of the batch; text is the
// batch as sent, kept for syscomments.
struct CreateProcStmt : Stmt {
  explicit CreateProcStmt(bool alter) : Stmt(alter ? StmtKind::AlterProc : StmtKind::CreateProc) {}
  ObjectName name;
  int number = 1;                        // ;n of a numbered group
  std::vector<ProcParam> params;
  bool recompile = false, encryption = false, forReplication = false;
  std::vector<StmtPtr> body;
  std::string text;
};

struct CreateViewStmt : Stmt {
  explicit CreateViewStmt(bool alter) : Stmt(alter ? StmtKind::AlterView : StmtKind::CreateView) {}
  ObjectName name;
  std::vector<std::string> columns;
  std::unique_ptr<SelectStmt> query;
  bool encryption = false, checkOption = false;
  std::string text;
};

struct CreateTriggerStmt : Stmt {
  explicit CreateTriggerStmt(bool alter) : Stmt(alter ? StmtKind::AlterTrigger : StmtKind::CreateTrigger) {}
  ObjectName name;
  ObjectName table;
  bool onInsert = false, onUpdate = false, onDelete = false;
  bool encryption = false;
  std::vector<StmtPtr> body;
  std::string text;
};

// CREATE DEFAULT name AS expr / CREATE RULE name AS condition on @variable.
struct CreateBoundStmt : Stmt {
  explicit CreateBoundStmt(StmtKind k) : Stmt(k) {}
  ObjectName name;
  ExprPtr expr;
  std::string exprText;
  std::string text;
};

// RAISERROR (msg_id | msg_str, severity, state [, argument ...]) [WITH LOG, NOWAIT, SETERROR]
struct RaiserrorStmt : Stmt {
  RaiserrorStmt() : Stmt(StmtKind::Raiserror) {}
  ExprPtr message, severity, state;
  std::vector<ExprPtr> args;
  bool log = false, nowait = false, setError = false;
};

// WAITFOR DELAY 'hh:mm:ss' / WAITFOR TIME 'hh:mm:ss'
struct WaitforStmt : Stmt {
  WaitforStmt() : Stmt(StmtKind::Waitfor) {}
  bool delay = true;
  ExprPtr value;
};

// name: (Label) and GOTO name (Goto)
struct JumpStmt : Stmt {
  explicit JumpStmt(StmtKind k) : Stmt(k) {}
  std::string name;
};

// DBCC name [( arg, ... )] [WITH option, ...]. A bare word argument
// (LOGSPACE, REPAIR_FAST, a database name) is kept as a Column expression.
struct DbccStmt : Stmt {
  DbccStmt() : Stmt(StmtKind::Dbcc) {}
  std::string command;               // upper case
  std::vector<ExprPtr> args;
  std::vector<std::string> options;  // upper case
};

// KILL spid
struct KillStmt : Stmt {
  KillStmt() : Stmt(StmtKind::Kill) {}
  ExprPtr spid;
};

// A value written in BACKUP or RESTORE: a literal, a @variable, or a bare name.
struct DumpValue {
  enum Kind : uint8_t { None, Text, Number, Variable, Name } kind = None;
  std::string text;
};
// A dump device by name or @variable (type empty), or DISK | TAPE | PIPE = path.
struct DumpDevice {
  std::string type; // upper case
  DumpValue value;
};
// An option of the WITH list: INIT, NAME = 'x', STATS [= n], MOVE 'a' TO 'b', ...
struct DumpOption {
  std::string name; // upper case
  DumpValue value;
  DumpValue moveTo;
};

// BACKUP {DATABASE | LOG} name [TO device, ...] [WITH option, ...]
struct BackupStmt : Stmt {
  BackupStmt() : Stmt(StmtKind::Backup) {}
  bool log = false;
  DumpValue database; // Name or Variable
  std::vector<DumpDevice> devices;
  std::vector<DumpOption> options;
};

// RESTORE {DATABASE | LOG} name [FROM device, ...] [WITH option, ...]
// RESTORE {HEADERONLY | LABELONLY | FILELISTONLY | VERIFYONLY} FROM device, ... [WITH option, ...]
struct RestoreStmt : Stmt {
  RestoreStmt() : Stmt(StmtKind::Restore) {}
  enum What : uint8_t { Database, Log, HeaderOnly, LabelOnly, FileListOnly, VerifyOnly } what = Database;
  DumpValue database;
  std::vector<DumpDevice> devices;
  std::vector<DumpOption> options;
};

struct SimpleStmt : Stmt {
  explicit SimpleStmt(StmtKind k) : Stmt(k) {}
  bool withOverride = false; // RECONFIGURE WITH OVERRIDE
};

// GRANT / DENY / REVOKE. privileges hold the words as the server names them
// ("SELECT", "CREATE TABLE"); empty with ALL.
struct PermissionStmt : Stmt {
  explicit PermissionStmt(StmtKind k) : Stmt(k) {}
  std::vector<std::string> privileges;
  bool all = false;
  bool onObject = false;
  ObjectName object;
  std::vector<std::string> columns;
  std::vector<std::string> grantees;
  bool withGrantOption = false; // GRANT ... WITH GRANT OPTION
  bool grantOptionFor = false;  // REVOKE GRANT OPTION FOR ...
  bool cascade = false;
  std::string asRole;
};

struct Batch {
  std::vector<StmtPtr> statements;
};

} // namespace septima::sql
