// The user type editor and its where-used list.

#include "fUDT.h"

#include "TypeCommands.h"
#include "fUsed.h"

#include "CellEditor.h"
#include "FlexEdit.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "WindowHost.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "fLista.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::gSQLServer;

namespace {

constexpr int fUDTHelp = 270;
// Stands for no rule or no default in the rows and in both pick lists. The loaded values use "."
// for the same state, so saveExisting turns one into the other before it compares them.
const QString fUDTNone = QStringLiteral("(none)");

// Runs the statements as one transaction: all of them stand or none does.
void fUDTRunAll(SQLDMO::Database &db, const QList<tds::Sql> &statements) {
  db.ExecuteImmediate("BEGIN TRANSACTION"_sql);
  try {
    for (const tds::Sql &s : statements)
      db.ExecuteImmediate(s);
    db.ExecuteImmediate("COMMIT TRANSACTION"_sql);
  } catch (const SQLDMO::Error &) {
    // The server may have ended the transaction itself when a statement failed, hence the
    // @@TRANCOUNT test. A failure of the rollback is dropped so that it can't hide the first
    // error.
    try {
      db.ExecuteImmediate("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"_sql);
    } catch (const SQLDMO::Error &) {
    }
    // Outside the inner handler this rethrows the error of the statement that failed, which save()
    // then shows.
    throw;
  }
}

} // namespace

// Wires the grid to rows_ through the editor's callbacks, but leaves rows_ empty. DBName and then
// loadUDT have to run before the grid is used, because the callbacks index rows_ without a check.
fUDT::fUDT(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fUDT"));
  setProperty("HelpContextID", fUDTHelp);
  setWindowTitle(GetText(551));
  for (const auto &t : SQLDMO::systemDatatypes()) {
    const QString n = t->Name();
    if (n == QLatin1String("sysname") || n == QLatin1String("timestamp"))
      continue;
    SystemTypeEntry e;
    e.Name = n;
    e.IsNumeric = t->IsNumeric;
    // A numeric type counts as sized even when AllowLength is false, because the size row then
    // holds its precision.
    e.NoLength = !t->AllowLength && !t->IsNumeric;
    e.AllowNulls = t->AllowNulls;
    e.MaximumChar = t->MaximumChar;
    e.MaximumLength = t->MaximumLength;
    types_.append(e);
  }

  auto *lay = new QVBoxLayout(this);
  flex_ = new QTableWidget(this);
  flex_->setObjectName(QStringLiteral("Flex"));
  flex_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  flex_->setSelectionMode(QAbstractItemView::SingleSelection);
  flex_->setTabKeyNavigation(false);
  flex_->verticalHeader()->hide();
  flex_->setItemDelegate(new FlexEdit::PictureDelegate(flex_));
  lay->addWidget(flex_, 1);

  CellEditor::Options opts;
  opts.refusedChars = QStringLiteral("<@[]|!\"'()*+,-./=?");
  editor_ = new CellEditor(this, opts);
  editor_->TextBox()->setObjectName(QStringLiteral("tFlex"));
  editor_->TextBox()->setFont(QFont(QStringLiteral("Courier New"), 10));
  editor_->ListBox()->setObjectName(QStringLiteral("cbo"));
  editor_->AddGrid(flex_);
  // RowCount inside the lambda is the enum value, 8, and not the editor's member of the same name.
  editor_->RowCount = [](int) { return int(RowCount); };
  // Hands out the row itself and not a copy, so typeChosen and the save methods read from rows_
  // what was edited in the grid.
  editor_->RowAt = [this](int, int r) -> PropertyRow & { return rows_[size_t(r)].row; };
  editor_->EditTypeAt = [this](int, int r) {
    const DataTypeRow &d = rows_[size_t(r)];
    return d.IsList ? RowEditType::List : d.HasButton ? RowEditType::Button : RowEditType::InPlace;
  };
  // Two separate locks: the row's own flag, and the size row while the chosen type takes no
  // length. The second is worked out at each call, so it follows a change of type without a flag
  // to reset.
  editor_->LockedAt = [this](int, int r) {
    if (rows_[size_t(r)].IsReadOnly)
      return true;
    const SystemTypeEntry *t = baseType();
    return r == RowSize && t && t->NoLength;
  };
  // Type items carry their position counted from 1, the same count that AuxValue of the size row
  // uses. Rules and defaults are told apart by text alone and carry 0.
  editor_->ListItemsAt = [this](int, int r) {
    CellEditor::ListItems items;
    if (r == RowType)
      for (int i = 0; i < types_.size(); ++i)
        items.append({types_[i].Name, i + 1});
    else
      for (const QString &s : r == RowRule ? rules_ : defaults_)
        items.append({s, 0});
    return items;
  };
  // A size that reads as 0 is refused. A scale is accepted, but its text is first rewritten as the
  // number read from it.
  editor_->Validate = [](int, int r, QString &text) {
    if (r == RowSize)
      return bMask::TextToLong(text) != 0;
    if (r == RowScale) {
      text = QString::number(bMask::TextToLong(text));
      return true;
    }
    return true;
  };
  // typeChosen refills the grid itself, so without the filling_ test a callback during that refill
  // could start it again.
  editor_->Dependencies = [this](int, int r) {
    if (!filling_ && r == RowType)
      typeChosen();
  };
  editor_->Committed = [this](int, int) {
    if (filling_)
      return;
    changed_ = true;
    updateSave();
  };
  // The editor's own opinion is ignored: whether Save is enabled depends on changed_ and the name.
  editor_->SaveEnabled = [this](bool) { updateSave(); };
  // After the editor's own filter, so that this one sees the keys first.
  flex_->installEventFilter(this);
  editor_->DoubleClick = [this](int, int r) {
    if (r == RowOwner && !rows_[size_t(r)].IsReadOnly)
      chooseOwner();
  };

  auto *buttons = new QHBoxLayout;
  // The index is the button's role and not its place: 0 closes, 1 saves, 2 shows where the type is
  // used. On screen they stand as 2, 1, 0.
  const int texts[3] = {997, 29, 552};
  for (int i = 0; i < 3; ++i) {
    cmd_[i] = new QPushButton(GetText(texts[i]), this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    // Otherwise Enter, pressed while editing, could click a button of the dialog.
    cmd_[i]->setAutoDefault(false);
  }
  buttons->addWidget(cmd_[2]);
  buttons->addStretch(1);
  buttons->addWidget(cmd_[1]);
  buttons->addWidget(cmd_[0]);
  lay->addLayout(buttons);
  cmd_[1]->setEnabled(false);
  cmd_[2]->setEnabled(false);
  connect(cmd_[0], &QPushButton::clicked, this, [this] {
    editor_->CommitCellEdit();
    close();
  });
  connect(cmd_[1], &QPushButton::clicked, this, [this] {
    editor_->CommitCellEdit();
    // Asked after the commit, because committing can change the answer: a name just emptied
    // disables the button through updateSave, and then nothing may be saved.
    if (cmd_[1]->isEnabled())
      save();
  });
  connect(cmd_[2], &QPushButton::clicked, this, [this] {
    editor_->CommitCellEdit();
    showWhereUsed();
  });
  resize(Twips::ToPixels(5600), Twips::ToPixels(4300));
  mainMod::CenterForm(this);
}

fUDT::~fUDT() = default;

QLineEdit *fUDT::tFlex() const { return editor_->TextBox(); }
QComboBox *fUDT::cbo() const { return editor_->ListBox(); }

// Finds the entry by the position kept in AuxValue of the size row: 3 gives types_[2], while 0 or
// an unset value gives null. The pointer stays good because types_ is filled only in the
// constructor.
const fUDT::SystemTypeEntry *fUDT::baseType() const {
  const int pos = rows_.empty() ? 0 : rows_[RowSize].AuxValue.toInt();
  return pos >= 1 && pos <= types_.size() ? &types_[pos - 1] : nullptr;
}

void fUDT::resetRows() {
  // Fresh rows also drop the read-only flags that an existing type loaded earlier had set.
  rows_.assign(RowCount, DataTypeRow());
  auto set = [this](int r, const QString &caption, CellEditKind kind, qint16 len, const QVariant &value) {
    DataTypeRow &d = rows_[size_t(r)];
    d.row.Caption = caption;
    d.row.EditKind = static_cast<qint32>(kind);
    d.row.MaxLength = len;
    d.row.Value = value;
  };
  set(RowName, GetText(200), CellEditKind::Text, 50, QString());
  set(RowType, GetText(227), CellEditKind::Text, 0, QStringLiteral("binary"));
  rows_[RowType].IsList = true;
  set(RowSize, GetText(228), CellEditKind::Integer, 5, 8000);
  // This position and the starting text of the type row must mean the same entry of types_, since
  // saveNew takes the type from the position and not from the text.
  rows_[RowSize].AuxValue = 1;
  set(RowScale, GetText(232), CellEditKind::Integer, 2, 0);
  rows_[RowScale].IsReadOnly = true;
  set(RowNulls, GetText(229), CellEditKind::Check, 0, false);
  set(RowRule, QStringLiteral("Rule"), CellEditKind::Text, 0, fUDTNone);
  rows_[RowRule].IsList = true;
  set(RowDefault, QStringLiteral("Default"), CellEditKind::Text, 0, fUDTNone);
  rows_[RowDefault].IsList = true;
  QString owner;
  // The suggested owner is the login's user name in this database. If it can't be read or is
  // empty, "dbo" stands in, so a failure here doesn't stop the window from opening.
  if (gSQLServer) {
    try {
      owner = bObjDmo::UserNameOfLogin(gSQLServer->TrueLogin(), db_);
    } catch (const SQLDMO::Error &) {
    }
  }
  set(RowOwner, GetText(515), CellEditKind::Text, -1, owner.isEmpty() ? QStringLiteral("dbo") : owner);
  rows_[RowOwner].HasButton = true;
}

// Serves both opening and rereading after a save, so it first clears all that belongs to the type
// shown before. The rows are reset before the server is read, which leaves a complete grid to fill
// even if the reading fails.
void fUDT::loadUDT(const QString &sVal) {
  mainMod::WaitCursor wait;
  isNew_ = sVal.isEmpty();
  changed_ = false;
  owner_.clear();
  name_.clear();
  loadedRule_ = loadedDefault_ = QStringLiteral(".");
  resetRows();
  rules_ = QStringList{fUDTNone};
  defaults_ = QStringList{fUDTNone};
  // A new type has nothing to find, so it must not run into the "not found" message below.
  bool found = isNew_;
  if (gSQLServer) {
    try {
      auto db = gSQLServer->Databases().Item(db_);
      db->Rules().Refresh(true);
      db->Defaults().Refresh(true);
      for (const auto &r : db->Rules())
        rules_ << r->Owner() + QLatin1Char('.') + r->Name();
      for (const auto &d : db->Defaults())
        defaults_ << d->Owner() + QLatin1Char('.') + d->Name();
      if (!isNew_) {
        if (auto t = bObjDmo2::GetUserDatatype(gSQLServer.get(), db_, sVal, true)) {
          found = true;
          owner_ = t->Owner();
          name_ = t->Name();
          if (!t->Rule().isEmpty())
            loadedRule_ = t->RuleOwner() + QLatin1Char('.') + t->Rule();
          if (!t->Default().isEmpty())
            loadedDefault_ = t->DefaultOwner() + QLatin1Char('.') + t->Default();
          rows_[RowName].row.Value = name_;
          rows_[RowType].row.Value = t->BaseType();
          // Stays 0 when the base type isn't in types_, as with the two names the constructor
          // leaves out. baseType then returns null.
          int pos = 0;
          for (int i = 0; i < types_.size(); ++i)
            if (types_[i].Name.compare(t->BaseType(), Qt::CaseInsensitive) == 0)
              pos = i + 1;
          rows_[RowSize].AuxValue = pos;
          rows_[RowSize].row.Value = t->MaxSize();
          // For a numeric type the size row shows the precision in place of MaxSize: decimal(10,2)
          // gives 10 and 2. The test of pos comes first because 0 would index before the list.
          if (pos && types_[pos - 1].IsNumeric) {
            rows_[RowSize].row.Value = t->NumericPrecision();
            rows_[RowScale].row.Value = t->NumericScale();
          }
          rows_[RowNulls].row.Value = t->AllowNulls();
          rows_[RowRule].row.Value = loadedRule_ == QLatin1String(".") ? fUDTNone : loadedRule_;
          rows_[RowDefault].row.Value = loadedDefault_ == QLatin1String(".") ? fUDTNone : loadedDefault_;
          rows_[RowOwner].row.Value = owner_;
          // Rule and default are missing from this list on purpose: saveExisting can rebind those
          // two and writes nothing else.
          for (int r : {RowName, RowType, RowSize, RowScale, RowNulls, RowOwner})
            rows_[size_t(r)].IsReadOnly = true;
        }
      }
    } catch (const SQLDMO::Error &e) {
      mainMod::NormalCursor();
      schema::ShowTypeError(this, e.Number(), e.Description());
    }
  }
  fillGrid();
  cmd_[1]->setEnabled(false);
  // A type not yet saved, or one that wasn't found, has no columns to list.
  cmd_[2]->setEnabled(!isNew_ && found);
  if (!found) {
    mainMod::NormalCursor();
    schema::ShowTypeError(this, -2147220991, GetText(982));
  }
  setWindowTitle(GetText(551) + name_);
}

// filling_ is up while the cells are written, so that the editor's callbacks don't take the
// filling for a user's change and enable Save.
void fUDT::fillGrid() {
  filling_ = true;
  editor_->FillGrid(0, GetText(16), GetText(58));
  flex_->setColumnWidth(1, qMax(Twips::ToPixels(1000), flex_->viewport()->width() / 3));
  FlexEdit::FitColumn(flex_, 2, 200);
  if (!rows_[RowOwner].IsReadOnly)
    FlexEdit::SetCellPicture(flex_, RowOwner, 2, FlexEdit::PicButton, Qt::AlignRight | Qt::AlignTop);
  // A list that cannot open shows no arrow.
  for (int r = 0; r < RowCount; ++r)
    if (rows_[size_t(r)].IsList && rows_[size_t(r)].IsReadOnly)
      flex_->item(r, 2)->setData(FlexEdit::PictureRole, 0);
  filling_ = false;
  if (flex_->currentRow() < 0)
    flex_->setCurrentCell(0, 2);
}

void fUDT::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Fitted again here because the viewport gets its real width only when the window is laid out
  // for showing.
  flex_->setColumnWidth(1, qMax(Twips::ToPixels(1000), flex_->viewport()->width() / 3));
  FlexEdit::FitColumn(flex_, 2, 200);
}

// Gives size and scale the usual values of the type just chosen. Decimal gets 18 and 2 with the
// scale open; a type that isn't numeric gets its maximum size and a locked scale of 0. Text that
// matches no entry changes nothing.
void fUDT::typeChosen() {
  const QString chosen = rows_[RowType].row.Value.toString();
  int pos = 0;
  for (int i = 0; i < types_.size(); ++i)
    if (types_[i].Name.compare(chosen, Qt::CaseInsensitive) == 0)
      pos = i + 1;
  if (!pos)
    return;
  const SystemTypeEntry &t = types_[pos - 1];
  // Must be set before fillGrid, since the lock on the size row asks baseType, which reads this
  // position. Below, image, text, ntext and types whose MaximumChar is 0 take MaximumLength
  // instead.
  rows_[RowSize].AuxValue = pos;
  // Decimal and numeric take a precision: their usual one, as a column gets it.
  if (t.IsNumeric)
    rows_[RowSize].row.Value = 18;
  else if (t.Name == QLatin1String("image") || t.Name.endsWith(QLatin1String("text")) || t.MaximumChar == 0)
    rows_[RowSize].row.Value = t.MaximumLength;
  else
    rows_[RowSize].row.Value = t.MaximumChar;
  rows_[RowScale].row.Value = t.IsNumeric ? 2 : 0;
  rows_[RowScale].IsReadOnly = !t.IsNumeric;
  // The refill may move the current cell, so the row is remembered and chosen again afterwards.
  const int current = flex_->currentRow();
  fillGrid();
  flex_->setCurrentCell(current >= 0 ? current : RowType, 2);
}

void fUDT::updateSave() {
  cmd_[1]->setEnabled(changed_ && !rows_[RowName].row.Value.toString().isEmpty());
}

void fUDT::chooseOwner() {
  if (!isNew_)
    return;
  fLista list(this);
  {
    // The inner block ends the wait cursor before the modal list opens.
    mainMod::WaitCursor wait;
    list.LoadPossibleOwnerList(db_, rows_[RowOwner].row.Value.toString(), rows_[RowName].row.Value.toString(), 519);
  }
  list.exec();
  if (list.Confirm() && !list.ModifiedOwner().isEmpty()) {
    rows_[RowOwner].row.Value = list.ModifiedOwner();
    editor_->RefreshRow(0, RowOwner);
  }
}

// Both save methods report failure by throwing, their own checks included, so this is the one
// place that shows it. They reload the window only after success, so a failed save leaves the
// entries in the grid to be corrected.
void fUDT::save() {
  try {
    mainMod::WaitCursor wait;
    if (isNew_)
      saveNew();
    else
      saveExisting();
  } catch (const SQLDMO::Error &e) {
    mainMod::NormalCursor();
    schema::ShowTypeError(this, e.Number(), e.Description());
  }
}

// The bind statements of a rule or default ("owner.name") on type `type`.
static tds::Sql fUDTBind(bool rule, const QString &object, const QString &type) {
  // The object name is quoted twice: as an identifier, owner and name apart, and then as a string,
  // because the procedure takes the name as a string argument.
  return (rule ? "EXEC sp_bindrule "_sql : "EXEC sp_bindefault "_sql) + tds::quoteLiteral(bObjDmo2::QuoteName(object).text()) +
         ", "_sql + tds::quoteLiteral(type);
}
static tds::Sql fUDTUnbind(bool rule, const QString &type) {
  return (rule ? "EXEC sp_unbindrule "_sql : "EXEC sp_unbindefault "_sql) + tds::quoteLiteral(type);
}

void fUDT::saveNew() {
  const QString name = rows_[RowName].row.Value.toString().trimmed();
  const QString owner = rows_[RowOwner].row.Value.toString();
  if (const QString problem = schema::TypeNameProblem(name); !problem.isEmpty())
    throw SQLDMO::Error(15004, problem);
  auto db = gSQLServer->Databases().Item(db_);
  const SystemTypeEntry *t = baseType();
  if (!t)
    throw SQLDMO::Error(-2147220991, GetText(982));
  // Builds the type as the server expects it: decimal with 18 and 2 gives "decimal ( 18 , 2 )",
  // varchar with 50 gives "varchar ( 50 )", and a type without length is its bare name.
  const int size = rows_[RowSize].row.Value.toInt();
  QString phys = t->Name;
  if (t->IsNumeric)
    phys += QStringLiteral(" ( %1 , %2 )").arg(QString::number(size), QString::number(rows_[RowScale].row.Value.toInt()));
  else if (!t->NoLength)
    phys += QStringLiteral(" ( %1 )").arg(size);
  // NULL needs both the tick and a base type that allows it; otherwise the type is made NOT NULL.
  QString nulls = QStringLiteral("NOT NULL");
  if (t->AllowNulls && rows_[RowNulls].row.Value.toBool())
    nulls = QStringLiteral("NULL");
  QList<tds::Sql> statements;
  statements << "EXECUTE sp_addtype @typename = "_sql + tds::quoteText(tds::escapeLiteral(name)) + " , @phystype =  "_sql +
                    tds::quoteText(tds::escapeLiteral(phys)) + " , @nulltype =  "_sql + tds::quoteText(tds::escapeLiteral(nulls)) +
                    " ,  @owner =  "_sql + tds::quoteText(tds::escapeLiteral(owner));
  const QString rule = rows_[RowRule].row.Value.toString(), def = rows_[RowDefault].row.Value.toString();
  if (rule != fUDTNone)
    statements << fUDTBind(true, rule, name);
  if (def != fUDTNone)
    statements << fUDTBind(false, def, name);
  // The type comes first in the list because the bindings name it. If a binding fails, the new
  // type is rolled back with it.
  fUDTRunAll(*db, statements);
  db->UserDefinedDatatypes().Refresh(true);
  const QString full = owner + QLatin1Char('.') + name;
  if (!bObjDmo2::GetUserDatatype(gSQLServer.get(), db_, full, true))
    throw SQLDMO::Error(-2147220991, GetText(982));
  name_ = name;
  owner_ = owner;
  // Reading the type back turns the window into the editor of an existing type: isNew_ becomes
  // false and all rows but rule and default are locked.
  loadUDT(full);
}

void fUDT::saveExisting() {
  auto db = gSQLServer->Databases().Item(db_);
  if (!bObjDmo2::GetUserDatatype(gSQLServer.get(), db_, owner_ + QLatin1Char('.') + name_, true))
    throw SQLDMO::Error(-2147220991, GetText(982));
  QList<tds::Sql> statements;
  for (bool rule : {true, false}) {
    // Compares each binding with the loaded one. From none to dbo.r1 only binds, from dbo.r1 to
    // dbo.r2 unbinds and then binds, from dbo.r1 to none only unbinds, and an unchanged one adds
    // no statement.
    QString now = rows_[rule ? RowRule : RowDefault].row.Value.toString();
    if (now == fUDTNone)
      now = QStringLiteral(".");
    const QString &was = rule ? loadedRule_ : loadedDefault_;
    if (now.compare(was, Qt::CaseInsensitive) == 0)
      continue;
    // Columns of the type follow the change, as a new binding reaches them.
    if (was != QLatin1String("."))
      statements << fUDTUnbind(rule, name_);
    if (now != QLatin1String("."))
      statements << fUDTBind(rule, now, name_);
  }
  if (!statements.isEmpty())
    fUDTRunAll(*db, statements);
  // The name is joined into a new string because loadUDT takes a reference and clears owner_ and
  // name_ at its start.
  loadUDT(owner_ + QLatin1Char('.') + name_);
}

void fUDT::showWhereUsed() {
  std::shared_ptr<SQLDMO::UserDefinedDatatype> t;
  QStringList lines;
  {
    // The wait cursor covers only the reading and is gone before a message or the list opens.
    mainMod::WaitCursor wait;
    try {
      t = bObjDmo2::GetUserDatatype(gSQLServer.get(), db_, owner_ + QLatin1Char('.') + name_);
      if (t)
        for (const auto &c : t->ListBoundColumns()) {
          const SQLDMO::DBObject p = c->Parent();
          lines << tds::quoteOwnerName(p.Owner, p.Name).text() + QLatin1Char('.') + tds::quoteName(c->Name()).text();
        }
    } catch (const SQLDMO::Error &e) {
      mainMod::NormalCursor();
      schema::ShowTypeError(this, e.Number(), e.Description());
      return;
    }
  }
  if (!t) {
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + GetText(982));
    return;
  }
  fUsed used(this);
  used.lst()->addItems(lines);
  used.setWindowTitle(QStringLiteral("# ") + owner_ + QLatin1Char('.') + name_ + QStringLiteral(" # ") + used.windowTitle());
  used.setProperty("HelpContextID", fUDTHelp);
  used.exec();
}

// The grid's moving keys and Esc; every other key is the cell editor's.
bool fUDT::eventFilter(QObject *obj, QEvent *event) {
  if (obj == flex_ && event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    // Without a current cell r is -1, and Up and Down both lead to row 0. At the ends the row
    // stays: with 8 rows, Down on row 7 gives 7.
    const int r = flex_->currentRow(), last = flex_->rowCount() - 1;
    int target = -1;
    switch (ke->key()) {
    case Qt::Key_Escape:
      close();
      return true;
    case Qt::Key_Up: target = qMax(0, r - 1); break;
    case Qt::Key_Down: target = qMin(last, r + 1); break;
    case Qt::Key_Home:
    case Qt::Key_PageUp: target = 0; break;
    case Qt::Key_End:
    case Qt::Key_PageDown: target = last; break;
    // Not handled here, so the key goes on to the cell editor's filter.
    default: return QDialog::eventFilter(obj, event);
    }
    if (target >= 0)
      flex_->setCurrentCell(target, 2);
    return true;
  }
  return QDialog::eventFilter(obj, event);
}

// Tells the host once per window, since one closing can come through here twice. A new type never
// saved has no name and isn't announced.
void fUDT::announce() {
  if (announced_ || name_.isEmpty())
    return;
  announced_ = true;
  host::current()->objectsChanged(db_, host::Objects::DataTypes, name_);
}

void fUDT::closeEvent(QCloseEvent *event) {
  editor_->CommitCellEdit();
  announce();
  // For a visible dialog this leads on to reject and so to done, where the second announce returns
  // at once.
  QDialog::closeEvent(event);
}

void fUDT::done(int r) {
  // Needed for endings that don't pass through closeEvent, such as a direct accept or reject.
  announce();
  QDialog::done(r);
}
