/*
 * Checks the syntax trees and the error reports that parseBatch produces for Transact-SQL text,
 * with no engine involved. Most tests parse one long batch that packs many forms together, cast
 * the statements by position to their concrete types and look at selected fields. Those casts are
 * unchecked, so inserting a statement into a batch means renumbering the indexes after it. Error
 * cases are kept in tables that pair a text with the number, and partly the message, carried by
 * SyntaxError.
 */
#include "Parser.h"

#include <gtest/gtest.h>

using namespace septima::sql;

namespace {

struct ErrorCase {
  const char *sql;
  int number;
  const char *text;
};

class ParserErrors : public testing::TestWithParam<ErrorCase> {};

// FAIL ends the test when the text parses by mistake. Both messages are C strings, so one is
// turned into a std::string to compare the contents and not the pointers.
TEST_P(ParserErrors, ReportsServerNumbersAndTexts) {
  const auto &c = GetParam();
  try {
    parseBatch(c.sql);
    FAIL() << "parsed: " << c.sql;
  } catch (const SyntaxError &e) {
    EXPECT_EQ(e.number, c.number) << c.sql;
    EXPECT_EQ(std::string(e.what()), c.text) << c.sql;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParserErrors,
    testing::Values(ErrorCase{"SELECT * FROM", 156, "Incorrect syntax near the keyword 'FROM'."},
                    ErrorCase{"select * from t where", 156, "Incorrect syntax near the keyword 'where'."},
                    ErrorCase{"SELECT * FORM t", 102, "Incorrect syntax near 'FORM'."},
                    ErrorCase{"SELECT a,, b FROM t", 102, "Incorrect syntax near ','."},
                    ErrorCase{"CREATE TABLE t (a int", 102, "Incorrect syntax near 'int'."},
                    ErrorCase{"INSERT t VALUES (1", 102, "Incorrect syntax near '1'."},
                    ErrorCase{"SELECT 'abc", 105, "Unclosed quotation mark before the character string 'abc'."},
                    ErrorCase{"SELECT 1 /* /* */", 105, "Missing end comment mark '*/'."},
                    ErrorCase{"UPDATE t SET WHERE a = 1", 156, "Incorrect syntax near the keyword 'WHERE'."},
                    ErrorCase{"DELETE FROM t WHERE a = (SELECT", 156, "Incorrect syntax near the keyword 'SELECT'."},
                    // a value expected after the last token
                    ErrorCase{"UPDATE t SET a = 0 FROM t (NOLOCK =", 102, "Incorrect syntax near '='."},
                    ErrorCase{"BACKUP LOG db WITH NAME =", 102, "Incorrect syntax near '='."}));

TEST(Parser, LexicalForms) {
  // Inside brackets "]]" stands for one "]", and inside a string two quotes stand for one. The
  // line comment ends at the newline, so @v is still read, and the nested block comment must be
  // skipped as a whole for FROM to be found.
  auto b = parseBatch("select [a]]b], \"q\" , N'x''y', 0x0aFF, -- note\n @v, @@SPID /* c /* nested */ */ FROM [db]..[t]");
  ASSERT_EQ(b.statements.size(), 1u);
  auto &s = static_cast<SelectStmt &>(*b.statements[0]);
  ASSERT_EQ(s.spec.items.size(), 6u);
  EXPECT_EQ(s.spec.items[0].expr->parts[0], "a]b");
  EXPECT_EQ(s.spec.items[1].expr->kind, ExprKind::Column);
  EXPECT_EQ(s.spec.items[2].expr->kind, ExprKind::NString);
  EXPECT_EQ(s.spec.items[2].expr->text, "x'y");
  EXPECT_EQ(s.spec.items[3].expr->kind, ExprKind::Binary);
  // The text of a binary literal drops the 0x prefix but keeps the digits and their case as
  // written.
  EXPECT_EQ(s.spec.items[3].expr->text, "0aFF");
  EXPECT_EQ(s.spec.items[4].expr->kind, ExprKind::Variable);
  EXPECT_EQ(s.spec.items[5].expr->text, "@@SPID");
  ASSERT_EQ(s.spec.from.size(), 1u);
  EXPECT_EQ(s.spec.from[0]->name.database, "db");
  EXPECT_EQ(s.spec.from[0]->name.owner, "");
  EXPECT_EQ(s.spec.from[0]->name.name, "t");
  // The empty owner between the two dots still counts as a part, so [db]..[t] has 3.
  EXPECT_EQ(s.spec.from[0]->name.parts, 3);
}

// By default a double-quoted word is a column name, as LexicalForms shows; with this option off
// the same token becomes a string literal.
TEST(Parser, QuotedIdentifierOffMakesStrings) {
  ParseOptions o;
  o.quotedIdentifier = false;
  auto b = parseBatch("SELECT \"abc\"", o);
  auto &s = static_cast<SelectStmt &>(*b.statements[0]);
  EXPECT_EQ(s.spec.items[0].expr->kind, ExprKind::String);
}

TEST(Parser, SelectShapes) {
  auto b = parseBatch(
      "SELECT DISTINCT TOP 10 PERCENT a.x AS [used%], n = count(*), 'lit' lit, o.* "
      "INTO #t FROM [dbo].[Orders] a LEFT OUTER JOIN Customers AS c ON a.c = c.id AND a.k >= 2 "
      "CROSS JOIN z TABLOCKX, o WHERE NOT a.x = 'x' AND (dlevel & 128 = 128) AND e NOT IN (1,2) "
      "AND d LIKE '%[_]%' AND EXISTS (SELECT * FROM q) AND w BETWEEN 1 AND 2 "
      "GROUP BY ALL a.x WITH ROLLUP HAVING count(DISTINCT c.n) > 1 "
      "UNION ALL SELECT 1, 2, 3, 4 ORDER BY 1 DESC");
  auto &s = static_cast<SelectStmt &>(*b.statements[0]);
  EXPECT_TRUE(s.spec.distinct);
  EXPECT_TRUE(s.spec.topPercent);
  ASSERT_EQ(s.spec.items.size(), 4u);
  // Three ways to name a column follow: AS with a bracketed name, "n = expression", which must not
  // be read as a comparison, and a bare word after the expression.
  EXPECT_EQ(s.spec.items[0].alias, "used%");
  EXPECT_EQ(s.spec.items[1].alias, "n");
  EXPECT_EQ(s.spec.items[2].alias, "lit");
  EXPECT_TRUE(s.spec.items[3].star);
  EXPECT_EQ(s.spec.into.name, "#t");
  // The comma separates two entries; the joins before it form a single tree.
  ASSERT_EQ(s.spec.from.size(), 2u);
  EXPECT_EQ(s.spec.from[0]->kind, TableRef::Join);
  // Joins nest to the left, so the last one written is the root: the cross join holds the left
  // outer join as its left side.
  EXPECT_EQ(s.spec.from[0]->join, JoinType::Cross);
  // Without parentheses after the table name, TABLOCKX is taken as an alias and not as a lock
  // hint.
  EXPECT_EQ(s.spec.from[0]->right->alias, "TABLOCKX");
  EXPECT_EQ(s.spec.from[0]->left->join, JoinType::Left);
  EXPECT_TRUE(s.spec.groupAll);
  EXPECT_TRUE(s.spec.withRollup);
  ASSERT_EQ(s.unions.size(), 1u);
  EXPECT_TRUE(s.unions[0].all);
  // ORDER BY after a UNION belongs to the whole statement, so it is stored beside the unions and
  // not in the last SELECT.
  ASSERT_EQ(s.orderBy.size(), 1u);
  EXPECT_TRUE(s.orderBy[0].desc);
  // & binds tighter than =
  auto &where = *s.spec.where;
  // An And at the root also shows that the leading NOT covers only the first comparison, not the
  // whole chain.
  EXPECT_EQ(where.kind, ExprKind::And);
}

TEST(Parser, StatementsWithoutSeparators) {
  // Newlines, one semicolon or nothing at all stand between these statements. The IF takes its
  // whole BEGIN...END block with it, so the COMMIT and ROLLBACK inside do not appear in the
  // top-level list, and ELSE belongs to the inner IF.
  auto b = parseBatch("use msdb select distinct a from t\nUSE [pubs]; SET NOCOUNT ON "
                      "IF @@TRANCOUNT > 0 BEGIN IF @iErr = 0 COMMIT ELSE ROLLBACK END "
                      "declare @spid int, @rc int EXEC @rc=dbo.sp_who @spid OUTPUT, DEFAULT, @x = 'a' "
                      "SET IDENTITY_INSERT [dbo].[t] ON SET TRANSACTION ISOLATION LEVEL READ COMMITTED "
                      "BEGIN TRAN COMMIT TRANSACTION PRINT 'x' + @v EXEC('KILL ' + @c)");
  std::vector<StmtKind> kinds;
  for (auto &s : b.statements) kinds.push_back(s->kind);
  // SET IDENTITY_INSERT and SET TRANSACTION ISOLATION LEVEL share the kind SetOption with SET
  // NOCOUNT, and EXEC of a string shares Exec with a procedure call.
  std::vector<StmtKind> want{StmtKind::Use, StmtKind::Select, StmtKind::Use, StmtKind::SetOption, StmtKind::If,
                             StmtKind::Declare, StmtKind::Exec, StmtKind::SetOption, StmtKind::SetOption,
                             StmtKind::BeginTran, StmtKind::CommitTran, StmtKind::Print, StmtKind::Exec};
  EXPECT_EQ(kinds, want);
  auto &ex = static_cast<ExecStmt &>(*b.statements[6]);
  EXPECT_EQ(ex.statusVar, "@rc");
  EXPECT_EQ(ex.procedure.name, "sp_who");
  ASSERT_EQ(ex.args.size(), 3u);
  EXPECT_TRUE(ex.args[0].output);
  // An argument given as DEFAULT is stored as a null value, so code that walks args has to test
  // the pointer before using it.
  EXPECT_EQ(ex.args[1].value, nullptr);
  EXPECT_EQ(ex.args[2].name, "@x");
}

// At the start of a batch a procedure may be called without EXEC. The unquoted word after it
// becomes an argument whose text is the word itself.
TEST(Parser, BareProcedureCallStartsBatch) {
  auto b = parseBatch("sp_help authors");
  auto &ex = static_cast<ExecStmt &>(*b.statements[0]);
  EXPECT_EQ(ex.procedure.name, "sp_help");
  ASSERT_EQ(ex.args.size(), 1u);
  EXPECT_EQ(ex.args[0].value->text, "authors");
}

TEST(Parser, CreateTableWithEveryConstraintForm) {
  // Mixes constraints written on a column with those written at table level. The first kind is
  // stored with its column, the second in the statement's own list, which gets FK_T, UQ_T and the
  // unnamed CHECK.
  auto b = parseBatch(
      "CREATE TABLE [dbo].[T] \r\n( [Id] [int] IDENTITY ( 1, 1 ) NOT NULL CONSTRAINT PK_T PRIMARY KEY CLUSTERED,\r\n"
      "[Amount] [decimal] ( 18 , 2 ) NULL DEFAULT (0) CHECK (Amount >= 0),\r\n"
      "[Name] [varchar] ( 50 ) NOT NULL UNIQUE NONCLUSTERED,\r\n"
      "[Ref] int NULL REFERENCES Other(Id),\r\n"
      "Total AS Amount * 2,\r\n"
      "CONSTRAINT FK_T FOREIGN KEY (Ref, Id) REFERENCES db.dbo.Other (A, B) NOT FOR REPLICATION,\r\n"
      "CONSTRAINT UQ_T UNIQUE (Name DESC, Ref) WITH FILLFACTOR = 80 ON [PRIMARY],\r\n"
      "CHECK NOT FOR REPLICATION (Id > 0) )\r\nON [DEFAULT]");
  auto &s = static_cast<CreateTableStmt &>(*b.statements[0]);
  ASSERT_EQ(s.columns.size(), 5u);
  EXPECT_TRUE(s.columns[0].identity);
  // Zero stands for an explicit NOT NULL.
  EXPECT_EQ(s.columns[0].nullable, 0);
  ASSERT_EQ(s.columns[0].constraints.size(), 1u);
  EXPECT_EQ(s.columns[0].constraints[0].type, ConstraintType::PrimaryKey);
  EXPECT_TRUE(s.columns[0].constraints[0].clustered);
  EXPECT_EQ(s.columns[1].type.precision, 18);
  EXPECT_EQ(s.columns[1].type.scale, 2);
  ASSERT_EQ(s.columns[1].constraints.size(), 2u);
  // Expression texts are kept as written, with their outer parentheses.
  EXPECT_EQ(s.columns[1].constraints[0].exprText, "(0)");
  EXPECT_EQ(s.columns[1].constraints[1].exprText, "(Amount >= 0)");
  // REFERENCES directly on a column makes a foreign key even without the words FOREIGN KEY.
  EXPECT_EQ(s.columns[3].constraints[0].type, ConstraintType::ForeignKey);
  // Total is a computed column, which is listed among the columns but has no declared type.
  EXPECT_FALSE(s.columns[4].hasType);
  ASSERT_EQ(s.constraints.size(), 3u);
  EXPECT_EQ(s.constraints[0].refTable.database, "db");
  EXPECT_TRUE(s.constraints[0].notForReplication);
  EXPECT_EQ(s.constraints[1].fillFactor, 80);
  // The ON before the closing parenthesis places the constraint's index; the ON after it places
  // the table.
  EXPECT_EQ(s.constraints[1].fileGroup, "PRIMARY");
  EXPECT_TRUE(s.constraints[1].descending[0]);
  EXPECT_EQ(s.fileGroup, "DEFAULT");
}

TEST(Parser, AlterTableForms) {
  // Odd line breaks, tabs and double spaces inside the statements must make no difference. WITH
  // NOCHECK before ADD sets a flag on the statement, whereas NOCHECK CONSTRAINT is an action of
  // its own.
  auto b = parseBatch("ALTER TABLE [dbo].[T] WITH NOCHECK ADD\r\n\tCONSTRAINT [PK_T]\r\n\tPRIMARY KEY CLUSTERED \r\n"
                      "\t\t( [Id]  ) \r\n WITH  FILLFACTOR = 80\r\n ON [PRIMARY]\n"
                      "ALTER TABLE T\r\nDROP\r\nColumn [a] ,\r\nColumn [b]\n"
                      "ALTER TABLE [fo].[ft] NOCHECK CONSTRAINT [n]\n"
                      "ALTER TABLE t ADD c int NULL, d varchar(10) DEFAULT 'x'");
  ASSERT_EQ(b.statements.size(), 4u);
  auto &a = static_cast<AlterTableStmt &>(*b.statements[0]);
  EXPECT_TRUE(a.withNocheck);
  EXPECT_EQ(a.constraints[0].name, "PK_T");
  EXPECT_EQ(a.constraints[0].fillFactor, 80);
  auto &d = static_cast<AlterTableStmt &>(*b.statements[1]);
  EXPECT_EQ(d.action, AlterTableStmt::DropColumns);
  // The word Column is repeated before each name, yet both names end up in one list.
  EXPECT_EQ(d.names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(static_cast<AlterTableStmt &>(*b.statements[2]).action, AlterTableStmt::NocheckConstraint);
  // A single ADD may carry several columns separated by commas.
  EXPECT_EQ(static_cast<AlterTableStmt &>(*b.statements[3]).columns.size(), 2u);
}

TEST(Parser, IndexesAndDatabases) {
  auto b = parseBatch(
      "CREATE UNIQUE CLUSTERED INDEX [ix] ON [dbo].[t] \r\n( a, b DESC ) \r\n WITH PAD_INDEX , FILLFACTOR = 70, "
      "IGNORE_DUP_KEY\r\n ON [PRIMARY]\n"
      "DROP INDEX [dbo].[t].[ix], t.ix2\n"
      "CREATE DATABASE [Sales] ON PRIMARY (NAME = N'Sales_D', FILENAME = N'C:\\MSSQL7\\DATA\\Sales.Mdf', SIZE = 2MB, "
      "FILEGROWTH = 10%), FILEGROUP [fg] (NAME = x, FILENAME = 'C:\\x.ndf', MAXSIZE = UNLIMITED) "
      "LOG ON (NAME = N'Sales_L', FILENAME = N'C:\\MSSQL7\\DATA\\Sales.LDF', SIZE = 1MB, MAXSIZE = 20MB, FILEGROWTH = 512KB)\n"
      "ALTER DATABASE Sales ADD FILE (NAME = y, FILENAME = 'C:\\y.ndf') TO FILEGROUP [fg]\n"
      "ALTER DATABASE Sales MODIFY FILE (NAME = N'Sales_D', SIZE = 5MB)\n"
      "DROP DATABASE Sales");
  ASSERT_EQ(b.statements.size(), 6u);
  auto &ix = static_cast<CreateIndexStmt &>(*b.statements[0]);
  EXPECT_TRUE(ix.unique && ix.clustered && ix.padIndex && ix.ignoreDupKey);
  EXPECT_EQ(ix.fillFactor, 70);
  EXPECT_TRUE(ix.columns[1].desc);
  auto &di = static_cast<DropStmt &>(*b.statements[1]);
  ASSERT_EQ(di.names.size(), 2u);
  // In DROP INDEX the last two parts are table and index, so the table name t lands in the owner
  // field.
  EXPECT_EQ(di.names[0].owner, "t");
  EXPECT_EQ(di.names[0].name, "ix");
  auto &cd = static_cast<CreateDatabaseStmt &>(*b.statements[2]);
  ASSERT_EQ(cd.groups.size(), 2u);
  // Sizes are held in KB: 2MB becomes 2 * 1024 = 2048, and the 20MB limit of the log file becomes
  // 20480.
  EXPECT_EQ(cd.groups[0].files[0].sizeKB, 2048);
  // The unit of growth depends on this flag: with it 10 means percent, while the log file's 512
  // below is in KB.
  EXPECT_TRUE(cd.groups[0].files[0].growthPercent);
  EXPECT_EQ(cd.groups[0].files[0].growth, 10);
  EXPECT_EQ(cd.groups[1].name, "fg");
  // UNLIMITED is stored as -1, so a maximum must be tested for it before being used as a size.
  EXPECT_EQ(cd.groups[1].files[0].maxKB, -1);
  EXPECT_EQ(cd.logFiles[0].maxKB, 20480);
  EXPECT_EQ(cd.logFiles[0].growth, 512);
  EXPECT_EQ(static_cast<AlterDatabaseStmt &>(*b.statements[3]).target, "fg");
}

TEST(Parser, DmlForms) {
  auto b = parseBatch("INSERT INTO t (a, b) VALUES (1, DEFAULT) INSERT t SELECT * FROM u "
                      "INSERT INTO #spu EXEC sp_spaceused 'x', @updateusage = 'true' "
                      "UPDATE o SET o.a = p.b, c = NULL FROM t o INNER JOIN p ON o.id = p.id WHERE p.x = 1 "
                      "DELETE t FROM t JOIN u ON t.a = u.a DELETE FROM t WHERE a = 1");
  ASSERT_EQ(b.statements.size(), 6u);
  auto &ins = static_cast<InsertStmt &>(*b.statements[0]);
  EXPECT_EQ(ins.columns.size(), 2u);
  // In a VALUES list DEFAULT becomes an expression node of its own, unlike in EXEC arguments,
  // where it leaves a null value.
  EXPECT_EQ(ins.values[0][1]->kind, ExprKind::Default);
  // The rows of an INSERT come from a VALUES list, a query or a procedure call; the last two each
  // have their own pointer.
  EXPECT_NE(static_cast<InsertStmt &>(*b.statements[1]).query, nullptr);
  EXPECT_NE(static_cast<InsertStmt &>(*b.statements[2]).exec, nullptr);
  auto &up = static_cast<UpdateStmt &>(*b.statements[3]);
  // A qualified column in SET is kept as separate parts, so "o.a" gives "o" and "a". Here o is an
  // alias that only the FROM clause defines.
  EXPECT_EQ(up.sets[0].column, (std::vector<std::string>{"o", "a"}));
  // The two joined tables form one tree and therefore count as one entry.
  EXPECT_EQ(up.from.size(), 1u);
  EXPECT_EQ(static_cast<DeleteStmt &>(*b.statements[4]).from.size(), 1u);
}

TEST(Parser, ExpressionForms) {
  auto b = parseBatch("SELECT CASE WHEN a IS NULL THEN 0 ELSE 1 END, CONVERT (int , LEFT( Data, CHARINDEX( ' KB', Data)) ), "
                      "CAST(x AS numeric( 8 , 3 )), CASE a WHEN 1 THEN 'x' END, -5, ~a, (SELECT MAX(b) FROM t), "
                      "[dbo].[Orders].[OrderID], COUNT(DISTINCT [dbo].[Orders].[ShipCity]), CURRENT_TIMESTAMP, USER");
  auto &s = static_cast<SelectStmt &>(*b.statements[0]);
  ASSERT_EQ(s.spec.items.size(), 11u);
  EXPECT_EQ(s.spec.items[0].expr->kind, ExprKind::Case);
  EXPECT_EQ(s.spec.items[1].expr->kind, ExprKind::Convert);
  // LEFT is also a join keyword, but before a parenthesis it has to be read as a function. The
  // target type is not among the arguments, so the converted value is args[0].
  EXPECT_EQ(s.spec.items[1].expr->args[0]->text, "LEFT");
  EXPECT_EQ(s.spec.items[2].expr->type.precision, 8);
  // Set for "CASE a WHEN 1", where a value is compared, as opposed to the first item, where each
  // WHEN holds a condition.
  EXPECT_TRUE(s.spec.items[3].expr->hasOperand);
  // The minus sign is folded into the literal, giving the text "-5".
  EXPECT_EQ(s.spec.items[4].expr->text, "-5");
  EXPECT_EQ(s.spec.items[6].expr->kind, ExprKind::Subquery);
  EXPECT_EQ(s.spec.items[7].expr->parts.size(), 3u);
  EXPECT_TRUE(s.spec.items[8].expr->distinct);
  // CURRENT_TIMESTAMP counts as a function although it has no parentheses.
  EXPECT_EQ(s.spec.items[9].expr->kind, ExprKind::Function);
}

// The parser has to give up with error 191 at some depth below 5000 open parentheses, before its
// own recursion could exhaust the stack.
TEST(Parser, DeepNestingIsAnErrorNotACrash) {
  std::string deep(5000, '(');
  try {
    parseBatch("SELECT " + deep);
    FAIL();
  } catch (const SyntaxError &e) {
    EXPECT_EQ(e.number, 191);
  }
}

} // namespace

TEST(ProgrammableObjects, ProcedureHeadersAndBodies) {
  // The ";2" after the name is the procedure's number within a group of the same name. Both OUTPUT
  // and the short OUT mark an output parameter, and AS before a type is optional.
  auto b = parseBatch("/* c */ CREATE PROC dbo.p;2 (@a int = -1, @b varchar(10) = 'x' OUTPUT, @c AS decimal(9,2) OUT)\n"
                      "WITH RECOMPILE, ENCRYPTION FOR REPLICATION AS\nSELECT @a\nRETURN 3");
  ASSERT_EQ(b.statements.size(), 1u);
  auto &p = static_cast<CreateProcStmt &>(*b.statements[0]);
  EXPECT_EQ(p.kind, StmtKind::CreateProc);
  EXPECT_EQ(p.name.name, "p");
  EXPECT_EQ(p.number, 2);
  ASSERT_EQ(p.params.size(), 3u);
  EXPECT_FALSE(p.params[0].output);
  EXPECT_TRUE(p.params[1].output);
  EXPECT_TRUE(p.params[2].output);
  EXPECT_EQ(p.params[2].type.precision, 9);
  EXPECT_TRUE(p.recompile && p.encryption && p.forReplication);
  // The body runs to the end of the batch, so it holds both the SELECT and the RETURN.
  EXPECT_EQ(p.body.size(), 2u);
  // The stored text starts with the comment before CREATE, whose 8 characters include the space
  // after it.
  EXPECT_EQ(p.text.substr(0, 8), "/* c */ ");
}

TEST(ProgrammableObjects, OtherObjectsAndStatements) {
  struct Case {
    const char *sql;
    StmtKind kind;
  };
  // In the trigger body, UPDATE(a) after IF must be read as a test on a column and not as the
  // start of an UPDATE statement.
  const Case cases[] = {
      {"CREATE VIEW v (a, b) WITH ENCRYPTION AS SELECT 1, 2 WITH CHECK OPTION", StmtKind::CreateView},
      {"ALTER VIEW v AS SELECT x FROM t", StmtKind::AlterView},
      {"CREATE TRIGGER tr ON t FOR INSERT, UPDATE AS IF UPDATE(a) ROLLBACK TRANSACTION", StmtKind::CreateTrigger},
      {"ALTER TRIGGER tr ON t AFTER DELETE NOT FOR REPLICATION AS SELECT * FROM deleted", StmtKind::AlterTrigger},
      {"CREATE DEFAULT d AS 'x' + 'y'", StmtKind::CreateDefault},
      {"CREATE RULE r AS @v IN (1, 2) OR @v > 10", StmtKind::CreateRule},
      {"DROP PROCEDURE a, b", StmtKind::DropProc},
      {"DROP VIEW v", StmtKind::DropView},
      {"DROP TRIGGER tr", StmtKind::DropTrigger},
      {"DROP DEFAULT d", StmtKind::DropDefault},
      {"DROP RULE r", StmtKind::DropRule},
      {"RAISERROR ('%s', 16, 1, 'x') WITH LOG, NOWAIT, SETERROR", StmtKind::Raiserror},
      {"WAITFOR DELAY '00:00:01'", StmtKind::Waitfor},
  };
  for (const auto &c : cases) {
    // Declared outside the assertion because ASSERT_NO_THROW runs its statement in a block of its
    // own.
    Batch b;
    ASSERT_NO_THROW(b = parseBatch(c.sql)) << c.sql;
    ASSERT_FALSE(b.statements.empty()) << c.sql;
    EXPECT_EQ(b.statements[0]->kind, c.kind) << c.sql;
  }
  // CREATE PROC and CREATE VIEW must come first in their batch, and a newline before them does not
  // help: 111. The view's body is a single SELECT, so a second one is refused with 156, and so is
  // SELECT as a trigger event.
  const std::pair<const char *, int> errors[] = {
      {"SELECT 1 CREATE PROC p AS SELECT 1", 111},
      {"SELECT 1\nCREATE VIEW v AS SELECT 1 AS a", 111},
      {"CREATE VIEW v AS SELECT 1 AS a SELECT 2", 156},
      {"CREATE TRIGGER tr ON t FOR SELECT AS SELECT 1", 156},
  };
  for (const auto &[sql, num] : errors) {
    try {
      parseBatch(sql);
      // Unlike FAIL, this does not leave the test, so the remaining texts are still tried.
      ADD_FAILURE() << "parsed: " << sql;
    } catch (const SyntaxError &e) {
      EXPECT_EQ(e.number, num) << sql << ": " << e.what();
    }
  }
}
