/*
 * Checks how the parser reads the Transact-SQL cursor statements, without running them. Tables of
 * SQL texts are passed to parseBatch, and the fields of the resulting statement are compared with
 * the values listed beside each text. A helper first makes sure that the batch holds one statement
 * of the expected kind and then casts it to its concrete type. A longer batch covers cursor
 * variables and positioned updates, and a last table lists texts that must be refused.
 */
#include "Parser.h"

#include <gtest/gtest.h>

using namespace septima::sql;

namespace {

// Returns a reference into b, so the batch must outlive it. T has to be the type that belongs to
// k, since static_cast does not check it. On an empty batch at(0) throws, which gtest reports as a
// failure.
template <class T> T &only(Batch &b, StmtKind k) {
  EXPECT_EQ(b.statements.size(), 1u);
  EXPECT_EQ(b.statements.at(0)->kind, k);
  return static_cast<T &>(*b.statements.at(0));
}

} // namespace

TEST(CursorSyntax, DeclareOptions) {
  struct Case {
    const char *sql;
    bool local, global, scroll, forwardOnly, insensitive;
    CursorDef::Kind kind;
    // The option READ_ONLY is recorded as a lock, while a trailing FOR READ ONLY sets forReadOnly;
    // the two are kept apart.
    CursorDef::Lock lock;
    bool forReadOnly, forUpdate;
    size_t updateColumns;
  };
  // Flags record what was written, not what it implies: FAST_FORWARD sets the kind but leaves
  // forwardOnly false. FOR UPDATE without a column list gives forUpdate with 0 columns, and "OF a,
  // [b c]" gives 2. The last two rows use the older form, with INSENSITIVE and SCROLL before the
  // word CURSOR.
  const Case cases[] = {
      {"DECLARE c CURSOR FOR SELECT a FROM t", false, false, false, false, false, CursorDef::Unspecified, CursorDef::DefaultLock, false, false, 0},
      {"declare c cursor local for select name from sysobjects", true, false, false, false, false, CursorDef::Unspecified, CursorDef::DefaultLock, false, false, 0},
      {"DECLARE c CURSOR GLOBAL SCROLL KEYSET OPTIMISTIC FOR SELECT a FROM t FOR UPDATE OF a, [b c]", false, true, true, false, false, CursorDef::Keyset, CursorDef::Optimistic, false, true, 2},
      {"DECLARE c CURSOR FORWARD_ONLY STATIC READ_ONLY FOR SELECT a FROM t ORDER BY a", false, false, false, true, false, CursorDef::Static, CursorDef::ReadOnly, false, false, 0},
      {"DECLARE c CURSOR FAST_FORWARD FOR SELECT a FROM t FOR READ ONLY", false, false, false, false, false, CursorDef::FastForward, CursorDef::DefaultLock, true, false, 0},
      {"DECLARE c CURSOR DYNAMIC SCROLL_LOCKS FOR SELECT a FROM t", false, false, false, false, false, CursorDef::Dynamic, CursorDef::ScrollLocks, false, false, 0},
      {"DECLARE c INSENSITIVE SCROLL CURSOR FOR SELECT a FROM t", false, false, true, false, true, CursorDef::Unspecified, CursorDef::DefaultLock, false, false, 0},
      {"DECLARE c SCROLL CURSOR FOR SELECT a FROM t FOR UPDATE", false, false, true, false, false, CursorDef::Unspecified, CursorDef::DefaultLock, false, true, 0},
  };
  for (const auto &k : cases) {
    Batch b = parseBatch(k.sql);
    auto &d = only<DeclareCursorStmt>(b, StmtKind::DeclareCursor);
    EXPECT_EQ(d.name, "c") << k.sql;
    EXPECT_EQ(d.def.local, k.local) << k.sql;
    EXPECT_EQ(d.def.global, k.global) << k.sql;
    EXPECT_EQ(d.def.scroll, k.scroll) << k.sql;
    EXPECT_EQ(d.def.forwardOnly, k.forwardOnly) << k.sql;
    EXPECT_EQ(d.def.insensitive, k.insensitive) << k.sql;
    EXPECT_EQ(d.def.kind, k.kind) << k.sql;
    EXPECT_EQ(d.def.lock, k.lock) << k.sql;
    EXPECT_EQ(d.def.forReadOnly, k.forReadOnly) << k.sql;
    EXPECT_EQ(d.def.forUpdate, k.forUpdate) << k.sql;
    EXPECT_EQ(d.def.updateColumns.size(), k.updateColumns) << k.sql;
    ASSERT_TRUE(d.def.query) << k.sql;
    // the query text alone, without FOR READ ONLY / FOR UPDATE, parses again
    EXPECT_EQ(d.def.queryText.find(" FOR "), std::string::npos) << d.def.queryText;
    EXPECT_NO_THROW(parseBatch(d.def.queryText)) << d.def.queryText;
  }
}

TEST(CursorSyntax, FetchForms) {
  struct Case {
    const char *sql;
    FetchStmt::Direction dir;
    bool offset;
    const char *cursor;
    bool global;
    size_t into;
  };
  // Without a direction FETCH means Next, and FROM may then be left out too. Brackets are stripped
  // from a cursor name, but the @ of a cursor variable stays part of it.
  const Case cases[] = {
      {"FETCH c", FetchStmt::Next, false, "c", false, 0},
      {"FETCH FROM c", FetchStmt::Next, false, "c", false, 0},
      {"fetch next from c into @a", FetchStmt::Next, false, "c", false, 1},
      {"FETCH PRIOR FROM GLOBAL c", FetchStmt::Prior, false, "c", true, 0},
      {"FETCH FIRST FROM @cv INTO @a, @b", FetchStmt::First, false, "@cv", false, 2},
      {"FETCH LAST FROM [my cursor]", FetchStmt::Last, false, "my cursor", false, 0},
      {"FETCH ABSOLUTE -2 FROM c", FetchStmt::Absolute, true, "c", false, 0},
      {"FETCH RELATIVE @n FROM c INTO @x", FetchStmt::Relative, true, "c", false, 1},
  };
  for (const auto &k : cases) {
    Batch b = parseBatch(k.sql);
    auto &f = only<FetchStmt>(b, StmtKind::Fetch);
    EXPECT_EQ(f.direction, k.dir) << k.sql;
    // Only the presence of an offset expression is compared, not its value, so -2 and @n both
    // count as true.
    EXPECT_EQ(bool(f.offset), k.offset) << k.sql;
    EXPECT_EQ(f.cursor.name, k.cursor) << k.sql;
    EXPECT_EQ(f.cursor.global, k.global) << k.sql;
    EXPECT_EQ(f.into.size(), k.into) << k.sql;
  }
}

TEST(CursorSyntax, StatementsRunTogetherAndCurrentOf) {
  // Nothing separates the statements, so the parser must end each one at the next keyword. In
  // "FROM t OPEN @c", for instance, OPEN must start a statement and not become an alias of t.
  Batch b = parseBatch("DECLARE @c CURSOR SET @c = CURSOR LOCAL STATIC FOR SELECT a FROM t OPEN @c "
                       "FETCH NEXT FROM @c INTO @a UPDATE t SET a = 1 WHERE CURRENT OF @c "
                       "DELETE FROM t WHERE CURRENT OF GLOBAL g CLOSE @c DEALLOCATE @c");
  ASSERT_EQ(b.statements.size(), 8u);
  auto &set = static_cast<SetVariableStmt &>(*b.statements[1]);
  ASSERT_TRUE(set.cursor);
  EXPECT_TRUE(set.cursor->local);
  EXPECT_EQ(set.cursor->kind, CursorDef::Static);
  EXPECT_EQ(b.statements[2]->kind, StmtKind::Open);
  auto &up = static_cast<UpdateStmt &>(*b.statements[4]);
  EXPECT_EQ(up.currentOf.name, "@c");
  // WHERE CURRENT OF fills currentOf and leaves the ordinary search condition null, so code that
  // looks at where alone would see an update without a condition.
  EXPECT_FALSE(up.where);
  auto &del = static_cast<DeleteStmt &>(*b.statements[5]);
  EXPECT_EQ(del.currentOf.name, "g");
  EXPECT_TRUE(del.currentOf.global);
  EXPECT_EQ(b.statements[6]->kind, StmtKind::Close);
  EXPECT_EQ(b.statements[7]->kind, StmtKind::Deallocate);
}

TEST(CursorSyntax, Errors) {
  // In order: LOCAL with GLOBAL, SCROLL with FORWARD_ONLY, SCROLL with FAST_FORWARD, the older
  // INSENSITIVE form mixed with an option after CURSOR, and an empty column list. Then a direction
  // without FROM, ABSOLUTE without an offset, an INTO target that is not a variable, and OPEN
  // without a cursor.
  const char *bad[] = {
      "DECLARE c CURSOR LOCAL GLOBAL FOR SELECT 1",
      "DECLARE c CURSOR SCROLL FORWARD_ONLY FOR SELECT 1",
      "DECLARE c CURSOR FAST_FORWARD SCROLL FOR SELECT 1",
      "DECLARE c INSENSITIVE CURSOR LOCAL FOR SELECT 1",
      "DECLARE c CURSOR FOR SELECT 1 FOR UPDATE OF",
      "FETCH PRIOR c",
      "FETCH ABSOLUTE FROM c",
      "FETCH NEXT FROM c INTO a",
      "OPEN",
  };
  for (auto sql : bad) EXPECT_THROW(parseBatch(sql), SyntaxError) << sql;
}
