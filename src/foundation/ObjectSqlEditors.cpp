// The SQL editors of the text window: which object it edits, the trigger
// list of a table (new, save, drop), and Save of a procedure or view, through
// Alter for an object that exists and through the script runner for a new
// one. Saving runs as long work: the window stays live and can stop it.

#include "fResult.h"

#include "INIbas.h"
#include "LongWork.h"
#include "ScriptRunner.h"
#include "SqlQuote.h"
#include "bObjDmo2.h"
#include "fPwd.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr qint32 kErrNoObject = -2147220991; // the table could not be instantiated

// Splits at the first dot and leaves brackets and blanks as typed; unbracketed takes them off when
// saveObject or a message needs the bare name. "sales.p1" gives owner "sales" and name "p1", while
// "p1" alone gives owner "dbo".
void splitAsWritten(const QString &text, QString &owner, QString &name) {
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  if (dot >= 0) {
    owner = text.left(dot);
    name = text.mid(dot + 1);
  } else {
    owner = QStringLiteral("dbo");
    name = text;
  }
}

QString unbracketed(const QString &part) {
  return SQLDMO::unbracket(part.trimmed());
}

// Asks before an object that exists is replaced by the text of a new one.
bool confirmReplace(QWidget *parent, const QString &owner, const QString &name, const QString &db) {
  QMessageBox box(QMessageBox::Question, mainMod::ExeBaseName(),
                  QStringLiteral("%1 already exists in database %2.\nReplace it with this text?")
                      .arg(tds::quoteOwnerName(owner, name).text(), tds::quoteName(db).text()),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// Asks before a trigger is dropped; No is the default.
bool confirmDrop(QWidget *parent, const QString &trigger, const QString &owner, const QString &table) {
  QMessageBox box(QMessageBox::Question, mainMod::ExeBaseName(),
                  QStringLiteral("Drop trigger %1 of table %2?")
                      .arg(tds::quoteName(trigger).text(), tds::quoteOwnerName(owner, table).text()),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName(QStringLiteral("confirmDrop"));
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

} // namespace

// True means the caller may go on and replace or leave the text: nothing was unsaved, the user
// discarded it, or the save went through. A hidden or busy window and the actions that edit no
// text are let through without a question.
bool fResult::mayDropChanges() {
  if (!isVisible() || busy_ || !dirty_ ||
      (action_ != ProcedureEditor && action_ != ViewEditor && action_ != TriggerEditor))
    return true;
  QString what;
  // In the trigger list the selection may already have moved to another trigger when this asks, so
  // the message takes its name from triggerShown_, the one whose text is in the editor.
  if (action_ == TriggerEditor)
    what = lblNewI_->isVisible() ? lblNewI_->text() : cbo_->itemText(triggerShown_);
  else
    what = name_.isEmpty() ? windowTitle() : tds::quoteOwnerName(unbracketed(owner_), unbracketed(name_)).text();
  QMessageBox box(QMessageBox::Question, mainMod::ExeBaseName(),
                  QStringLiteral("The text of %1 has changed.\nDo you want to save it?").arg(what),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("confirmUnsaved"));
  box.setDefaultButton(QMessageBox::Save);
  switch (box.exec()) {
  case QMessageBox::Save:
    // A save that fails or is declined returns false, so the caller stays where it is and the text
    // is kept.
    return action_ == TriggerEditor ? saveTrigger() : saveObject();
  case QMessageBox::Discard:
    return true;
  default:
    return false;
  }
}

// For an object still to be created. newObject_ makes saveObject look for the name its text
// creates, ask before replacing, and go through the script runner instead of Alter.
void fResult::Stuff_SP(const QString &sDb, const QString &sSP) {
  dbName_ = sDb;
  splitAsWritten(sSP, owner_, name_);
  newObject_ = true;
}

void fResult::Stuff_View(const QString &sDb, const QString &sView) {
  Stuff_SP(sDb, sView);
  helpTopic_ = 250;
}

// For an object that is on the server already: with newObject_ off, saveObject sends the whole
// text through Alter without asking.
void fResult::Stuff_ObjName(const QString &sDb, const QString &sObjName) {
  dbName_ = sDb;
  bObjDmo2::SplitOwnerName(sObjName, owner_, name_);
  newObject_ = false;
}

// Fills the list with the table's triggers and selects the first. A table without triggers, or one
// that cannot be read, leaves the list empty and the editor read-only until newTrigger opens it.
void fResult::Stuff_Trigger(const QString &sDb, const QString &sTb) {
  dbName_ = sDb;
  bObjDmo2::SplitOwnerName(sTb, owner_, name_);
  if (owner_.trimmed().isEmpty())
    owner_ = QStringLiteral("dbo");
  QStringList names;
  try {
    if (auto table = triggerTable())
      for (int i = 1; i <= table->Triggers().Count(); ++i)
        names << table->Triggers().Item(i)->Name();
  } catch (const SQLDMO::Error &) {
  }
  // Signals stay blocked while the list is refilled. A combo box selects its first item by itself
  // when items come into an empty one, so the index is put back to -1; selecting 0 afterwards is
  // then a real change and is signalled.
  cbo_->blockSignals(true);
  cbo_->clear();
  cbo_->addItems(names);
  cbo_->setCurrentIndex(-1);
  cbo_->blockSignals(false);
  if (names.isEmpty())
    tRes_->setReadOnly(true);
  else
    cbo_->setCurrentIndex(0);
}

// Looks the table up anew on each call and is null without a server, so callers have to test the
// result.
std::shared_ptr<SQLDMO::Table> fResult::triggerTable() const {
  auto s = server();
  if (!s)
    return nullptr;
  return bObjDmo2::GetTable(s.get(), dbName_, owner_ + QLatin1Char('.') + name_);
}

// Runs body as long work and returns only when it has ended, though the window handles events
// meanwhile. False means not connected, failed or stopped; the message has been shown where one is
// due, so callers just return. The body must not touch widgets and should capture what it needs by
// value.
bool fResult::runLong(const std::function<void()> &body) {
  auto s = server();
  if (!s) {
    failure(SQLDMO::kErrNotConnected, QStringLiteral("The server object is not connected"), QMessageBox::Information);
    return false;
  }
  // Set before the work starts and cleared after wait(), because events are handled in between:
  // mayDropChanges reads busy_ and asks nothing while a save is running.
  busy_ = true;
  refreshSaveButton();
  work::LongWork work(this);
  work.start(s->core(), [body](work::WorkContext &) { body(); });
  const bool ok = work.wait();
  busy_ = false;
  refreshSaveButton();
  if (closeAfterWork_) {
    // The user closed the window meanwhile: the work was stopped.
    closeAfterWork_ = false;
    close();
  }
  // The first error stops the save; the text stays as typed.
  if (!ok && isVisible())
    failure(work.errorNumber(), work.errorDescription(), QMessageBox::Information);
  return ok;
}

void fResult::loadTrigger() {
  if (action_ != TriggerEditor || cbo_->currentIndex() < 0)
    return;
  // Asked before anything changes, since from here on the label, the text and the dirty mark of
  // the trigger being edited are overwritten.
  if (!mayDropChanges()) {
    // Kept: the list goes back to the trigger being edited.
    const QSignalBlocker block(cbo_);
    cbo_->setCurrentIndex(triggerShown_);
    return;
  }
  // A new trigger not saved is given up for the one chosen.
  lblNewI_->clear();
  lblNewI_->hide();
  helpTopic_ = 1200;
  auto table = triggerTable();
  if (!table)
    return;
  const QString wanted = cbo_->currentText();
  try {
    for (int i = 1; i <= table->Triggers().Count(); ++i) {
      auto trigger = table->Triggers().Item(i);
      if (trigger->Name().compare(wanted, Qt::CaseInsensitive) == 0) {
        SetText(trigger->Text());
        // Has to follow SetText: the text just loaded counts as unchanged, so moving on to another
        // trigger asks nothing.
        SetDirty(false);
        tRes_->setReadOnly(false);
        // Moves only once the text is in the editor, so it goes on naming the trigger whose text
        // is shown; the refusal above returns the list to it.
        triggerShown_ = cbo_->currentIndex();
        return;
      }
    }
  } catch (const SQLDMO::Error &e) {
    failure(e.Number(), e.Description(), QMessageBox::Information);
  }
}

// Only prepares a text: nothing reaches the server before saveTrigger. The visible label lblNewI_
// is what marks a new trigger as pending, and mayDropChanges, saveTrigger and dropTrigger all test
// it.
void fResult::newTrigger() {
  mainMod::NormalCursor();
  if (!mayDropChanges())
    return;
  QString name;
  {
    // The prompt lives in a block of its own, so it is gone before the editor is changed; only the
    // name is carried out.
    fPwd prompt(this);
    prompt.SetAction(qint32(PromptMode::NameWithFileGroup));
    prompt.setWindowTitle(mainMod::GetText(103) + QStringLiteral(" Trigger ..."));
    prompt.SetStuff(QStringLiteral("Trigger"));
    prompt.exec();
    if (!prompt.Confirm())
      return;
    name = prompt.Stuff();
  }
  lblNewI_->setText(name);
  lblNewI_->show();
  SetText(QStringLiteral("CREATE TRIGGER ") + tds::quoteName(name).text() + QStringLiteral("\nON ") +
          tds::quoteOwnerName(owner_, name_).text() + QStringLiteral("\n\t\tFOR DELETE, INSERT, UPDATE\n\t\tAS"));
  tRes_->setReadOnly(false);
  // The untouched template counts as unchanged, so it can be left without a question; only what
  // the user types after this is worth saving.
  SetDirty(false);
}

// Alters the trigger if the table has one of that name and adds a new one otherwise. Returns true
// only when the server took the text.
bool fResult::saveTrigger() {
  auto table = triggerTable();
  if (!table) {
    failure(kErrNoObject, mainMod::GetText(982), QMessageBox::Information);
    return false;
  }
  const bool pending = lblNewI_->isVisible();
  const QString name = pending ? lblNewI_->text() : cbo_->currentText();
  std::shared_ptr<SQLDMO::Trigger> existing;
  try {
    // The list is read again first, so a trigger made since the window opened is found and is not
    // added a second time.
    table->Triggers().Refresh();
    // A look-up that fails leaves existing empty, and the text is then sent as a new trigger.
    existing = table->Triggers().Item(name, table->Owner());
  } catch (const SQLDMO::Error &) {
  }
  // A new trigger named like one the table has replaces it only when asked.
  if (existing && pending && !confirmReplace(this, existing->Owner(), existing->Name(), dbName_))
    return false;
  const QString text = Text();
  // The captures are copies: table and trigger stay alive for the whole of the work, and text
  // typed while it runs does not alter what is sent.
  const bool ok = runLong([table, existing, text] {
    if (existing) {
      existing->Alter(text);
      return;
    }
    auto trigger = std::make_shared<SQLDMO::Trigger>();
    trigger->SetText(text);
    table->Triggers().Add(trigger);
  });
  if (!ok)
    return false;
  // Cleared before the list is touched below, because loadTrigger asks about unsaved text whenever
  // the dirty mark is set.
  SetDirty(false);
  if (pending) {
    // MatchFixedString compares without regard to case, so a replaced trigger whose name was typed
    // in other capitals is not listed twice.
    if (!name.isEmpty() && cbo_->findText(name, Qt::MatchFixedString) < 0)
      cbo_->addItem(name);
    lblNewI_->clear();
    lblNewI_->hide();
    const int index = std::max(cbo_->findText(name, Qt::MatchFixedString), cbo_->count() - 1);
    // Going through -1 makes the next selection a change even when the index is the one already
    // current; the combo box signals nothing for an equal index.
    cbo_->setCurrentIndex(-1);
    cbo_->setCurrentIndex(index);
  }
  return true;
}

// A pending new trigger is only thrown away, without a question or a call to the server. One that
// exists is dropped after confirmDrop, and unsaved changes to its text go with it.
void fResult::dropTrigger() {
  if (lblNewI_->isVisible()) {
    lblNewI_->hide();
    tRes_->clear();
    SetDirty(false);
    tRes_->setReadOnly(true);
    // The list may still stand at index 0 from before the new trigger was begun; without the step
    // over -1, selecting 0 would signal nothing and the editor would stay empty.
    cbo_->setCurrentIndex(-1);
    if (cbo_->count() > 0)
      cbo_->setCurrentIndex(0);
    return;
  }
  if (cbo_->count() == 0)
    return;
  auto table = triggerTable();
  if (!table) {
    failure(kErrNoObject, mainMod::GetText(982), QMessageBox::Information);
    return;
  }
  const QString name = cbo_->currentText();
  const QString owner = table->Owner();
  if (!confirmDrop(this, name, owner, table->Name()))
    return;
  if (!runLong([table, name, owner] { table->Triggers().Remove(name, owner); }))
    return;
  // Removing the current item makes a combo box select a neighbour by itself. Signals are blocked
  // until the index is -1, so nothing is loaded while the dropped trigger's text is still in the
  // editor.
  cbo_->blockSignals(true);
  cbo_->removeItem(cbo_->currentIndex());
  cbo_->setCurrentIndex(-1);
  cbo_->blockSignals(false);
  tRes_->clear();
  // Emptying the editor is no edit of the user's, so the mark is cleared after it and before the
  // next trigger is selected.
  SetDirty(false);
  tRes_->setReadOnly(true);
  if (cbo_->count() > 0)
    cbo_->setCurrentIndex(0);
}

// First finds out whether the object exists, then takes one of two ways: Alter for an existing
// object in its own editor, the script runner for everything else. An object that has vanished
// from the server since it was opened is therefore created again from the text.
bool fResult::saveObject() {
  auto s = server();
  if (!s)
    return false;
  const bool view = action_ == ViewEditor;
  const QString text = Text();
  // A new object is looked up under the owner and name its text creates.
  QString owner = unbracketed(owner_), name = unbracketed(name_);
  // The user may have changed the name in the text. If the window was opened for "dbo.p1" and the
  // text creates sales.p2, then sales and p2 are looked up; if the text gives no owner, the
  // window's owner stays. Text in which no CREATE is recognised leaves both as they were.
  if (newObject_) {
    QString o, n;
    bool isView = false;
    if (ScriptRunner::CreatedObject(text, o, n, isView)) {
      name = n;
      if (!o.isEmpty())
        owner = o;
    }
  }
  std::shared_ptr<SQLDMO::SchemaObject> existing;
  // Each way out below restores the cursor, the error path before its message appears; a return
  // added in between has to do the same.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    auto db = s->Databases().Item(dbName_);
    if (view) {
      // Refreshed first, so the look-up sees objects created or dropped since the list was last
      // read. Contains comes before Item so that a missing object is an ordinary case and no
      // error.
      db->Views().Refresh(true);
      if (db->Views().Contains(name, owner))
        existing = db->Views().Item(name, owner);
    } else {
      db->StoredProcedures().Refresh(true);
      if (db->StoredProcedures().Contains(name, owner))
        existing = db->StoredProcedures().Item(name, owner);
    }
  } catch (const SQLDMO::Error &e) {
    QGuiApplication::restoreOverrideCursor();
    failure(e.Number(), e.Description(), QMessageBox::Information);
    return false;
  }
  QGuiApplication::restoreOverrideCursor();

  if (existing && !newObject_) {
    // The object's own editor: its whole text through Alter.
    const bool ok = runLong([existing, view, text] {
      // The casts hold because existing was taken from the collection the same flag chose.
      if (view)
        std::static_pointer_cast<SQLDMO::View>(existing)->Alter(text);
      else
        std::static_pointer_cast<SQLDMO::StoredProcedure>(existing)->Alter(text);
    });
    if (!ok)
      return false;
    SetDirty(false);
    return true;
  }
  // Reached with existing set only for a new object, as the branch above returned for the others.
  if (existing && !confirmReplace(this, existing->Owner(), existing->Name(), dbName_))
    return false;

  const ScriptRunner::Script script = ScriptRunner::SplitScript(text, INIbas::GetBatchTerminator(), dbName_);
  // Checked before anything is sent, so a script with a bad terminator line has no effect on the
  // server.
  if (!script.problem.isEmpty()) {
    failure(SQLDMO::kErrInvalidArgument,
            QStringLiteral("Line %1 holds text beside the batch terminator, which would not be sent:\n%2")
                .arg(QString::number(script.problemLine), script.problem),
            QMessageBox::Information);
    return false;
  }
  const bool replace = existing != nullptr;
  auto core = s->core();
  if (!runLong([core, script, replace] { ScriptRunner::Run(*core, script, replace); }))
    return false;
  // Cleared before close(), so that mayDropChanges finds nothing left to ask about.
  SetDirty(false);
  // Created: the editor has done its work; closing tells the explorer.
  close();
  return true;
}
