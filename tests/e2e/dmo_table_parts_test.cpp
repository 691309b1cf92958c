// Keys, indexes, checks and triggers of a table as the management library
// reads them from the catalogs, and the changes it makes through them.

#include "ServerFixture.h"

namespace {

struct TablePartsTag {};
using TableParts = e2e::ServerSuite<TablePartsTag>;

// Two tables in tempdb: a parent with a primary key and a unique key, and a
// child with a foreign key, a check, a two-column index and a trigger.
// Names carry a bracket and a quote so every statement must quote them.
void makeTables(SQLDMO::SQLServer &s) {
  s.ExecuteImmediate(
      "USE tempdb\n"
      "CREATE TABLE dbo.[par]]ent] (id int NOT NULL CONSTRAINT [PK_par]]ent] PRIMARY KEY CLUSTERED,"
      " code char(3) NOT NULL CONSTRAINT [UQ_code's] UNIQUE NONCLUSTERED)\n"
      "CREATE TABLE dbo.child (id int NOT NULL, pid int NULL CONSTRAINT FK_child_parent REFERENCES dbo.[par]]ent] (id),"
      " qty int NULL CONSTRAINT CK_child_qty CHECK (qty > 0))\n"
      "CREATE INDEX [IX_child's] ON dbo.child (pid, qty) WITH FILLFACTOR = 80"_sql);
  s.ExecuteImmediate("USE tempdb"_sql);
  s.ExecuteImmediate("CREATE TRIGGER dbo.tr_child ON dbo.child FOR INSERT, DELETE AS SELECT 1"_sql);
  s.ExecuteImmediate("USE master"_sql);
}

TEST_F(TableParts, KeysIndexesChecksAndTriggersFromTheCatalog) {
  auto s = server().connect();
  makeTables(*s);
  auto db = s->Databases().Item(QStringLiteral("tempdb"));
  auto parent = db->Tables().Item(QStringLiteral("par]ent"), QStringLiteral("dbo"));
  auto child = db->Tables().Item(QStringLiteral("child"), QStringLiteral("dbo"));

  // Keys of the parent: name order, types, columns, clustering.
  ASSERT_EQ(parent->Keys().Count(), 2);
  auto pk = parent->Keys().Item(QStringLiteral("PK_par]ent"));
  EXPECT_EQ(pk->Type(), 1);
  EXPECT_TRUE(pk->Clustered());
  EXPECT_EQ(pk->KeyColumns(), QStringList{QStringLiteral("id")});
  EXPECT_TRUE(pk->ReferencedTable().isEmpty());
  auto uq = parent->Keys().Item(QStringLiteral("UQ_code's"));
  EXPECT_EQ(uq->Type(), 2);
  EXPECT_FALSE(uq->Clustered());
  EXPECT_EQ(uq->KeyColumns(), QStringList{QStringLiteral("code")});

  // The foreign key names both sides.
  ASSERT_EQ(child->Keys().Count(), 1);
  auto fk = child->Keys().Item(1);
  EXPECT_EQ(fk->Name(), QStringLiteral("FK_child_parent"));
  EXPECT_EQ(fk->Type(), 3);
  EXPECT_EQ(fk->KeyColumns(), QStringList{QStringLiteral("pid")});
  EXPECT_EQ(fk->ReferencedTable(), QStringLiteral("[dbo].[par]]ent]"));
  EXPECT_EQ(fk->ReferencedColumns(), QStringList{QStringLiteral("id")});
  EXPECT_TRUE(fk->Checked());

  // Indexes: the constraint indexes carry their key bits; the plain index its columns in key order.
  ASSERT_EQ(parent->Indexes().Count(), 2);
  EXPECT_EQ(parent->Indexes().Item(QStringLiteral("PK_par]ent"))->Type() & (2048 | 16 | 2), 2048 | 16 | 2);
  EXPECT_EQ(parent->Indexes().Item(QStringLiteral("UQ_code's"))->Type() & (4096 | 16 | 2), 4096 | 2);
  ASSERT_EQ(child->Indexes().Count(), 1);
  auto ix = child->Indexes().Item(QStringLiteral("IX_child's"));
  EXPECT_EQ(ix->Type() & (2 | 16 | 2048 | 4096), 0);
  EXPECT_EQ(ix->FillFactor(), 80);
  EXPECT_EQ(ix->IndexedColumns(), QStringLiteral("[pid],[qty]"));
  EXPECT_EQ(ix->ListIndexedColumns().Count(), 2);
  EXPECT_EQ(ix->FileGroup(), QStringLiteral("PRIMARY"));

  // The check and its text.
  ASSERT_EQ(child->Checks().Count(), 1);
  auto ck = child->Checks().Item(QStringLiteral("CK_child_qty"));
  EXPECT_TRUE(ck->Text().contains(QLatin1String("qty"))) << ck->Text().toStdString();
  EXPECT_TRUE(ck->Checked());

  // The trigger: owner, what fires it, its text.
  ASSERT_EQ(child->Triggers().Count(), 1);
  auto tr = child->Triggers().Item(QStringLiteral("tr_child"));
  EXPECT_EQ(tr->Owner(), QStringLiteral("dbo"));
  EXPECT_EQ(tr->Type(), 1 | 4);
  EXPECT_TRUE(tr->Enabled());
  EXPECT_TRUE(tr->Text().contains(QLatin1String("tr_child")));
  EXPECT_TRUE(parent->Triggers().items().isEmpty());
}

TEST_F(TableParts, ChangesGoThroughQuotedNames) {
  auto s = server().connect();
  auto db = s->Databases().Item(QStringLiteral("tempdb"));
  auto child = db->Tables().Item(QStringLiteral("child"), QStringLiteral("dbo"));
  auto parent = db->Tables().Item(QStringLiteral("par]ent"), QStringLiteral("dbo"));

  // NOCHECK and CHECK reach the server under the quoted names.
  auto ck = child->Checks().Item(QStringLiteral("CK_child_qty"));
  ASSERT_NO_THROW(ck->SetChecked(false));
  EXPECT_FALSE(ck->Checked());
  ASSERT_NO_THROW(ck->SetChecked(true));
  EXPECT_TRUE(ck->Checked());
  auto fk = child->Keys().Item(QStringLiteral("FK_child_parent"));
  ASSERT_NO_THROW(fk->SetChecked(false));
  EXPECT_FALSE(fk->Checked());
  ASSERT_NO_THROW(fk->SetChecked(true));

  // Removing drops on the server; a name with a quote and a bracket survives the trip.
  child->Indexes().Remove(QStringLiteral("IX_child's"));
  child->Indexes().Refresh(true);
  EXPECT_EQ(child->Indexes().Count(), 0);
  child->Triggers().Remove(QStringLiteral("tr_child"));
  child->Triggers().Refresh(true);
  EXPECT_EQ(child->Triggers().Count(), 0);
  child->Keys().Remove(QStringLiteral("FK_child_parent"));
  child->Checks().Remove(QStringLiteral("CK_child_qty"));
  child->Keys().Refresh(true);
  child->Checks().Refresh(true);
  EXPECT_EQ(child->Keys().Count(), 0);
  EXPECT_EQ(child->Checks().Count(), 0);
  parent->Keys().Remove(QStringLiteral("UQ_code's"));
  parent->Keys().Refresh(true);
  EXPECT_EQ(parent->Keys().Count(), 1);

  // A missing item is an error, not a null.
  EXPECT_THROW(child->Keys().Item(QStringLiteral("FK_child_parent")), SQLDMO::Error);
}

// New keys, indexes, checks and triggers go to the server and come back from
// the catalog as they were described.
TEST_F(TableParts, AddedPartsComeBackFromTheCatalog) {
  auto s = server().connect();
  s->ExecuteImmediate(
      "CREATE TABLE tempdb.dbo.[new]]parent] (id int NOT NULL, code char(3) NOT NULL)\n"
      "CREATE TABLE tempdb.dbo.new_child (id int NOT NULL, pid int NULL, qty int NULL)"_sql);
  auto db = s->Databases().Item(QStringLiteral("tempdb"));
  auto parent = db->Tables().Item(QStringLiteral("new]parent"), QStringLiteral("dbo"));
  auto child = db->Tables().Item(QStringLiteral("new_child"), QStringLiteral("dbo"));

  auto pk = std::make_shared<SQLDMO::Key>();
  pk->SetName(QStringLiteral("PK_new]parent"));
  pk->SetType(1);
  pk->SetClustered(true);
  pk->KeyColumns() << QStringLiteral("id");
  parent->Keys().Add(pk);
  auto uq = std::make_shared<SQLDMO::Key>();
  uq->SetName(QStringLiteral("UQ_new's"));
  uq->SetType(2);
  uq->KeyColumns() << QStringLiteral("code");
  parent->Keys().Add(uq);
  ASSERT_EQ(parent->Keys().Count(), 2);
  EXPECT_TRUE(parent->Keys().Item(QStringLiteral("PK_new]parent"))->Clustered());
  EXPECT_EQ(parent->Keys().Item(QStringLiteral("UQ_new's"))->KeyColumns(), QStringList{QStringLiteral("code")});

  auto fk = std::make_shared<SQLDMO::Key>();
  fk->SetName(QStringLiteral("FK_new"));
  fk->SetType(3);
  fk->KeyColumns() << QStringLiteral("pid");
  fk->SetReferencedTable(QStringLiteral("dbo"), QStringLiteral("new]parent"));
  fk->ReferencedColumns() << QStringLiteral("id");
  child->Keys().Add(fk);
  ASSERT_EQ(child->Keys().Count(), 1);
  EXPECT_EQ(child->Keys().Item(1)->ReferencedTable(), QStringLiteral("[dbo].[new]]parent]"));

  auto ck = std::make_shared<SQLDMO::Check>();
  ck->SetName(QStringLiteral("CK_new"));
  ck->SetText(QStringLiteral("qty >= 0"));
  child->Checks().Add(ck);
  ASSERT_EQ(child->Checks().Count(), 1);
  EXPECT_THROW(s->ExecuteImmediate("INSERT INTO tempdb.dbo.new_child (id, qty) VALUES (1, -5)"_sql), SQLDMO::Error);

  auto ix = std::make_shared<SQLDMO::Index>();
  ix->SetName(QStringLiteral("IX_new"));
  ix->SetType(2);
  ix->SetFillFactor(70);
  ix->SetIndexedColumns({QStringLiteral("qty"), QStringLiteral("id")});
  child->Indexes().Add(ix);
  auto back = child->Indexes().Item(QStringLiteral("IX_new"));
  EXPECT_EQ(back->IndexedColumns(), QStringLiteral("[qty],[id]"));
  EXPECT_EQ(back->Type() & (2 | 16), 2);
  EXPECT_EQ(back->FillFactor(), 70);

  auto tr = std::make_shared<SQLDMO::Trigger>();
  tr->SetText(QStringLiteral("CREATE TRIGGER dbo.tr_new ON dbo.new_child FOR UPDATE AS SELECT 1"));
  child->Triggers().Add(tr);
  ASSERT_EQ(child->Triggers().Count(), 1);
  EXPECT_EQ(child->Triggers().Item(1)->Type(), 2);

  // Incomplete descriptions are refused before anything reaches the server.
  auto noColumns = std::make_shared<SQLDMO::Key>();
  noColumns->SetName(QStringLiteral("PK_none"));
  noColumns->SetType(1);
  EXPECT_THROW(child->Keys().Add(noColumns), SQLDMO::Error);
  auto noName = std::make_shared<SQLDMO::Check>();
  noName->SetText(QStringLiteral("qty < 10"));
  EXPECT_THROW(child->Checks().Add(noName), SQLDMO::Error);
  EXPECT_EQ(child->Keys().Count(), 1);
  EXPECT_EQ(child->Checks().Count(), 1);
}

} // namespace
