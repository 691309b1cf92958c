// The text window's object editors and the object browser against
// septima-server: procedures saved through Alter and new, views created or
// refused, the trigger list, and the browser's tree and statement templates.

#include "GuiWait.h"
#include "ObjBr.h"
#include "ServerFixture.h"
#include "FlexEdit.h"
#include "cPUpMenu.h"
#include "fLista.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "DmoSqlTemplate.h"
#include "ui_keys.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <optional>

namespace {

struct SharedTag {};
class SharedWindows : public e2e::ServerSuite<SharedTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    s = server().connect();
    db = demoDatabase(*s);
    ASSERT_FALSE(db.isEmpty());
    fResult::SetRefreshHook([](qint32, const QString &) {});
  }
  void TearDown() override { fResult::SetRefreshHook({}); }

  void run(const tds::Sql &sql) { s->Databases().Item(db)->ExecuteImmediate(sql); }

  // The stored text of a procedure or view, read anew from syscomments.
  QString storedText(const QString &name, bool view = false) {
    auto d = s->Databases().Item(db);
    if (view) {
      d->Views().Refresh(true);
      return d->Views().Contains(name, QStringLiteral("dbo")) ? d->Views().Item(name, QStringLiteral("dbo"))->Text()
                                                              : QString();
    }
    d->StoredProcedures().Refresh(true);
    return d->StoredProcedures().Contains(name, QStringLiteral("dbo"))
               ? d->StoredProcedures().Item(name, QStringLiteral("dbo"))->Text()
               : QString();
  }

  // An editor of mode `mode`, shown, on the test's server.
  std::unique_ptr<fResult> editor(qint32 mode) {
    auto w = std::make_unique<fResult>();
    w->ShowObjectBrowser(s, false, false);
    w->Action(mode);
    return w;
  }

  std::shared_ptr<SQLDMO::SQLServer> s;
  QString db;
};

TEST_F(SharedWindows, ProcedureSavedThroughAlterIsStoredAsTyped) {
  const QString before = storedText(QStringLiteral("ProductsInCategory"));
  ASSERT_TRUE(before.startsWith(QStringLiteral("CREATE PROCEDURE"))) << before.toStdString();
  auto w = editor(fResult::ProcedureEditor);
  w->Stuff_ObjName(db, QStringLiteral("dbo.ProductsInCategory"));
  w->SetText(before);
  w->SetDirty(false);
  w->show();
  // SQL Server keeps the text of the statement that made the object: an
  // object saved through Alter reads back as the ALTER statement sent.
  auto asAltered = [](QString t) { return t.replace(t.indexOf(QStringLiteral("CREATE")), 6, QStringLiteral("ALTER")); };
  // Save with nothing changed sends nothing.
  w->cmd(2)->click();
  EXPECT_EQ(storedText(QStringLiteral("ProductsInCategory")), before);

  // A leading comment that says "create" is not the verb Alter replaces.
  QString changed = QStringLiteral("-- create or change: products of one category\r\n") + before;
  changed.replace(QStringLiteral("ORDER BY ProductName"),
                  QStringLiteral("ORDER BY ProductName DESC\r\n\r\n    -- café: newest names first\r\n"));
  w->tRes()->selectAll();
  w->tRes()->insertPlainText(QString(changed).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  EXPECT_TRUE(w->Dirty());
  gui::ModalAnswer noErrors;
  w->cmd(2)->click();
  EXPECT_FALSE(noErrors.answered()) << noErrors.text().toStdString();
  EXPECT_FALSE(w->Dirty());
  EXPECT_TRUE(w->isVisible()) << "an existing object's editor stays open";
  EXPECT_EQ(storedText(QStringLiteral("ProductsInCategory")), asAltered(changed));
}

TEST_F(SharedWindows, NewProcedureKeepsBlankLinesAndMultiLineLiterals) {
  const QString body = QStringLiteral("CREATE PROCEDURE dbo.KeepsLayout\n"
                                      "AS\n"
                                      "\n"
                                      "    SELECT 'first line\n"
                                      "        indented inside the literal\n"
                                      "\n"
                                      "    last line' AS Note\n"
                                      "\tRETURN 0\n");
  auto w = editor(fResult::ProcedureEditor);
  w->Stuff_SP(db, QStringLiteral("dbo.KeepsLayout"));
  w->SetText(QStringLiteral("-- a new procedure\ngo\n") + body + QStringLiteral("GO\n"));
  w->SetDirty(true);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->show();
  gui::ModalAnswer noErrors;
  w->cmd(2)->click();
  EXPECT_FALSE(noErrors.answered()) << noErrors.text().toStdString();
  EXPECT_FALSE(w->isVisible()) << "a new object's editor closes once created";
  const QString created = storedText(QStringLiteral("KeepsLayout"));
  EXPECT_EQ(created, body);

  // The same text saved through Alter is stored the same, but for its verb.
  auto again = editor(fResult::ProcedureEditor);
  again->Stuff_ObjName(db, QStringLiteral("dbo.KeepsLayout"));
  again->SetText(created);
  again->SetDirty(true);
  again->show();
  again->cmd(2)->click();
  EXPECT_EQ(storedText(QStringLiteral("KeepsLayout")), QStringLiteral("ALTER") + created.mid(6));
}

TEST_F(SharedWindows, NewObjectScriptStopsAtItsFirstProblem) {
  const struct {
    const char *name;
    QString text;
    const char *said;
    bool firstMade;
  } cases[] = {
      // Text beside a terminator would not be sent: nothing runs.
      {"text on a terminator line", QStringLiteral("CREATE TABLE dbo.MadeFirst (a int)\nGO 2\nCREATE PROCEDURE dbo.Never AS SELECT 1\n"),
       "GO 2", false},
      // The first failing batch stops the run; the batches before it stay done.
      {"a failing batch", QStringLiteral("CREATE TABLE dbo.MadeFirst (a int)\nGO\nSELECT * FROM dbo.NoSuchTable\nGO\n"
                                         "CREATE PROCEDURE dbo.Never AS SELECT 1\n"),
       "NoSuchTable", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto w = editor(fResult::ProcedureEditor);
    w->Stuff_SP(db, QStringLiteral("dbo.Never"));
    w->SetText(c.text);
    w->SetDirty(true);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    gui::ModalAnswer error;
    w->cmd(2)->click();
    EXPECT_TRUE(error.answered());
    EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.said))) << error.text().toStdString();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Dirty());
    EXPECT_TRUE(storedText(QStringLiteral("Never")).isEmpty());
    auto d = s->Databases().Item(db);
    d->Tables().Refresh(true);
    EXPECT_EQ(d->Tables().Contains(QStringLiteral("MadeFirst"), QStringLiteral("dbo")), c.firstMade);
    if (c.firstMade)
      run("DROP TABLE dbo.MadeFirst"_sql);
  }
}

TEST_F(SharedWindows, NewViewNamedLikeAnExistingOneIsAskedAbout) {
  const QString before = storedText(QStringLiteral("ProductList"), true);
  ASSERT_FALSE(before.isEmpty());
  const QString text = QStringLiteral("CREATE VIEW [dbo].[ProductList]\nAS\nSELECT 1 AS One\n");
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    auto w = editor(fResult::ViewEditor);
    w->Stuff_View(db, QStringLiteral("dbo.New View"));
    w->SetText(text);
    w->SetDirty(true);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    gui::ModalAnswer ask(gui::pressing(replace ? QMessageBox::Yes : QMessageBox::No));
    w->cmd(2)->click();
    EXPECT_TRUE(ask.answered());
    EXPECT_TRUE(ask.text().contains(QStringLiteral("[dbo].[ProductList]"))) << ask.text().toStdString();
    EXPECT_EQ(storedText(QStringLiteral("ProductList"), true),
              replace ? QStringLiteral("ALTER") + text.mid(6) : before);
    EXPECT_EQ(w->isVisible(), !replace);
  }
  // Put the demonstration view back for the other tests.
  run(tds::Sql::fromUserBatch(QString(before).replace(QStringLiteral("CREATE VIEW"), QStringLiteral("ALTER VIEW"))));
}

TEST_F(SharedWindows, NewObjectIsLookedUpUnderTheOwnerItsTextNames) {
  s->ExecuteImmediate("EXEC sp_addlogin 'clerk_login', 'Secret-1'"_sql);
  run("EXEC sp_adduser 'clerk_login', 'clerk'"_sql);
  run("CREATE VIEW clerk.Prices AS SELECT 1 AS Price"_sql);
  auto w = editor(fResult::ViewEditor);
  w->Stuff_View(db, QStringLiteral("dbo.New View"));
  w->SetText(QStringLiteral("CREATE VIEW [clerk].Prices\nAS\nSELECT 2 AS Price\n"));
  w->SetDirty(true);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->show();
  gui::ModalAnswer ask(gui::pressing(QMessageBox::No));
  w->cmd(2)->click();
  EXPECT_TRUE(ask.text().contains(QStringLiteral("[clerk].[Prices]"))) << ask.text().toStdString();
  EXPECT_TRUE(w->isVisible());
  run("DROP VIEW clerk.Prices"_sql);
}

TEST_F(SharedWindows, TriggerCreatedSavedAndDroppedFromTheList) {
  auto w = editor(fResult::TriggerEditor);
  w->Stuff_Trigger(db, QStringLiteral("dbo.Orders"));
  w->show();
  ASSERT_GE(w->cbo()->count(), 1);
  EXPECT_EQ(w->cbo()->itemText(0), QStringLiteral("Orders_FreightLimit"));
  EXPECT_TRUE(w->Text().contains(QStringLiteral("special contract")));

  gui::onNextModal([](QWidget *prompt) {
    prompt->findChild<QLineEdit *>(QStringLiteral("txtStuff"))->setText(QStringLiteral("Orders Audit"));
    prompt->findChild<QPushButton *>(QStringLiteral("cmdOk"))->click();
  });
  w->cmd(1)->click();
  ASSERT_TRUE(w->lblNewI()->isVisible());
  w->tRes()->moveCursor(QTextCursor::End);
  w->tRes()->insertPlainText(QStringLiteral("\nPRINT 'audited'\n"));
  std::optional<gui::ModalAnswer> noErrors(std::in_place);
  w->cmd(2)->click();
  EXPECT_FALSE(noErrors->answered()) << noErrors->text().toStdString();
  EXPECT_FALSE(w->lblNewI()->isVisible());
  EXPECT_EQ(w->cbo()->currentText(), QStringLiteral("Orders Audit"));
  auto triggers = [&] {
    auto t = s->Databases().Item(db)->Tables().Item(QStringLiteral("Orders"), QStringLiteral("dbo"));
    t->Triggers().Refresh(true);
    QStringList names;
    for (const auto &tr : t->Triggers())
      names << tr->Name();
    return names;
  };
  EXPECT_TRUE(triggers().contains(QStringLiteral("Orders Audit")));

  // Saving the selected trigger changes its text in place.
  w->tRes()->moveCursor(QTextCursor::End);
  w->tRes()->insertPlainText(QStringLiteral("PRINT 'again'\n"));
  w->cmd(2)->click();
  EXPECT_FALSE(noErrors->answered()) << noErrors->text().toStdString();
  {
    auto t = s->Databases().Item(db)->Tables().Item(QStringLiteral("Orders"), QStringLiteral("dbo"));
    t->Triggers().Refresh(true);
    EXPECT_TRUE(t->Triggers().Item(QStringLiteral("Orders Audit"))->Text().endsWith(QStringLiteral("PRINT 'again'\n")));
  }

  // Drop asks first; Yes drops, and no error follows (an error box would be
  // a second window answered).
  noErrors.reset();
  {
    gui::ModalAnswer confirm(gui::pressing(QMessageBox::Yes));
    confirm.keepAnswering();
    w->cmd(3)->click();
    EXPECT_EQ(confirm.count(), 1) << confirm.text().toStdString();
  }
  EXPECT_FALSE(triggers().contains(QStringLiteral("Orders Audit")));
  EXPECT_TRUE(triggers().contains(QStringLiteral("Orders_FreightLimit")));
  EXPECT_EQ(w->cbo()->findText(QStringLiteral("Orders Audit")), -1);
}

QString golden(const QString &name) {
  QFile f(qEnvironmentVariable("SEPTIMA_SOURCE_DIR") + QStringLiteral("/tests/e2e/data/templates/") + name);
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("(missing ") + name + QLatin1Char(')');
  // The files keep CR LF as the templates write it.
  return QString::fromUtf8(f.readAll());
}

TEST_F(SharedWindows, BrowserListsObjectsAndWritesTemplatesWithBracketedNames) {
  run("CREATE TABLE dbo.[Odd ]] Table] ([Key Part] int NOT NULL, [2nd] varchar(50) NOT NULL, "
      "[Counter] int IDENTITY(1,1) NOT NULL, Note nvarchar(10) NULL, "
      "CONSTRAINT [PK Odd] PRIMARY KEY ([Key Part], [2nd]))"_sql);
  run("/* create or replace: the odd one */\r\nCREATE PROCEDURE dbo.[Odd ]] Proc] @In int, @Out varchar(20) OUTPUT AS SET @Out = 'x' RETURN @In"_sql);

  fResult w;
  w.Action(fResult::ProcedureEditor);
  w.ShowObjectBrowser(s, true, true);
  w.show();
  ObjBr *br = w.objectBrowser();
  ASSERT_NE(br, nullptr);
  const QString dbKey = QStringLiteral("db-") + db + QLatin1Char('#');
  ASSERT_TRUE(gui::waitFor([&] { return !br->isFilling() && br->FindNode(dbKey + QStringLiteral("sp#")); }));
  for (const QString &key : {QStringLiteral("tb#[dbo].[Orders]"), QStringLiteral("vx#[dbo].[ProductList]"),
                             QStringLiteral("sp#[dbo].[CustomerOrderCount]"), QStringLiteral("ud#[dbo].[PhoneNumber]")})
    EXPECT_NE(br->FindNode(dbKey + key), nullptr) << key.toStdString();

  QTreeWidgetItem *table = br->FindNode(dbKey + QStringLiteral("tb#[dbo].[Odd ]] Table]"));
  QTreeWidgetItem *proc = br->FindNode(dbKey + QStringLiteral("sp#[dbo].[Odd ]] Proc]"));
  ASSERT_NE(table, nullptr);
  ASSERT_NE(proc, nullptr);

  // Columns and parameters are read when their folder opens.
  QTreeWidgetItem *columns = table->child(0), *parameters = proc->child(0);
  ASSERT_NE(columns, nullptr);
  ASSERT_NE(parameters, nullptr);
  br->FillFolder(columns);
  br->FillFolder(parameters);
  QStringList shown;
  for (int i = 0; i < columns->childCount(); ++i)
    shown << columns->child(i)->text(0);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("[Key Part] {int (4), Not Null }"),
                                QStringLiteral("[2nd] {varchar (50), Not Null }"),
                                QStringLiteral("[Counter] {int (4), Not Null }"),
                                QStringLiteral("[Note] {nvarchar (20), Null }")}));
  shown.clear();
  for (int i = 0; i < parameters->childCount(); ++i)
    shown << parameters->child(i)->data(0, ObjBr::ItemRole).toString();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("@RETURN_VALUE"), QStringLiteral("@In"), QStringLiteral("@Out")}));
  EXPECT_EQ(br->DragText(columns->child(1)), QStringLiteral("[2nd] "));

  const struct {
    QTreeWidgetItem *node;
    qint32 command;
    const char *file;
  } cases[] = {
      {table, ObjBr::CmdSelect, "table_select.txt"}, {table, ObjBr::CmdInsert, "table_insert.txt"},
      {table, ObjBr::CmdUpdate, "table_update.txt"}, {table, ObjBr::CmdDelete, "table_delete.txt"},
      {proc, ObjBr::CmdExecute, "proc_execute.txt"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const QString made = br->CommandText(c.command, c.node);
    EXPECT_EQ(made, golden(QString::fromLatin1(c.file))) << made.toStdString();
  }

  // The context menu: what each node offers (the ids enabled).
  auto enabled = [&](QTreeWidgetItem *node) {
    cPUpMenu menu;
    br->BuildMenu(menu, node);
    QList<qint32> ids;
    for (const auto &item : menu.MenuItems())
      if (item->Flags != MF_GRAYED_DISABLED && item->Flags != MF_SEPARATOR)
        ids << item->Id;
    return ids;
  };
  EXPECT_EQ(enabled(table), (QList<qint32>{1, 3, 5, 6, 7, 8, 12}));
  EXPECT_EQ(enabled(proc), (QList<qint32>{1, 2, 3, 10, 12}));
  EXPECT_EQ(enabled(br->FindNode(dbKey + QStringLiteral("vx#[dbo].[ProductList]"))), (QList<qint32>{1, 2, 3, 5, 6, 7, 8, 12}));
  EXPECT_EQ(enabled(br->FindNode(QStringLiteral("Databases"))), QList<qint32>{12});
  EXPECT_EQ(enabled(columns), QList<qint32>{12});
  w.tRes()->setReadOnly(true);
  EXPECT_EQ(enabled(table), QList<qint32>{12});
  w.tRes()->setReadOnly(false);

  // Object scripts: Alter turns the statement's CREATE into ALTER, not a
  // word of a comment; tables have no Alter.
  const QString create = br->CommandText(ObjBr::CmdCreate, proc), alter = br->CommandText(ObjBr::CmdAlter, proc);
  EXPECT_TRUE(create.contains(QStringLiteral("/* create or replace: the odd one */\r\nCREATE PROCEDURE"))) << create.toStdString();
  EXPECT_EQ(alter, QString(create).replace(QStringLiteral("\nCREATE PROCEDURE"), QStringLiteral("\nALTER PROCEDURE")));
  EXPECT_TRUE(br->CommandText(ObjBr::CmdCreate, table).contains(QStringLiteral("CREATE TABLE [dbo].[Odd ]] Table]")));
  EXPECT_TRUE(br->CommandText(ObjBr::CmdDrop, table).contains(QStringLiteral("DROP TABLE [dbo].[Odd ]] Table]")));

  // The template goes in at the caret, replacing the selection.
  w.SetText(QStringLiteral("-- before\nREPLACED\n-- after"));
  QTextCursor cursor = w.tRes()->textCursor();
  cursor.setPosition(10);
  cursor.setPosition(18, QTextCursor::KeepAnchor);
  w.tRes()->setTextCursor(cursor);
  br->MenuCommand(ObjBr::CmdDelete, table);
  EXPECT_EQ(w.tRes()->toPlainText(),
            QStringLiteral("-- before\n") + QString(golden(QStringLiteral("table_delete.txt"))).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
                QStringLiteral("\n-- after"));

  run("DROP TABLE dbo.[Odd ]] Table] DROP PROCEDURE dbo.[Odd ]] Proc]"_sql);
}

TEST_F(SharedWindows, BrowserShowsDatabasesTheLoginCannotUseWithoutFolders) {
  s->ExecuteImmediate("CREATE DATABASE Closed"_sql);
  s->ExecuteImmediate("EXEC sp_addlogin 'outsider', 'Secret-1'"_sql);
  run("EXEC sp_grantdbaccess 'outsider'"_sql);
  auto outsider = server().connect(QStringLiteral("outsider"), QStringLiteral("Secret-1"));
  ObjBr br;
  br.SQLServer(outsider);
  ASSERT_TRUE(gui::waitFor([&] { return !br.isFilling() && br.FindNode(QStringLiteral("db-Closed#")); }));
  EXPECT_EQ(br.FindNode(QStringLiteral("db-Closed#"))->childCount(), 0);
  // A database where the login has a user shows its folders.
  ASSERT_NE(br.FindNode(QStringLiteral("db-") + db + QLatin1Char('#')), nullptr);
  EXPECT_GT(br.FindNode(QStringLiteral("db-") + db + QLatin1Char('#'))->childCount(), 0);
  outsider.reset();
  s->ExecuteImmediate("DROP DATABASE Closed"_sql);
}

QStringList gridRows(const QTableWidget *g) {
  QStringList out;
  for (int r = 0; r < g->rowCount(); ++r) {
    QStringList cells;
    for (int c = 1; c < g->columnCount(); ++c)
      cells << (g->item(r, c) ? g->item(r, c)->text() : QString());
    out << cells.join(QLatin1Char('|'));
  }
  return out;
}

QVariantList variants(const QStringList &list) {
  QVariantList out;
  for (const QString &s : list)
    out << s;
  return out;
}

TEST_F(SharedWindows, ListDialogLooksTheObjectsUp) {
  mainMod::gSQLServer = s;
  s->ExecuteImmediate("IF DB_ID('2000') IS NULL CREATE DATABASE [2000]"_sql);
  run("EXEC sp_addrole 'Auditors'"_sql);
  const struct {
    qint32 mode;
    QStringList items;
    QStringList passedBack;
    QStringList rows;
  } cases[] = {
      {fLista::Databases,
       {"master", "2000", db},
       {"master", "[2000]", db},
       {"master|SysObject", "2000|", db + "|"}},
      {fLista::DatabaseRoles, {"db_owner", "Auditors"}, {}, {"db_owner|FixedRole", "Auditors|"}},
      {fLista::Tables,
       {"dbo.Orders", "[dbo].[sysobjects]", "dbo.Nowhere"},
       {},
       {"Orders|dbo|", "sysobjects|dbo|SysObject", "dbo.Nowhere||"}},
      {fLista::StoredProcedures, {"dbo.CustomerOrderCount", "dbo.Nowhere"}, {}, {"CustomerOrderCount|dbo|", "||"}},
      {fLista::Views, {"dbo.ProductList"}, {}, {"ProductList|dbo|"}},
      {fLista::UserDefinedDatatypes, {"dbo.PhoneNumber"}, {}, {"PhoneNumber|dbo"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    QVariantList list = variants(c.items);
    // A cancelled confirmation changes nothing but the brackets it adds.
    fLista w;
    w.Stuff_Exec(c.mode, db, list);
    gui::onNextModal([](QWidget *d) { static_cast<fLista *>(d)->cmd(0)->click(); });
    w.exec();
    EXPECT_FALSE(w.Confirm());
    EXPECT_EQ(gridRows(w.Flex()), c.rows);
    EXPECT_EQ(list, variants(c.passedBack.isEmpty() ? c.items : c.passedBack));
  }
  s->ExecuteImmediate("DROP DATABASE [2000]"_sql);
  run("EXEC sp_droprole 'Auditors'"_sql);
  mainMod::gSQLServer.reset();
}

TEST_F(SharedWindows, OwnedObjectsAreTickedAndGivenAnotherOwner) {
  mainMod::gSQLServer = s;
  s->ExecuteImmediate("EXEC sp_addlogin 'keeper_login', 'Secret-1'"_sql);
  run("EXEC sp_adduser 'keeper_login', 'keeper'"_sql);
  run("CREATE TABLE keeper.Ledger (id int)"_sql);
  run("CREATE VIEW keeper.LedgerView AS SELECT id FROM keeper.Ledger"_sql);
  run("CREATE DEFAULT keeper.Zero AS 0"_sql);

  QList<QVariantList> given;
  QString givenOwner;
  bool dropUser = false;
  fLista::SetOwnerChangeHook([&](QWidget *, const QString &dbName, const QList<QVariantList> &objects, const QString &owner) {
    EXPECT_EQ(dbName, db);
    given = objects;
    givenOwner = owner;
    for (const QVariantList &o : objects)
      run(SQLDMO::fillQuery("EXEC sp_changeobjectowner {'text'}, 'dbo'"_sql, {{QStringLiteral("text"), o.at(0)}}));
    if (dropUser) {
      run("DROP DEFAULT keeper.Zero"_sql);
      run("EXEC sp_dropuser 'keeper'"_sql);
    }
  });

  fLista w;
  QVariantList subject{QStringLiteral("keeper")};
  w.Stuff_Exec(fLista::OwnedObjects, db, subject);
  w.show();
  EXPECT_EQ(w.windowTitle(), mainMod::ReplaceTokens(mainMod::GetText(1500), {"1%"}, {"keeper"}));
  EXPECT_FALSE(w.cmd(1)->isVisible());
  EXPECT_TRUE(w.cmd(2)->isEnabled());
  ASSERT_EQ(w.Flex()->rowCount(), 3);
  QMap<QString, int> rowOf;
  for (int r = 0; r < 3; ++r)
    rowOf[w.Flex()->item(r, 3)->text()] = r;
  ASSERT_EQ(rowOf.size(), 3);
  const int ledger = rowOf.value("Ledger"), view = rowOf.value("LedgerView"), zero = rowOf.value("Zero");
  EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), ledger, 2), int(FlexEdit::PicTable));
  EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), view, 2), int(FlexEdit::PicView));
  EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), zero, 2), int(FlexEdit::PicDefault));
  EXPECT_TRUE(FlexEdit::IsCellLocked(w.Flex(), zero, 3));

  // Nothing ticked: the button does nothing.
  w.cmd(2)->click();
  EXPECT_TRUE(given.isEmpty());
  // A double click, F2 and Space on the tick column; a default keeps its owner.
  emit w.Flex()->cellDoubleClicked(ledger, 1);
  emit w.Flex()->cellDoubleClicked(zero, 1);
  w.Flex()->setCurrentCell(view, 1);
  uikeys::key(w.Flex(), Qt::Key_F2);
  uikeys::key(w.Flex(), Qt::Key_Space);
  uikeys::key(w.Flex(), Qt::Key_Space);
  EXPECT_TRUE(w.Ticked(ledger));
  EXPECT_TRUE(w.Ticked(view));
  EXPECT_FALSE(w.Ticked(zero));
  EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), ledger, 1), int(FlexEdit::PicCheckTicked));
  EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), zero, 1), int(FlexEdit::PicCheckEmpty));

  // The warning shows first, then the owner-change window; the list reloads.
  gui::ModalAnswer warning([](QWidget *d) { static_cast<QDialog *>(d)->reject(); });
  w.cmd(2)->click();
  EXPECT_TRUE(warning.answered());
  ASSERT_EQ(given.size(), 2);
  EXPECT_EQ(given.at(0).at(1).toString(), QStringLiteral("keeper"));
  EXPECT_EQ(givenOwner, QStringLiteral("keeper"));
  EXPECT_EQ(gridRows(w.Flex()), QStringList{QStringLiteral("||Zero")});
  EXPECT_TRUE(w.cmd(0)->isEnabled());
  EXPECT_TRUE(w.isVisible());

  // When the user's objects can no longer be read the dialog closes.
  dropUser = true;
  w.Flex()->setCurrentCell(0, 1);
  gui::ModalAnswer again([](QWidget *d) { static_cast<QDialog *>(d)->reject(); });
  w.cmd(2)->click(); // the default cannot be ticked: nothing happens
  EXPECT_FALSE(again.answered());
  run("CREATE TABLE keeper.Scratch (id int)"_sql);
  QVariantList reload{QStringLiteral("keeper")};
  w.Stuff_Exec(fLista::OwnedObjects, db, reload);
  const int scratch = w.Flex()->item(0, 3)->text() == QStringLiteral("Scratch") ? 0 : 1;
  emit w.Flex()->cellDoubleClicked(scratch, 1);
  w.cmd(2)->click();
  EXPECT_TRUE(again.answered());
  EXPECT_TRUE(w.LoadFailed());
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.Confirm());

  fLista::SetOwnerChangeHook({});
  run("DROP VIEW dbo.LedgerView DROP TABLE dbo.Ledger DROP TABLE dbo.Scratch"_sql);
  mainMod::gSQLServer.reset();
}

TEST_F(SharedWindows, OwnerCandidatesAreRolesThenUsers) {
  mainMod::gSQLServer = s;
  for (const char *current : {"dbo", "DBO"}) {
    SCOPED_TRACE(current);
    fLista w;
    w.LoadPossibleOwnerList(db, QString::fromLatin1(current), QStringLiteral("Orders"), 510);
    w.show();
    EXPECT_EQ(w.windowTitle(), mainMod::ReplaceTokens(mainMod::GetText(257), {"1%", "2%"}, {mainMod::GetText(510), "Orders"}));
    EXPECT_EQ(w.Mode(), fLista::OwnerChoice);
    const QStringList rows = gridRows(w.Flex());
    EXPECT_FALSE(rows.contains(QStringLiteral("|public")));
    const int dbOwner = int(rows.indexOf(QStringLiteral("|db_owner"))), dbo = int(rows.indexOf(QStringLiteral("|dbo")));
    ASSERT_GE(dbOwner, 0);
    ASSERT_GT(dbo, dbOwner) << "roles come before users";
    EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), dbOwner, 1), int(FlexEdit::PicRole));
    EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), dbo, 1), int(FlexEdit::PicUser));
    EXPECT_TRUE(w.Flex()->item(dbo, 2)->font().bold());
    EXPECT_FALSE(w.Flex()->item(dbOwner, 2)->font().bold());
    // Only the exact name is made current.
    const bool exact = QString::fromLatin1(current) == QStringLiteral("dbo");
    EXPECT_EQ(w.Flex()->currentRow(), exact ? dbo : 0);
    EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), w.Flex()->currentRow(), 0), int(FlexEdit::PicRowMarker));
    w.cmd(1)->click();
    EXPECT_TRUE(w.Confirm());
    EXPECT_EQ(w.ModifiedOwner(), exact ? QStringLiteral("dbo") : w.Flex()->item(0, 2)->text());
  }
  mainMod::gSQLServer.reset();
}

} // namespace
