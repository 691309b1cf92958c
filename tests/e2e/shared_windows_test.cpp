// The text window's object editors and the object browser against
// septima-server: procedures saved through Alter and new, views created or
// refused, the trigger list, and the browser's tree and statement templates.

#include "GuiWait.h"
#include "ObjBr.h"
#include "ServerFixture.h"
#include "fResult.h"
#include "ui_keys.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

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
  gui::ModalAnswer noErrors;
  w->cmd(2)->click();
  EXPECT_FALSE(noErrors.answered()) << noErrors.text().toStdString();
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
  EXPECT_FALSE(noErrors.answered()) << noErrors.text().toStdString();
  {
    auto t = s->Databases().Item(db)->Tables().Item(QStringLiteral("Orders"), QStringLiteral("dbo"));
    t->Triggers().Refresh(true);
    EXPECT_TRUE(t->Triggers().Item(QStringLiteral("Orders Audit"))->Text().endsWith(QStringLiteral("PRINT 'again'\n")));
  }

  w->cmd(3)->click();
  EXPECT_FALSE(noErrors.answered()) << noErrors.text().toStdString();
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
  run("CREATE PROCEDURE dbo.[Odd ]] Proc] @In int, @Out varchar(20) OUTPUT AS SET @Out = 'x' RETURN @In"_sql);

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

} // namespace
