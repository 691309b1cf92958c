// The index and key manager's work on the server: the statements of a new
// item, Save, Modify SQL, Drop and the switches of existing checks and
// relations.

#include "fIndex.h"

#include "CellEditor.h"
#include "SqlQuote.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

using mainMod::GetText;
using mainMod::gSQLServer;

namespace {

// Index property rows, as fIndex.cpp numbers them.
enum fIndexRunRow {
  // These values index indexRows_ directly, so a change in the order of the rows there has to be
  // repeated here, or a statement would take its options from the wrong rows. The gaps at 5 and 9
  // are rows the code below does not read.
  fIndexRunPrimaryKey = 0, fIndexRunClustered = 1, fIndexRunUnique = 2, fIndexRunConstraint = 3, fIndexRunNoRecompute = 4, fIndexRunIgnoreDup = 6,
  fIndexRunFillFactor = 7, fIndexRunPadIndex = 8, fIndexRunFileGroup = 10
};

// Empty slots are skipped, so gaps between chosen columns do no harm: slots A, empty, B with
// `after` " " and separator ", " give the quoted names as "A , B ". With no column chosen the
// result is empty, which the callers test to report the missing columns.
tds::Sql fIndexColumnList(const QList<fIndex::cColIDX> &columnSlots, const tds::Sql &after, const tds::Sql &separator) {
  QList<tds::Sql> names;
  for (const fIndex::cColIDX &s : columnSlots)
    if (!s.colName.trimmed().isEmpty())
      names << tds::quoteName(s.colName.trimmed()) + after;
  return names.isEmpty() ? tds::Sql() : tds::Sql::join(names, separator);
}

} // namespace

// The normal cursor is put back before the modal box opens. The text is one line with the caption
// and the number, then the description; dropItem turns the beep off.
void fIndex::showFailure(qint32 number, const QString &description, bool beep) {
  mainMod::NormalCursor();
  if (beep)
    mainMod::Beep();
  mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description);
}

// Builds one of two statements from the property rows: ALTER TABLE ADD CONSTRAINT for a primary
// key or unique constraint, CREATE INDEX for a plain index. Nothing is sent here; on false, `sql`
// is untouched and number and description are set for showFailure.
bool fIndex::buildIndexStatement(tds::Sql &sql, qint32 &number, QString &description) const {
  auto on = [this](int r) { return indexRows_[size_t(r)].row.Value.toBool(); };
  const tds::Sql cols = fIndexColumnList(slots_, " "_sql, ", "_sql);
  if (cols.isEmpty()) {
    number = ErrColumns;
    description = GetText(300);
    return false;
  }
  // Either row makes this a table constraint. The options for padding, ignoring duplicates and
  // statistics are then left out even if their rows are on; only the fill factor applies to both
  // forms.
  const bool constraint = on(fIndexRunPrimaryKey) || on(fIndexRunConstraint);
  const qint64 fill = indexRows_[fIndexRunFillFactor].row.Value.toLongLong();
  QList<tds::Sql> options;
  if (!constraint && on(fIndexRunPadIndex))
    options << "PAD_INDEX "_sql;
  // Zero means no fill factor was given. The clause must then be left out, because the server
  // accepts only 1 to 100 and applies its own default without it.
  if (fill != 0)
    options << " FILLFACTOR = "_sql + tds::Sql::number(fill);
  if (!constraint && on(fIndexRunIgnoreDup))
    options << "IGNORE_DUP_KEY "_sql;
  if (!constraint && on(fIndexRunNoRecompute))
    options << "STATISTICS_NORECOMPUTE "_sql;
  const tds::Sql table = tds::quoteOwnerName(owner_, table_);
  // The primary key row wins if the constraint row is on too. NONCLUSTERED is spelled out because
  // a primary key without either word may be made clustered by default.
  if (constraint) {
    sql = "ALTER TABLE "_sql + table + " WITH NOCHECK ADD\r\n\tCONSTRAINT "_sql + tds::quoteName(newName_) + "\r\n\t"_sql +
          (on(fIndexRunPrimaryKey) ? "PRIMARY KEY "_sql : "UNIQUE "_sql) +
          (on(fIndexRunClustered) ? "CLUSTERED "_sql : "NONCLUSTERED "_sql) + "\r\n\t\t( "_sql + cols + " ) "_sql;
  } else {
    // Here the word for a nonclustered index can be left out, as that is what CREATE INDEX makes
    // by default.
    sql = "CREATE "_sql + (on(fIndexRunUnique) ? "UNIQUE "_sql : tds::Sql()) + (on(fIndexRunClustered) ? "CLUSTERED "_sql : tds::Sql()) +
          "INDEX "_sql + tds::quoteName(newName_) + " ON "_sql + table + " \r\n( "_sql + cols + " ) "_sql;
  }
  // The options share one WITH clause, so they are collected first and joined by commas: padding
  // on and a fill factor of 80 give "WITH PAD_INDEX ,  FILLFACTOR = 80". An empty list must not
  // leave a bare WITH behind.
  if (!options.isEmpty())
    sql += "\r\n WITH "_sql + tds::Sql::join(options, ", "_sql);
  // The filegroup clause has to come after WITH, in the order the T-SQL syntax asks for.
  sql += "\r\n ON "_sql + tds::quoteName(indexRows_[fIndexRunFileGroup].row.Value.toString().trimmed());
  return true;
}

// Builds only the ADD. The second switch decides on the replication clause, which is written when
// that switch is off; the first switch, enabled or not, is handled by buildStatement.
bool fIndex::buildCheckStatement(tds::Sql &sql, qint32 &number, QString &description) const {
  const QString expression = tCheck_->toPlainText().trimmed();
  if (expression.isEmpty()) {
    number = ErrCheckText;
    description = GetText(312);
    return false;
  }
  // The expression is the user's own T-SQL.
  sql = "ALTER TABLE "_sql + tds::quoteOwnerName(owner_, table_) + " WITH NOCHECK ADD\r\n\tCONSTRAINT "_sql +
        tds::quoteName(newName_) + " CHECK "_sql +
        (switchRows_[1].Value.toBool() ? tds::Sql() : "NOT FOR REPLICATION "_sql) + "( "_sql +
        tds::Sql::fromUserBatch(expression) + " )"_sql;
  return true;
}

// Gives the relation as two statements so that saveRelation can run them one by one and
// buildStatement can join them into one text. `first` adds the key; `second` disables it and stays
// empty when the key is to be enabled.
bool fIndex::buildRelationStatements(tds::Sql &first, tds::Sql &second, qint32 &number, QString &description) const {
  const TableEntry &ref = relTable_[0];
  const TableEntry &fk = relTable_[1];
  if (ref.owner.isEmpty() || ref.name.isEmpty() || fk.owner.isEmpty() || fk.name.isEmpty()) {
    number = ErrTables;
    description = GetText(311);
    return false;
  }
  // At least one side must be the table this window manages; both may be, for a table that
  // references itself. Without this the new key would not belong in the window's list.
  const QString self = TableEntry{owner_, table_}.text();
  if (ref.text() != self && fk.text() != self) {
    number = ErrNotReferenced;
    description = GetText(308);
    return false;
  }
  const tds::Sql refCols = fIndexColumnList(relSlots_[0], tds::Sql(), " , "_sql);
  const tds::Sql fkCols = fIndexColumnList(relSlots_[1], tds::Sql(), " , "_sql);
  if (refCols.isEmpty() || fkCols.isEmpty()) {
    number = ErrColumns;
    description = GetText(300);
    return false;
  }
  const tds::Sql fkTable = tds::quoteOwnerName(fk.owner, fk.name);
  // Existing rows the user chose not to check are not checked by the ADD either.
  const bool checkExisting = switchRows_[0].Value.toBool();
  // The statement alters the foreign-key table, which need not be the window's own table. With the
  // first switch off, WITH NOCHECK goes in here and `second` turns the constraint off for later
  // changes as well.
  first = "ALTER TABLE "_sql + fkTable + (checkExisting ? tds::Sql() : " WITH NOCHECK"_sql) + "\r\n\tADD CONSTRAINT "_sql + tds::quoteName(newName_) +
          "\r\n\t\tForeign Key\r\n\t\t\t( "_sql + fkCols + " )\r\n\t\t\tReferences "_sql +
          tds::quoteOwnerName(ref.owner, ref.name) + " ( "_sql + refCols + " )"_sql;
  if (!switchRows_[1].Value.toBool())
    first += "\r\n\t\t\tNOT FOR REPLICATION"_sql;
  second = switchRows_[0].Value.toBool()
               ? tds::Sql()
               : "ALTER TABLE "_sql + fkTable + " NOCHECK CONSTRAINT "_sql + tds::quoteName(newName_);
  return true;
}

// Gives the whole definition of the current tab as one batch. Modify SQL uses it for all tabs,
// Save only for checks and indexes, since saveRelation sends its two statements separately.
bool fIndex::buildStatement(tds::Sql &sql, qint32 &number, QString &description) const {
  switch (CurrentTab()) {
  case TabIndexes:
    return buildIndexStatement(sql, number, description);
  case TabChecks:
    if (!buildCheckStatement(sql, number, description))
      return false;
    // A check defined switched off is disabled right after it is made.
    if (!switchRows_[0].Value.toBool())
      sql += "\r\n\r\nALTER TABLE "_sql + tds::quoteOwnerName(owner_, table_) + " NOCHECK CONSTRAINT "_sql +
             tds::quoteName(newName_);
    return true;
  default: {
    tds::Sql second;
    if (!buildRelationStatements(sql, second, number, description))
      return false;
    if (!second.isEmpty())
      sql += "\r\n\r\n"_sql + second;
    return true;
  }
  }
}

// Runs one batch, then reloads the table's data, and reports a failure only after the wait
// cursor's block has ended. True means the server reported no error, not that an item named
// newName_ now exists; afterCreate looks for that.
bool fIndex::runStatement(const tds::Sql &sql) {
  qint32 number = 0;
  QString description;
  {
    mainMod::WaitCursor wait;
    try {
      auto d = database();
      // A missing database is turned into the same exception as a server error, so both reach the
      // one message below.
      if (!d)
        throw SQLDMO::Error(SQLDMO::kErrNotConnected, GetText(1986));
      d->ExecuteImmediate(sql, 0, int(sql.size()));
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      description = e.Description();
    }
    // This runs after a failure too, since a batch of several statements may have changed
    // something before it stopped. Errors of the refresh are dropped so that they cannot hide the
    // result of the statement itself.
    try {
      if (auto d = database())
        d->Tables().Refresh(true);
      refetchTable();
    } catch (const SQLDMO::Error &) {
    }
  }
  if (number != 0) {
    showFailure(number, description);
    return false;
  }
  return true;
}

void fIndex::saveClicked() {
  if (!newItem_ || readOnly_)
    return;
  // Values still in an open cell editor must reach the rows and slots before the statement is
  // built from them.
  commitEditors();
  if (CurrentTab() == TabChecks)
    tCheck_->setFocus();
  else
    flex_[0]->setFocus();
  if (CurrentTab() == TabRelations) {
    saveRelation();
    return;
  }
  tds::Sql sql;
  qint32 number = 0;
  QString description;
  if (!buildStatement(sql, number, description)) {
    showFailure(number, description);
    return;
  }
  if (runStatement(sql))
    afterCreate();
}

void fIndex::modifyClicked() {
  if (!newItem_ || readOnly_)
    return;
  commitEditors();
  flex_[1]->setFocus();
  tds::Sql sql;
  qint32 number = 0;
  QString description;
  if (!buildStatement(sql, number, description)) {
    showFailure(number, description);
    return;
  }
  mainMod::NormalCursor();
  // The text is kept outside the block so that the dialog is gone before the batch runs and a
  // failure message can appear.
  QString text;
  {
    fResult box(this);
    box.Action(fResult::IndexScriptEditor);
    box.setWindowTitle(GetText(310));
    box.SetText(sql.text());
    box.setHelpContextID(203);
    box.exec();
    if (!box.Confirm())
      return;
    text = box.Text();
  }
  // The edited text is the user's own batch.
  if (runStatement(tds::Sql::fromUserBatch(text)))
    afterCreate();
}

// Saves a relation in two steps: the key is added, then disabled if its first switch is off. Each
// step runs only while `number` is still 0, so the first error is the one shown.
void fIndex::saveRelation() {
  tds::Sql first, second;
  qint32 number = 0;
  QString description;
  if (!buildRelationStatements(first, second, number, description)) {
    showFailure(number, description);
    return;
  }
  {
    mainMod::WaitCursor wait;
    std::shared_ptr<SQLDMO::Database> d;
    try {
      d = database();
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      description = e.Description();
    }
    if (number == 0)
      number = bObjDmo::ExecOnDatabase(d.get(), first, description);
    if (number == 0 && !second.isEmpty())
      number = bObjDmo::ExecOnDatabase(d.get(), second, description);
  }
  if (number != 0) {
    showFailure(number, description);
    return;
  }
  const QString self = TableEntry{owner_, table_}.text();
  // The key belongs to the foreign-key table, so that table's keys are refreshed as well as the
  // window's own. The relation has been made by now, so an error here does not stop it from being
  // selected.
  try {
    if (auto t = fetchTable(relTable_[1].owner, relTable_[1].name))
      t->Keys().Refresh(true);
    refetchTable();
  } catch (const SQLDMO::Error &) {
  }
  // The mark tells whose key it is: 0 when the foreign-key side is this table, -1 when another
  // table references it. With dbo.A shown and dbo.B holding the key, the mark is -1.
  selectNew(newName_, relTable_[1].text() == self ? 0 : -1);
}

// After Modify SQL the user may have changed the name or removed the statement, so the item is
// looked up rather than assumed. If it is not found, loadItem gets an empty name instead of a name
// that does not exist.
void fIndex::afterCreate() {
  const QString name = newName_;
  if (itemExists(name))
    return;
  loadItem(QString());
}

// Does more than test: a found item is also selected and loaded through selectNew. The collections
// are refreshed first, as they may date from before the batch ran. A server error counts as not
// found.
bool fIndex::itemExists(const QString &name) {
  if (!tbl_)
    return false;
  try {
    switch (CurrentTab()) {
    case TabIndexes: {
      tbl_->Indexes().Refresh(true);
      for (const auto &i : tbl_->Indexes())
        if (i->Name() == name) {
          selectNew(name, 0);
          return true;
        }
      tbl_->Keys().Refresh(true);
      for (const auto &k : tbl_->Keys())
        if (k->Name() == name) {
          selectNew(name, 0);
          return true;
        }
      return false;
    }
    case TabChecks:
      tbl_->Checks().Refresh(true);
      for (const auto &c : tbl_->Checks())
        if (c->Name() == name) {
          selectNew(name, 0);
          return true;
        }
      return false;
    default:
      // The table's own keys are searched before those of other tables, so a name present in both
      // is selected with mark 0.
      tbl_->Keys().Refresh(true);
      for (const auto &k : tbl_->Keys())
        if (k->Name() == name) {
          selectNew(name, 0);
          return true;
        }
      for (const QStringList &r : referencingKeys())
        if (r[2] == name) {
          selectNew(name, -1);
          return true;
        }
      return false;
    }
  } catch (const SQLDMO::Error &) {
    return false;
  }
}

// The name is taken by value because callers may pass newName_, and the copy stays the same
// whatever loading does to that member. The mark is stored only with a newly added entry; an entry
// already listed keeps its own.
void fIndex::selectNew(QString name, int mark) {
  int at = -1;
  for (int i = 0; i < cIndex_->count(); ++i)
    if (cIndex_->itemText(i) == name)
      at = i;
  if (at < 0) {
    cIndex_->addItem(name, mark);
    at = cIndex_->count() - 1;
  }
  cIndex_->setCurrentIndex(at);
  loadItem(name);
}

void fIndex::dropClicked() {
  if (readOnly_)
    return;
  commitEditors();
  // While a new item is being defined there is nothing on the server to drop, so the button just
  // abandons the definition.
  if (newItem_) {
    loadItem(QString());
    return;
  }
  dropItem();
}

// Asks, drops the selected item on the server, and takes it out of the list only if that
// succeeded. Then the first remaining entry is loaded, or an empty name when none is left.
void fIndex::dropItem() {
  if (cIndex_->count() == 0 || cIndex_->currentIndex() < 0)
    return;
  const QString name = cIndex_->currentText();
  // The tab number also picks the word for the kind of item in the question: relations are tab 2
  // and so use text 282.
  const int tab = CurrentTab();
  {
    QMessageBox ask(QMessageBox::Question, mainMod::ExeBaseName(),
                    GetText(17) + QLatin1Char('\n') + GetText(280 + tab) + QLatin1Char(' ') + name,
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    if (ask.exec() != QMessageBox::Ok)
      return;
  }
  qint32 number = 0;
  QString description;
  {
    mainMod::WaitCursor wait;
    try {
      if (!tbl_)
        throw SQLDMO::Error(SQLDMO::kErrNotFound, mainMod::ReplaceTokens(GetText(999), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                                          {db_, table_}));
      // Compares names exactly and removes by position, counting from 1. It returns right after
      // the removal, because the later positions have then shifted.
      auto removeExact = [&name](SQLDMO::Collection<SQLDMO::Key> &keys) {
        for (int i = 1; i <= keys.Count(); ++i)
          if (keys.Item(i)->Name() == name) {
            keys.Remove(i);
            return true;
          }
        return false;
      };
      if (tab == TabIndexes) {
        // Keys are tried first: an index that backs a primary key or unique constraint cannot be
        // dropped as an index, only by dropping its constraint. Plain indexes are searched next,
        // and the lookup by name is the last resort.
        if (!removeExact(tbl_->Keys())) {
          auto &indexes = tbl_->Indexes();
          bool done = false;
          for (int i = 1; i <= indexes.Count() && !done; ++i)
            if (indexes.Item(i)->Name() == name) {
              indexes.Remove(i);
              done = true;
            }
          if (!done)
            indexes.Remove(name);
        }
      } else if (tab == TabChecks) {
        tbl_->Checks().Remove(name);
      } else if (!removeExact(tbl_->Keys())) {
        TableEntry fk;
        if (relationOwnerTable(fk))
          if (auto t = fetchTable(fk.owner, fk.name))
            removeExact(t->Keys());
      }
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      description = e.Description();
    }
  }
  if (number != 0) {
    showFailure(number, description, false);
    return;
  }
  cIndex_->removeItem(cIndex_->currentIndex());
  if (cIndex_->count() == 0) {
    loadItem(QString());
    return;
  }
  cIndex_->setCurrentIndex(0);
  loadItem(cIndex_->itemText(0));
}

// Drops constraint `name` of `table` and adds it again as `definition` says,
// disabled when it was, in one transaction: what the server cannot alter in
// place. 0 or the error number, with its description.
qint32 fIndex::remakeConstraint(const tds::Sql &table, const QString &name, const tds::Sql &definition, bool disabled,
                                QString &description) {
  // With XACT_ABORT on, a run-time error rolls back the whole transaction, so a failed ADD does
  // not leave the table without its constraint. `definition` follows the quoted name directly and
  // must start with a space.
  tds::Sql sql = "SET XACT_ABORT ON\r\nBEGIN TRANSACTION\r\nALTER TABLE "_sql + table + " DROP CONSTRAINT "_sql +
                 tds::quoteName(name) + "\r\nALTER TABLE "_sql + table + " WITH NOCHECK ADD CONSTRAINT "_sql +
                 tds::quoteName(name) + definition;
  // A constraint is enabled when it is added, so the disabled state has to be set again, inside
  // the same transaction.
  if (disabled)
    sql += "\r\nALTER TABLE "_sql + table + " NOCHECK CONSTRAINT "_sql + tds::quoteName(name);
  sql += "\r\nCOMMIT TRANSACTION"_sql;
  auto d = database();
  const qint32 number = bObjDmo::ExecOnDatabase(d.get(), sql, description);
  // The setting lasts for the session and would affect later batches, so it is turned off even
  // after a failure. The separate string keeps the description of the real error from being
  // overwritten.
  QString ignored;
  bObjDmo::ExecOnDatabase(d.get(), "SET XACT_ABORT OFF"_sql, ignored);
  return number;
}

// Record 0 is the enabled switch, which is set on the existing object; the other record is
// replication, which needs the constraint made again. Errors arrive either as exceptions or as the
// number from remakeConstraint, and both end in the same message and a false result.
bool fIndex::setConstraintSwitch(int record, bool on) {
  const QString name = cIndex_->currentText();
  const int tab = CurrentTab();
  qint32 number = 0;
  QString description;
  {
    mainMod::WaitCursor wait;
    try {
      if (tab == TabChecks) {
        if (!tbl_)
          throw SQLDMO::Error(SQLDMO::kErrNotFound, name);
        auto check = tbl_->Checks().Item(name);
        if (record == 0) {
          check->SetChecked(on);
        } else {
          // The replication clause cannot be altered in place: the check is made
          // again with or without it, in one transaction.
          number = remakeConstraint(tds::quoteOwnerName(owner_, table_), name,
                                    " CHECK "_sql + (on ? tds::Sql() : "NOT FOR REPLICATION "_sql) + "( "_sql +
                                        tds::Sql::fromUserBatch(check->Text().trimmed()) + " )"_sql,
                                    !check->Checked(), description);
          // The constraint on the server is now a new one, so the collection is read again.
          tbl_->Checks().Refresh(true);
        }
      } else {
        // The key is looked up in the table on the foreign-key side, which for a referencing
        // relation is not the window's own table.
        auto t = fetchTable(relTable_[1].owner, relTable_[1].name);
        if (!t)
          throw SQLDMO::Error(SQLDMO::kErrNotFound, mainMod::ReplaceTokens(GetText(999), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                                            {db_, relTable_[1].text()}));
        auto key = t->Keys().Item(name);
        if (record == 0) {
          key->SetChecked(on);
        } else {
          // As for a check: dropped and made again in one transaction.
          QList<tds::Sql> cols, refs;
          for (const QString &c : key->KeyColumns())
            cols << tds::quoteName(c);
          // Both column lists come from the existing key and not from the grid, so the key is made
          // again with the columns the server has, in the same order.
          for (const QString &c : key->ReferencedColumns())
            refs << tds::quoteName(c);
          number = remakeConstraint(tds::quoteOwnerName(relTable_[1].owner, relTable_[1].name), name,
                                    " FOREIGN KEY ( "_sql + tds::Sql::join(cols, " , "_sql) + " ) REFERENCES "_sql +
                                        tds::quoteOwnerName(relTable_[0].owner, relTable_[0].name) + " ( "_sql +
                                        tds::Sql::join(refs, " , "_sql) + " )"_sql +
                                        (on ? tds::Sql() : " NOT FOR REPLICATION"_sql),
                                    !key->Checked(), description);
          t->Keys().Refresh(true);
        }
      }
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      description = e.Description();
    }
  }
  if (number != 0) {
    showFailure(number, description);
    return false;
  }
  return true;
}
