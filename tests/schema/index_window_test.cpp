// The index and key manager against a local server, driven by clicks and keys:
// indexes and keys with each option, the flag rules of the index properties,
// check constraints and relations with their switches, referencing relations
// of other tables, the own errors, read-only databases and the editors' keys.
// What the window says it did is read back from the server.

#include "SchemaSuite.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "CellEditor.h"
#include "FlexEdit.h"
#include "bMask.h"
#include "bObjDmo2.h"
#include "fIndex.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

namespace {

// Index property rows.
enum { PK = 0, Clustered, Unique, Constraint, NoRecompute, DriKey, IgnoreDup, FillFactor, PadIndex, SpaceUsed, FileGroup, Default };

struct IndexTag {};
class IndexWindow : public schematest::Suite<IndexTag> {
protected:
  static qint32 constraintProperty(const QString &db, const QString &name, const QString &property) {
    return scalar(db, QStringLiteral("SELECT OBJECTPROPERTY(OBJECT_ID('%1'), '%2')").arg(name, property));
  }
  static std::shared_ptr<SQLDMO::Table> table(const QString &db, const QString &name) {
    mainMod::gSQLServer->Databases().Item(db)->Tables().Refresh(true);
    return bObjDmo2::GetTable(mainMod::gSQLServer.get(), db, QStringLiteral("dbo.") + name, true);
  }
  static std::shared_ptr<SQLDMO::Index> findIndex(const QString &db, const QString &tb, const QString &name) {
    auto t = table(db, tb);
    for (const auto &i : t->Indexes())
      if (i->Name() == name)
        return i;
    return nullptr;
  }
  static std::shared_ptr<SQLDMO::Key> findKey(const QString &db, const QString &tb, const QString &name) {
    auto t = table(db, tb);
    for (const auto &k : t->Keys())
      if (k->Name() == name)
        return k;
    return nullptr;
  }

  static std::unique_ptr<fIndex> open(const QString &db, const QString &tb) {
    auto w = std::make_unique<fIndex>();
    w->DataNames(db, tb);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    return w;
  }
  static void showTab(fIndex &w, int tab) {
    QTabBar *bar = w.tStrip();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab - 1).center());
    ASSERT_EQ(w.CurrentTab(), tab);
  }
  static QStringList items(QComboBox *c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
      out << c->itemText(i);
    return out;
  }
  // New, the name typed in the prompt, Ok.
  static void newItem(fIndex &w, const QString &name) {
    gui::ModalAnswer prompt([name](QWidget *p) {
      auto *box = p->findChild<QLineEdit *>(QStringLiteral("txtStuff"));
      QTest::keyClick(box, Qt::Key_End);
      QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
      QTest::keyClicks(box, name);
      QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("cmdOk")), Qt::LeftButton);
    });
    QTest::mouseClick(w.cmd(2), Qt::LeftButton);
    ASSERT_TRUE(prompt.answered());
    ASSERT_TRUE(w.Defining());
    ASSERT_EQ(w.lblNewI()->text(), name);
  }
  // An entry of a list picked by keys: Home, then Down until it shows.
  static void pick(QComboBox *c, const QString &text) {
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < c->count() && c->currentText() != text; ++i)
      QTest::keyClick(c, Qt::Key_Down);
  }
  static QPoint centre(QTableWidget *g, int row, int col) { return g->visualRect(g->model()->index(row, col)).center(); }
  // A column chosen in Flex(0): a click on the cell, a key opens the list, the name typed, Enter.
  static void chooseColumn(fIndex &w, int row, int col, const QString &name) {
    QTableWidget *g = w.Flex(0);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, centre(g, row, col));
    QTest::keyClick(g, Qt::Key_Space);
    ASSERT_TRUE(w.cbo()->isVisible());
    pick(w.cbo(), name);
    ASSERT_EQ(w.cbo()->currentText(), name);
    QTest::keyClick(w.cbo(), Qt::Key_Return);
    ASSERT_FALSE(w.cbo()->isVisible());
    ASSERT_EQ(g->item(row, col)->text(), name);
  }
  static void clickProperty(fIndex &w, int row) {
    QTableWidget *g = w.Flex(1);
    g->scrollToItem(g->item(row, 2));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, centre(g, row, 2));
    ASSERT_EQ(g->currentRow(), row);
  }
  static void toggle(fIndex &w, int row) {
    clickProperty(w, row);
    QTest::keyClick(w.Flex(1), Qt::Key_Space);
  }
  static bool ticked(fIndex &w, int row) {
    return FlexEdit::CellPicture(w.Flex(1), row, 2) == FlexEdit::PicCheckTicked;
  }
  static bool locked(fIndex &w, int row) { return FlexEdit::IsCellLocked(w.Flex(1), row, 2); }
  // A number typed into a property cell, Enter.
  static void typeNumber(fIndex &w, int row, const QString &digits) {
    clickProperty(w, row);
    QTest::keyClick(w.Flex(1), Qt::Key_F2);
    ASSERT_TRUE(w.tFlex()->isVisible());
    QTest::keyClick(w.tFlex(), Qt::Key_End);
    QTest::keyClick(w.tFlex(), Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(w.tFlex(), Qt::Key_Delete);
    QTest::keyClicks(w.tFlex(), digits);
  }
  // Choose a table in a table list by typing its bracketed name.
  static void chooseTable(fIndex &w, int i, const QString &text) {
    w.cboTB(i)->setFocus();
    pick(w.cboTB(i), text);
    ASSERT_EQ(w.cboTB(i)->currentText(), text);
  }
  // Save with the error boxes collected.
  static QString save(fIndex &w, int button = 1) {
    gui::Boxes boxes;
    QTest::mouseClick(w.cmd(button), Qt::LeftButton);
    return boxes.all();
  }
  static QString drop(fIndex &w, QMessageBox::StandardButton answer = QMessageBox::Ok) {
    gui::Boxes boxes(answer);
    QTest::mouseClick(w.cmd(3), Qt::LeftButton);
    return boxes.all();
  }
};

TEST_F(IndexWindow, IndexesAndKeysWithEachOptionAreMadeAndDropped) {
  makeDatabase(QStringLiteral("ixopt"), QStringLiteral("CREATE TABLE dbo.t (a int NOT NULL, b int NOT NULL, c varchar(10) NULL)"));
  const QString dataRoot = mainMod::gSQLServer->Registry().SQLDataRoot();
  run(QStringLiteral("ixopt"), QStringLiteral("ALTER DATABASE ixopt ADD FILEGROUP fg2\n"
                                              "ALTER DATABASE ixopt ADD FILE (NAME = ixopt_fg2, FILENAME = '%1\\ixopt_fg2.ndf') "
                                              "TO FILEGROUP fg2").arg(dataRoot));
  struct Case {
    QString name;
    QStringList columns;
    QList<int> toggles;
    QString fill;
    bool onFg2;
    qint32 bits;      // the type bits the server reports
    int keyType;      // 0 a plain index, else the key type
  } cases[] = {
      {"IX_plain", {"b"}, {}, "", false, 0, 0},
      {"IX_all", {"a", "b"}, {Unique, Clustered, IgnoreDup, PadIndex, NoRecompute}, "70", true, 2 | 16 | 1 | 256 | 16777216, 0},
      {"PK_t", {"a"}, {PK}, "80", false, 2048, 1},
      {"UQ_t", {"c"}, {Unique, Constraint}, "", true, 4096, 2},
  };
  auto w = open(QStringLiteral("ixopt"), QStringLiteral("t")); // no owner: dbo
  EXPECT_EQ(w->TableOwner(), "dbo");
  EXPECT_EQ(w->CurrentTab(), fIndex::TabIndexes);
  EXPECT_EQ(w->cIndex()->count(), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    newItem(*w, c.name);
    EXPECT_TRUE(w->cmd(1)->isVisible());
    EXPECT_TRUE(w->cmd(4)->isVisible());
    EXPECT_FALSE(w->cmd(2)->isVisible());
    EXPECT_EQ(w->Flex(0)->rowCount(), 3); // one slot per column
    EXPECT_EQ(w->Flex(1)->item(FileGroup, 2)->text(), "PRIMARY");
    for (int i = 0; i < c.columns.size(); ++i)
      chooseColumn(*w, i, 0, c.columns[i]);
    for (int row : c.toggles) {
      toggle(*w, row);
      EXPECT_TRUE(ticked(*w, row)) << row;
    }
    if (!c.fill.isEmpty()) {
      typeNumber(*w, FillFactor, c.fill);
      QTest::keyClick(w->tFlex(), Qt::Key_Return);
      EXPECT_EQ(w->Flex(1)->item(FillFactor, 2)->text(), c.fill);
    }
    if (c.onFg2) {
      clickProperty(*w, FileGroup);
      QTest::keyClick(w->Flex(1), Qt::Key_F2);
      ASSERT_TRUE(w->cboProperty()->isVisible());
      EXPECT_EQ(items(w->cboProperty()), QStringList({"PRIMARY", "fg2"}));
      pick(w->cboProperty(), "fg2");
      QTest::keyClick(w->cboProperty(), Qt::Key_Return);
      EXPECT_EQ(w->Flex(1)->item(FileGroup, 2)->text(), "fg2");
    }
    EXPECT_EQ(save(*w), "");
    EXPECT_FALSE(w->Defining());
    EXPECT_EQ(w->cIndex()->currentText(), c.name);
    EXPECT_FALSE(w->lblNewI()->isVisible());
    auto idx = findIndex("ixopt", "t", c.name);
    ASSERT_NE(idx, nullptr);
    const qint32 known = 1 | 2 | 16 | 256 | 2048 | 4096 | 16777216;
    EXPECT_EQ(idx->Type() & known & ~(c.keyType ? 2 : 0), c.bits & ~(c.keyType ? 2 : 0));
    EXPECT_EQ(idx->FillFactor(), c.fill.isEmpty() ? 0 : c.fill.toInt());
    EXPECT_EQ(idx->FileGroup(), c.onFg2 ? "fg2" : "PRIMARY");
    EXPECT_EQ(idx->ListIndexedColumns().Count(), c.columns.size());
    auto key = findKey("ixopt", "t", c.name);
    EXPECT_EQ(key ? key->Type() : 0, c.keyType);
    // Shown as read: every row locked, the columns listed.
    for (int r = 0; r <= Default; ++r)
      EXPECT_TRUE(locked(*w, r)) << r;
    EXPECT_TRUE(ticked(*w, Default));
    for (int i = 0; i < c.columns.size(); ++i)
      EXPECT_EQ(w->Flex(0)->item(i, 0)->text(), c.columns[i]);
    for (int row : c.toggles)
      EXPECT_TRUE(ticked(*w, row)) << row;
  }
  EXPECT_EQ(items(w->cIndex()), QStringList({"IX_plain", "IX_all", "PK_t", "UQ_t"}));

  // Cancel keeps the item; Ok drops each, the keys through their constraint.
  w->cIndex()->setFocus();
  EXPECT_TRUE(drop(*w, QMessageBox::Cancel).contains("UQ_t"));
  EXPECT_NE(findIndex("ixopt", "t", "UQ_t"), nullptr);
  EXPECT_EQ(w->cIndex()->count(), 4);
  for (const Case &c : cases) {
    // the first entry is selected after each drop
    const QString shown = w->cIndex()->currentText();
    const QString asked = drop(*w);
    EXPECT_TRUE(asked.contains(mainMod::GetText(283) + " " + shown)) << asked.toStdString();
    EXPECT_EQ(findIndex("ixopt", "t", shown), nullptr) << shown.toStdString();
    Q_UNUSED(c);
  }
  EXPECT_EQ(w->cIndex()->count(), 0);
  EXPECT_EQ(w->Flex(1)->rowCount(), 0);
}

TEST_F(IndexWindow, FlagRulesFillFactorAndRefusedDefinitionsRunNothing) {
  makeDatabase(QStringLiteral("ixrule"), QStringLiteral("CREATE TABLE dbo.t (a int NOT NULL, b int NULL)"));
  auto w = open(QStringLiteral("ixrule"), QStringLiteral("dbo.t"));
  // The prompt cancelled leaves everything as it was.
  {
    gui::ModalAnswer cancel([](QWidget *p) {
      QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("cmdCancel")), Qt::LeftButton);
    });
    QTest::mouseClick(w->cmd(2), Qt::LeftButton);
    ASSERT_TRUE(cancel.answered());
  }
  EXPECT_FALSE(w->Defining());
  EXPECT_FALSE(w->cmd(1)->isVisible());
  EXPECT_TRUE(w->cmd(2)->isVisible());
  newItem(*w, "IX_r");
  // A new index: unique off locks constraint, ignore dup key and no recompute.
  for (int r : {Constraint, IgnoreDup, NoRecompute, DriKey, SpaceUsed, Default})
    EXPECT_TRUE(locked(*w, r)) << r;
  for (int r : {PK, Clustered, Unique, PadIndex, FillFactor, FileGroup})
    EXPECT_FALSE(locked(*w, r)) << r;
  toggle(*w, Unique);
  toggle(*w, IgnoreDup);
  toggle(*w, NoRecompute);
  EXPECT_TRUE(ticked(*w, IgnoreDup));
  // Primary key clears and locks unique, constraint, no recompute, ignore dup key.
  toggle(*w, PK);
  for (int r : {Unique, Constraint, NoRecompute, IgnoreDup}) {
    EXPECT_TRUE(locked(*w, r)) << r;
    EXPECT_FALSE(ticked(*w, r)) << r;
  }
  // A locked row does not toggle.
  toggle(*w, Unique);
  EXPECT_FALSE(ticked(*w, Unique));
  // Off again: unique is free, and being off it locks the other three.
  toggle(*w, PK);
  EXPECT_FALSE(locked(*w, Unique));
  for (int r : {Constraint, IgnoreDup, NoRecompute})
    EXPECT_TRUE(locked(*w, r)) << r;
  toggle(*w, Unique);
  toggle(*w, Constraint);
  EXPECT_TRUE(locked(*w, PK));
  EXPECT_FALSE(locked(*w, Unique));

  // Fill factor: 150 becomes 100 while typed; Esc gives the old text back.
  typeNumber(*w, FillFactor, "150");
  EXPECT_EQ(w->tFlex()->text(), "100");
  QTest::keyClick(w->tFlex(), Qt::Key_Escape);
  EXPECT_FALSE(w->tFlex()->isVisible());
  EXPECT_EQ(w->Flex(1)->item(FillFactor, 2)->text(), "0");
  typeNumber(*w, FillFactor, "150");
  QTest::keyClick(w->tFlex(), Qt::Key_Return);
  EXPECT_EQ(w->Flex(1)->item(FillFactor, 2)->text(), "100");
  // Esc in the column list keeps the cell empty.
  QTest::mouseClick(w->Flex(0)->viewport(), Qt::LeftButton, {}, centre(w->Flex(0), 0, 0));
  QTest::keyClick(w->Flex(0), Qt::Key_A);
  ASSERT_TRUE(w->cbo()->isVisible());
  EXPECT_EQ(items(w->cbo()), QStringList({"", "a", "b"}));
  pick(w->cbo(), "b");
  QTest::keyClick(w->cbo(), Qt::Key_Escape);
  EXPECT_EQ(w->Flex(0)->item(0, 0)->text(), "");

  // No column: "Columns not defined", nothing run, the definition open.
  const int before = table("ixrule", "t")->Indexes().Count();
  const QString refused = save(*w);
  EXPECT_EQ(refused, mainMod::GetText(1986) + ": -2147219503\n" + mainMod::GetText(300));
  EXPECT_TRUE(w->Defining());
  // Modify SQL cancelled runs nothing and keeps the definition.
  chooseColumn(*w, 1, 0, "b");
  // a chosen column is not offered in another row
  QTest::mouseClick(w->Flex(0)->viewport(), Qt::LeftButton, {}, centre(w->Flex(0), 0, 0));
  QTest::keyClick(w->Flex(0), Qt::Key_Space);
  EXPECT_EQ(items(w->cbo()), QStringList({"", "a"}));
  QTest::keyClick(w->cbo(), Qt::Key_Escape);
  QString shown;
  {
    gui::ModalAnswer cancel([&shown](QWidget *m) {
      auto *r = qobject_cast<fResult *>(m);
      if (!r) {
        static_cast<QDialog *>(m)->reject();
        return;
      }
      shown = r->Text();
      QTest::mouseClick(r->cmd(0), Qt::LeftButton); // its Close

    });
    QTest::mouseClick(w->cmd(4), Qt::LeftButton);
    ASSERT_TRUE(cancel.answered());
  }
  EXPECT_TRUE(shown.contains("ALTER TABLE [dbo].[t] WITH NOCHECK ADD")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("UNIQUE NONCLUSTERED")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("FILLFACTOR = 100")) << shown.toStdString();
  EXPECT_TRUE(w->Defining());
  EXPECT_EQ(table("ixrule", "t")->Indexes().Count(), before);
  // Confirmed, the edited text runs as it stands: a plain index instead.
  {
    gui::ModalAnswer confirm([](QWidget *m) {
      auto *r = qobject_cast<fResult *>(m);
      if (!r) {
        static_cast<QDialog *>(m)->reject();
        return;
      }
      r->tRes()->setFocus();
      QTest::keyClick(r->tRes(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(r->tRes(), "CREATE INDEX [IX_r] ON [dbo].[t] ([b])");
      QTest::mouseClick(r->cmd(2), Qt::LeftButton);
    });
    gui::Boxes none;
    QTest::mouseClick(w->cmd(4), Qt::LeftButton);
    ASSERT_TRUE(confirm.answered());
    EXPECT_EQ(none.all(), "");
  }
  EXPECT_FALSE(w->Defining());
  EXPECT_EQ(w->cIndex()->currentText(), "IX_r");
  auto idx = findIndex("ixrule", "t", "IX_r");
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(idx->Type() & (2 | 4096), 0);

  // A server error keeps the definition open: the same name again.
  newItem(*w, "IX_r");
  chooseColumn(*w, 0, 0, "a");
  const QString failed = save(*w);
  EXPECT_TRUE(failed.startsWith(mainMod::GetText(1986) + ": ")) << failed.toStdString();
  EXPECT_TRUE(w->Defining());
  // Drop during a definition ends it and reloads the tab.
  QTest::mouseClick(w->cmd(3), Qt::LeftButton);
  EXPECT_FALSE(w->Defining());
  EXPECT_EQ(items(w->cIndex()), QStringList({"IX_r"}));

  // Close while a cell is being edited: nothing is run, the window goes.
  newItem(*w, "IX_late");
  chooseColumn(*w, 0, 0, "a");
  // Enter on the grid does nothing; Esc in its text box only ends the edit.
  QTest::keyClick(w->Flex(1), Qt::Key_Return);
  EXPECT_TRUE(w->isVisible());
  typeNumber(*w, FillFactor, "7");
  QTest::keyClick(w->tFlex(), Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->Defining());
  typeNumber(*w, FillFactor, "5");
  ASSERT_TRUE(w->tFlex()->isVisible());
  QTest::mouseClick(w->cmd(0), Qt::LeftButton);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(findIndex("ixrule", "t", "IX_late"), nullptr);
  // Esc on the idle window closes it.
  auto again = open(QStringLiteral("ixrule"), QStringLiteral("dbo.t"));
  QTest::keyClick(again->cIndex(), Qt::Key_Escape);
  EXPECT_FALSE(again->isVisible());
}

TEST_F(IndexWindow, ChecksAreMadeSwitchedOnTheServerAndDropped) {
  makeDatabase(QStringLiteral("ixchk"), QStringLiteral("CREATE TABLE dbo.t (a int NULL, b int NULL)"));
  auto w = open(QStringLiteral("ixchk"), QStringLiteral("dbo.t"));
  showTab(*w, fIndex::TabChecks);
  EXPECT_EQ(w->cIndex()->count(), 0);
  EXPECT_TRUE(locked(*w, 0));
  EXPECT_TRUE(locked(*w, 1));
  EXPECT_TRUE(w->tCheck()->isReadOnly());

  // Empty expression: refused with its own error.
  newItem(*w, "CH_empty");
  EXPECT_EQ(save(*w), mainMod::GetText(1986) + ": -2147219501\n" + mainMod::GetText(312));
  EXPECT_TRUE(w->Defining());
  QTest::mouseClick(w->cmd(3), Qt::LeftButton);

  struct Case {
    QString name, expression;
    bool replication;
  } cases[] = {{"CH_pos", "a > 0", true}, {"CH_norepl", "b < 10", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    newItem(*w, c.name);
    EXPECT_EQ(w->focusWidget(), w->tCheck());
    QTest::keyClicks(w->tCheck(), c.expression);
    if (!c.replication)
      toggle(*w, 1);
    EXPECT_EQ(save(*w), "");
    EXPECT_EQ(w->cIndex()->currentText(), c.name);
    EXPECT_EQ(constraintProperty("ixchk", c.name, "CnstIsNotRepl"), c.replication ? 0 : 1);
    EXPECT_EQ(constraintProperty("ixchk", c.name, "CnstIsDisabled"), 0);
    EXPECT_TRUE(w->tCheck()->toPlainText().contains(c.expression.left(1)));
    EXPECT_EQ(ticked(*w, 1), c.replication);
  }
  EXPECT_THROW(run("ixchk", "INSERT dbo.t (a, b) VALUES (-1, 0)"), SQLDMO::Error);

  // The switches act at once.
  w->cIndex()->setFocus();
  QTest::keyClick(w->cIndex(), Qt::Key_Home);
  ASSERT_EQ(w->cIndex()->currentText(), "CH_pos");
  toggle(*w, 0);
  EXPECT_FALSE(ticked(*w, 0));
  EXPECT_EQ(constraintProperty("ixchk", "CH_pos", "CnstIsDisabled"), 1);
  run("ixchk", "INSERT dbo.t (a, b) VALUES (-1, 0)");
  toggle(*w, 0);
  EXPECT_TRUE(ticked(*w, 0));
  EXPECT_EQ(constraintProperty("ixchk", "CH_pos", "CnstIsDisabled"), 0);
  // The replication switch makes the check again with the clause.
  toggle(*w, 1);
  EXPECT_FALSE(ticked(*w, 1));
  EXPECT_EQ(constraintProperty("ixchk", "CH_pos", "CnstIsNotRepl"), 1);
  EXPECT_EQ(constraintProperty("ixchk", "CH_pos", "CnstIsDisabled"), 0);
  EXPECT_THROW(run("ixchk", "INSERT dbo.t (a, b) VALUES (-2, 0)"), SQLDMO::Error);

  // A disabled check defined by the switch is disabled after it is made.
  newItem(*w, "CH_off");
  QTest::keyClicks(w->tCheck(), "b <> 5");
  toggle(*w, 0);
  EXPECT_EQ(save(*w), "");
  EXPECT_EQ(constraintProperty("ixchk", "CH_off", "CnstIsDisabled"), 1);

  EXPECT_EQ(items(w->cIndex()), QStringList({"CH_pos", "CH_norepl", "CH_off"}));
  for (int guard = 0; guard < 3 && w->cIndex()->count() > 0; ++guard) {
    const QString name = w->cIndex()->currentText();
    drop(*w);
    EXPECT_EQ(scalar("ixchk", QStringLiteral("SELECT count(*) FROM sysobjects WHERE name = '%1'").arg(name)), 0);
  }
  EXPECT_TRUE(locked(*w, 0));
}

TEST_F(IndexWindow, RelationsOwnAndReferencingAreMadeSwitchedAndDropped) {
  makeDatabase(QStringLiteral("ixrel"),
               QStringLiteral("CREATE TABLE dbo.parent (id int NOT NULL PRIMARY KEY, code int NOT NULL, CONSTRAINT UQ_pc UNIQUE (id, code))\n"
                              "CREATE TABLE dbo.child (cid int NOT NULL, pid int NULL)\n"
                              "CREATE TABLE dbo.child2 (x int NOT NULL, pid int NULL, pcode int NULL, "
                              "CONSTRAINT FK_two FOREIGN KEY (pid, pcode) REFERENCES dbo.parent (id, code))\n"
                              "CREATE TABLE dbo.other1 (o int NOT NULL PRIMARY KEY)\n"
                              "CREATE TABLE dbo.other2 (o int NULL)\n"
                              "INSERT dbo.parent VALUES (1, 1)\nINSERT dbo.child VALUES (1, 99)"));
  auto w = open(QStringLiteral("ixrel"), QStringLiteral("dbo.child"));
  showTab(*w, fIndex::TabRelations);
  EXPECT_EQ(w->cIndex()->count(), 0);
  EXPECT_FALSE(w->cboTB(0)->isEnabled());

  // Neither table is this one: refused with its text, nothing run.
  newItem(*w, "FK_none");
  EXPECT_EQ(w->focusWidget(), w->cboTB(0));
  EXPECT_EQ(w->cboTB(1)->currentText(), "[dbo].[child]");
  EXPECT_EQ(w->Flex(0)->horizontalHeaderItem(1)->text(), "[dbo].[child]");
  chooseTable(*w, 0, "[dbo].[other1]");
  chooseTable(*w, 1, "[dbo].[other2]");
  chooseColumn(*w, 0, 0, "o");
  chooseColumn(*w, 0, 1, "o");
  EXPECT_EQ(save(*w), mainMod::GetText(1986) + ": -2147219500\n" + mainMod::GetText(308));
  // An empty table list: "Tables not defined".
  chooseTable(*w, 0, "");
  EXPECT_EQ(save(*w), mainMod::GetText(1986) + ": -2147219502\n" + mainMod::GetText(311));
  QTest::mouseClick(w->cmd(3), Qt::LeftButton);
  EXPECT_EQ(scalar("ixrel", "SELECT count(*) FROM sysobjects WHERE name = 'FK_none'"), 0);

  // Existing data not checked: made (the orphan row stays) and disabled.
  newItem(*w, "FK_child");
  chooseTable(*w, 0, "[dbo].[parent]");
  chooseColumn(*w, 0, 0, "id");
  chooseColumn(*w, 0, 1, "pid");
  toggle(*w, 0);
  EXPECT_EQ(w->Flex(1)->item(0, 1)->text(), mainMod::GetText(295));
  EXPECT_EQ(save(*w).toStdString(), "");
  EXPECT_EQ(w->cIndex()->currentText(), "FK_child");
  EXPECT_EQ(constraintProperty("ixrel", "FK_child", "CnstIsDisabled"), 1);
  EXPECT_EQ(w->Flex(1)->item(0, 1)->text(), mainMod::GetText(299));
  EXPECT_FALSE(ticked(*w, 0));
  EXPECT_EQ(w->Flex(0)->item(0, 0)->text(), "id");
  EXPECT_EQ(w->Flex(0)->item(0, 1)->text(), "pid");
  EXPECT_EQ(w->cboTB(0)->currentText(), "[dbo].[parent]");
  run("ixrel", "INSERT dbo.child VALUES (2, 77)"); // not enforced
  // Switched on at once.
  toggle(*w, 0);
  EXPECT_TRUE(ticked(*w, 0));
  EXPECT_EQ(constraintProperty("ixrel", "FK_child", "CnstIsDisabled"), 0);
  EXPECT_THROW(run("ixrel", "INSERT dbo.child VALUES (3, 55)"), SQLDMO::Error);
  // Checked existing data refuses the orphans: the server's error, the definition open.
  newItem(*w, "FK_checked");
  chooseTable(*w, 0, "[dbo].[parent]");
  chooseColumn(*w, 0, 0, "id");
  chooseColumn(*w, 0, 1, "pid");
  const QString refused = save(*w);
  EXPECT_TRUE(refused.startsWith(mainMod::GetText(1986) + ": ")) << refused.toStdString();
  EXPECT_TRUE(w->Defining());
  // Modify SQL shows the relation and its disabling as one batch, which runs confirmed.
  toggle(*w, 0);
  QString shown;
  {
    gui::ModalAnswer confirm([&shown](QWidget *m) {
      auto *r = qobject_cast<fResult *>(m);
      if (!r) {
        static_cast<QDialog *>(m)->reject();
        return;
      }
      shown = r->Text();
      QTest::mouseClick(r->cmd(2), Qt::LeftButton);
    });
    gui::Boxes none;
    QTest::mouseClick(w->cmd(4), Qt::LeftButton);
    EXPECT_TRUE(confirm.answered());
    EXPECT_EQ(none.all(), "");
  }
  EXPECT_TRUE(shown.contains("ALTER TABLE [dbo].[child] WITH NOCHECK")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("References [dbo].[parent] ( [id] )")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("NOCHECK CONSTRAINT [FK_checked]")) << shown.toStdString();
  EXPECT_EQ(w->cIndex()->currentText(), "FK_checked");
  EXPECT_EQ(constraintProperty("ixrel", "FK_checked", "CnstIsDisabled"), 1);
  // The replication switch of an existing relation makes it again with the clause, disabled as it was.
  toggle(*w, 1);
  EXPECT_FALSE(ticked(*w, 1));
  EXPECT_EQ(constraintProperty("ixrel", "FK_checked", "CnstIsNotRepl"), 1);
  EXPECT_EQ(constraintProperty("ixrel", "FK_checked", "CnstIsDisabled"), 1);
  drop(*w);
  EXPECT_EQ(scalar("ixrel", "SELECT count(*) FROM sysobjects WHERE name = 'FK_checked'"), 0);
  EXPECT_EQ(items(w->cIndex()), QStringList({"FK_child"}));

  // On the parent: own keys none, the referencing ones listed once each.
  w.reset();
  auto p = open(QStringLiteral("ixrel"), QStringLiteral("dbo.parent"));
  showTab(*p, fIndex::TabRelations);
  EXPECT_EQ(items(p->cIndex()), QStringList({"FK_child", "FK_two"}));
  EXPECT_EQ(p->cIndex()->currentText(), "FK_child");
  EXPECT_EQ(p->cboTB(1)->currentText(), "[dbo].[child]");
  EXPECT_EQ(p->cboTB(0)->currentText(), "[dbo].[parent]");
  p->cIndex()->setFocus();
  QTest::keyClick(p->cIndex(), Qt::Key_End);
  ASSERT_EQ(p->cIndex()->currentText(), "FK_two");
  EXPECT_EQ(p->cboTB(1)->currentText(), "[dbo].[child2]");
  EXPECT_EQ(p->Flex(0)->rowCount(), 2);
  EXPECT_EQ(p->Flex(0)->item(1, 1)->text(), "pcode");
  EXPECT_EQ(p->Flex(0)->item(1, 0)->text(), "code");
  // Its switch acts on the other table's key.
  toggle(*p, 0);
  EXPECT_EQ(constraintProperty("ixrel", "FK_two", "CnstIsDisabled"), 1);
  // Dropped from the other table.
  const QString asked = drop(*p);
  EXPECT_TRUE(asked.contains(mainMod::GetText(282) + " FK_two")) << asked.toStdString();
  EXPECT_EQ(scalar("ixrel", "SELECT count(*) FROM sysobjects WHERE name = 'FK_two'"), 0);
  EXPECT_EQ(items(p->cIndex()), QStringList({"FK_child"}));
  EXPECT_EQ(p->cIndex()->currentText(), "FK_child");

  // A relation of another table made from here is listed as referencing.
  newItem(*p, "FK_other");
  chooseTable(*p, 0, "[dbo].[parent]");
  chooseTable(*p, 1, "[dbo].[child2]");
  chooseColumn(*p, 0, 0, "id");
  chooseColumn(*p, 0, 1, "pid");
  EXPECT_EQ(save(*p), "");
  EXPECT_EQ(p->cIndex()->currentText(), "FK_other");
  EXPECT_NE(findKey("ixrel", "child2", "FK_other"), nullptr);
  EXPECT_EQ(items(p->cIndex()), QStringList({"FK_child", "FK_other"}));

  // A referencing relation dropped elsewhere meanwhile: said so, the grids kept.
  run("ixrel", "ALTER TABLE dbo.child DROP CONSTRAINT FK_child");
  {
    gui::Boxes boxes;
    QTest::keyClick(p->cIndex(), Qt::Key_Home);
    EXPECT_EQ(boxes.all(), mainMod::GetText(1986) + "\n" +
                               mainMod::ReplaceTokens(mainMod::GetText(999), {"1%", "2%"}, {"ixrel", ""}));
  }
  EXPECT_EQ(p->Flex(0)->horizontalHeaderItem(1)->text(), "[dbo].[child2]");

  // A switch the server cannot set keeps its value: the key's table is gone.
  QTest::keyClick(p->cIndex(), Qt::Key_End);
  ASSERT_EQ(p->cIndex()->currentText(), "FK_other");
  ASSERT_TRUE(ticked(*p, 0));
  run("ixrel", "DROP TABLE dbo.child2");
  {
    gui::Boxes boxes;
    toggle(*p, 0);
    EXPECT_TRUE(boxes.all().startsWith(mainMod::GetText(1986) + ": ")) << boxes.all().toStdString();
  }
  EXPECT_TRUE(ticked(*p, 0));
}

TEST_F(IndexWindow, AReadOnlyDatabaseIsBrowsedOnly) {
  makeDatabase(QStringLiteral("ixro"), QStringLiteral("CREATE TABLE dbo.t (a int NOT NULL CONSTRAINT PK_ro PRIMARY KEY, "
                                                      "b int NULL CONSTRAINT CH_ro CHECK (b > 0))"));
  mainMod::gSQLServer->ExecuteImmediate("EXEC sp_dboption 'ixro', 'read only', 'true'"_sql);
  auto w = open(QStringLiteral("ixro"), QStringLiteral("dbo.t"));
  EXPECT_TRUE(w->ReadOnly());
  for (int tab : {fIndex::TabIndexes, fIndex::TabChecks, fIndex::TabRelations}) {
    showTab(*w, tab);
    EXPECT_FALSE(w->cmd(2)->isEnabled());
    EXPECT_FALSE(w->cmd(3)->isEnabled());
    EXPECT_FALSE(w->cmd(4)->isVisible());
  }
  showTab(*w, fIndex::TabChecks);
  EXPECT_EQ(w->cIndex()->currentText(), "CH_ro");
  toggle(*w, 0);
  EXPECT_TRUE(ticked(*w, 0));
  EXPECT_EQ(constraintProperty("ixro", "CH_ro", "CnstIsDisabled"), 0);
  // Ctrl+Tab steps to the next tab.
  QTest::keyClick(w.get(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(w->CurrentTab(), fIndex::TabRelations);
  QTest::keyClick(w.get(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(w->CurrentTab(), fIndex::TabIndexes);
  EXPECT_EQ(w->cIndex()->currentText(), "PK_ro");
  mainMod::gSQLServer->ExecuteImmediate("EXEC sp_dboption 'ixro', 'read only', 'false'"_sql);
}

// Pictures of the three tabs on a table of the demonstration database, when
// SEPTIMA_INDEX_SHOTS names a folder.
TEST_F(IndexWindow, PicturesOfTheThreeTabs) {
  const QString dir = qEnvironmentVariable("SEPTIMA_INDEX_SHOTS");
  if (dir.isEmpty())
    GTEST_SKIP() << "SEPTIMA_INDEX_SHOTS not set";
  const QString db = demoDatabase(*mainMod::gSQLServer);
  ASSERT_FALSE(db.isEmpty());
  // The table with most relations.
  QString best;
  int most = -1;
  for (const auto &t : mainMod::gSQLServer->Databases().Item(db)->Tables()) {
    if (t->SystemObject())
      continue;
    const int n = t->Keys().Count() + t->Checks().Count();
    if (n > most) {
      most = n;
      best = t->Owner() + "." + t->Name();
    }
  }
  fIndex w;
  w.DataNames(db, best);
  w.setWindowTitle(w.windowTitle() + mainMod::GetText(247) + "  '" + best + "' - Database '" + db + "'");
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QDir().mkpath(dir);
  const char *names[] = {"checks", "relations", "indexes"};
  for (int tab : {fIndex::TabChecks, fIndex::TabRelations, fIndex::TabIndexes}) {
    showTab(w, tab);
    gui::spin(50);
    w.grab().save(dir + "/index-" + names[tab - 1] + ".png");
  }
  newItem(w, "IX_new");
  gui::spin(50);
  w.grab().save(dir + "/index-new.png");
  QTest::mouseClick(w.cmd(3), Qt::LeftButton);
  showTab(w, fIndex::TabRelations);
  newItem(w, "FK_new");
  gui::spin(50);
  w.grab().save(dir + "/index-relations-new.png");
  QTest::mouseClick(w.cmd(3), Qt::LeftButton);
}

} // namespace
