/*
 * Shows the permissions of one subject as a grid of steppable cells and sends the edits to the
 * server. SetObj fixes the subject and its kind, load reads rows and permissions into rows_ with
 * an untouched copy in loaded_, and fill draws the rows the filter lets through, recording in
 * shown_ which row each grid line stands for. StepCell edits rows_ alone; nothing reaches the
 * server until apply compares rows_ with loaded_ index by index and issues a Grant, Deny or Revoke
 * for each difference. Apply, refresh and a saved column window then end in load, which starts
 * again from the server's state.
 */
#include "fPrivil.h"

#include "FlexEdit.h"
#include "GridHelpers.h"
#include "SecurityUtil.h"
#include "Twips.h"
#include "bObjDmo2.h"
#include "fPrivCol.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::gSQLServer;

using security::BusyCursor;

namespace {

// Object privilege bits by column index, and the statement permissions'.
constexpr qint32 kObjectBits[6] = {1, 2, 4, 8, 16, 32};
const char *const kObjectHeaders[6] = {"SELECT", "INSERT", "UPDATE", "DELETE", "EXEC", "DRI"};
// Position i here, in kStatementTexts and in a row's item i all mean the same permission, so the
// two arrays must be reordered together. The bits don't rise with the index: item 5 is 2048,
// although item 4 is already 16384.
constexpr qint32 kStatementBits[7] = {128, 512, 1024, 4096, 16384, 2048, 8192};
constexpr int kStatementTexts[7] = {1360, 1361, 1362, 1363, 1364, 1365, 1366};

} // namespace

// Builds the widgets without any data. The kind is still 0 at this point, so whatever depends on
// it is set in SetObj or worked out when a handler runs.
fPrivil::fPrivil(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fPrivil"));
  setModal(true);
  auto *lay = new QVBoxLayout(this);
  auto *opts = new QHBoxLayout;
  for (int i = 0; i < 2; ++i) {
    opt_[i] = new QRadioButton(this);
    opt_[i]->setObjectName(QStringLiteral("opt(%1)").arg(i));
    opts->addWidget(opt_[i]);
    // The clicked signal is used because setChecked doesn't emit it: the setChecked below runs
    // before grid_ exists, and a handler on toggled would call fill too early. The handler redraws
    // from rows_ without reloading, so pending edits survive a change of filter.
    connect(opt_[i], &QRadioButton::clicked, this, [this] {
      BusyCursor busy;
      fill();
    });
  }
  opts->addStretch(1);
  opt_[0]->setChecked(true);
  lay->addLayout(opts);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Flex"));
  security::PrepareGrid(grid_);
  grid_->installEventFilter(this);
  // The mode is asked for inside the lambda, at each refit, since SetObj sets kind_ only after the
  // constructor has finished.
  security::KeepFitted(grid_, [this] { FlexEdit::FitColumn(grid_, 1, isStatementMode() ? 1000 : 1500); });
  lay->addWidget(grid_, 1);
  auto *buttons = new QHBoxLayout;
  // The index fixes the role of each button: 0 closes, 1 refreshes, 2 applies, 3 opens the column
  // window. The layout below adds them in another order, with close at the far right.
  const int texts[4] = {997, 6, 508, 507};
  for (int i = 0; i < 4; ++i) {
    cmd_[i] = new QPushButton(GetText(texts[i]), this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    // Without this, Enter pressed in the grid could trigger one of the buttons, as QDialog gives
    // its push buttons auto-default behaviour.
    cmd_[i]->setAutoDefault(false);
  }
  buttons->addWidget(cmd_[1]);
  buttons->addWidget(cmd_[2]);
  buttons->addWidget(cmd_[3]);
  buttons->addStretch(1);
  buttons->addWidget(cmd_[0]);
  lay->addLayout(buttons);
  cmd_[3]->setEnabled(false);
  connect(cmd_[0], &QPushButton::clicked, this, &fPrivil::closeClicked);
  connect(cmd_[1], &QPushButton::clicked, this, [this] {
    refresh();
    grid_->setFocus();
  });
  connect(cmd_[2], &QPushButton::clicked, this, [this] {
    apply();
    grid_->setFocus();
  });
  connect(cmd_[3], &QPushButton::clicked, this, &fPrivil::columnsClicked);
  connect(grid_, &QTableWidget::currentCellChanged, this, [this] { currentChanged(); });
  // Space, F2 and a double click step the cell through none, grant and
  // deny; a single click ticks and unticks it.
  security::OnCellClick(grid_, [this](int r, int c) {
    if (c >= 1)
      StepCell(r, c, true);
  });
  resize(Twips::ToPixels(9600), Twips::ToPixels(5600));
}

fPrivil::~fPrivil() = default;

// Call this before showing the window. kind_ has to be set before load, which picks its queries,
// row keys and column layout from it. The name and database name are kept because fetchSubject
// looks the subject up again by them after a refresh of the collections.
void fPrivil::SetObj(std::shared_ptr<SQLDMO::Database> oDb, std::shared_ptr<SQLDMO::SchemaObject> oObj, const QString &sName,
                     qint32 iType) {
  db_ = std::move(oDb);
  obj_ = std::move(oObj);
  name_ = sName;
  kind_ = iType;
  dbName_ = db_ ? db_->Name() : QString();
  switch (kind_) {
  case 200:
    opt_[0]->setText(GetText(504));
    opt_[1]->setText(GetText(505));
    break;
  case 900:
    opt_[0]->setText(GetText(504));
    opt_[1]->setText(GetText(506));
    break;
  // The statement permissions of a database have neither the filter nor column permissions, so
  // those controls are hidden; fill skips the filter test in this mode as well.
  case 100:
    opt_[0]->hide();
    opt_[1]->hide();
    cmd_[3]->hide();
    break;
  default:
    opt_[0]->setText(GetText(502));
    opt_[1]->setText(GetText(503));
    break;
  }
  load();
  mainMod::FitCaption(this);
}

// The key must match what load builds from a permission record: owner.name when the rows are
// objects, since two owners may have objects of the same name, and the plain grantee name
// otherwise.
QString fPrivil::rowKey(const cPrivil &r) const {
  return isGranteeSubject() ? r.oGroup + QLatin1Char('.') + r.oName : r.oName;
}

// Works in three steps: collect the possible rows, lay the permissions over them, then copy the
// result to loaded_. The rows come first so that subjects without any permission are listed too.
// An error ends the reading, but the rows gathered so far are still drawn and the message follows
// once the grid is filled. Pending edits are dropped.
void fPrivil::load() {
  BusyCursor busy;
  rows_.clear();
  loaded_.clear();
  changed_ = false;
  QHash<QString, int> index; // keys compare without regard to case
  // Adds a row unless its lower-cased key is known, so the first of two equal names wins. The
  // index holds positions in rows_, which stay right because load only appends.
  auto add = [&](const cPrivil &r) {
    const QString k = rowKey(r).toLower();
    if (index.contains(k))
      return;
    index.insert(k, int(rows_.size()));
    rows_.append(r);
  };
  // When the subject is an object, its type is given to each grantee row, so that currentChanged
  // and columnsClicked can test the row's type in either direction.
  const qint32 kindType = kind_ == 300 ? 8 : kind_ == 800 ? 4 : kind_ == 600 ? 16 : 0;
  QStringList failures;
  try {
    if (!isGranteeSubject()) {
      const auto users = mainMod::ResultsToArray(db_->EnumUsers().get(), false);
      for (int i = 0; users.isArray() && i < users.rows(); ++i) {
        const QString n = users.at(0, i).toString().trimmed();
        if (n.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
          continue;
        cPrivil r;
        r.oName = n;
        r.oGroup = users.at(1, i).toString().trimmed();
        r.oType = kindType;
        add(r);
      }
      db_->DatabaseRoles().Refresh(true);
      for (const auto &role : db_->DatabaseRoles()) {
        // Fixed roles are left out, apart from public, which can be given permissions like an
        // ordinary role.
        if (role->IsFixedRole() && role->Name() != QLatin1String("public"))
          continue;
        cPrivil r;
        r.oName = role->Name();
        r.IsGroup = true;
        r.oType = kindType;
        add(r);
      }
    } else {
      for (const SQLDMO::DBObject &o : db_->ListObjects(2 | 4 | 8 | 16, 0)) {
        cPrivil r;
        r.oName = o.Name;
        r.oGroup = o.Owner;
        r.oType = o.Type;
        add(r);
      }
    }
    if (isStatementMode()) {
      // The mask 65408 is the sum of the bits from 128 to 32768. It takes in 256 and 32768 too,
      // which have no column; the loop over kStatementBits passes over them.
      for (const SQLDMO::Permission &p : db_->ListDatabasePermissions(65408)) {
        const QString k = p.Grantee.toLower();
        // A grantee that the user and role lists didn't supply still gets a row, so that its
        // permissions can be seen and changed.
        if (!index.contains(k)) {
          cPrivil r;
          r.oName = p.Grantee;
          add(r);
        }
        // The reference is taken after add, because an append may move the list's elements and
        // leave an earlier reference dangling.
        cPrivil &r = rows_[index.value(k)];
        for (int i = 0; i < 7; ++i)
          if (p.PrivilegeType & kStatementBits[i])
            r.SetItemVal(i, p.Granted ? PermGranted : PermDenied);
      }
    } else {
      // The mask 63 is the sum of the six kObjectBits. The call returns records beyond this
      // subject, so the loop filters them by grantee or by object name, without regard to case.
      for (const SQLDMO::Permission &p : db_->ListObjectPermissions(63)) {
        const QString objKey = p.ObjectOwner + QLatin1Char('.') + p.ObjectName;
        int at = -1;
        if (isGranteeSubject()) {
          if (p.Grantee.compare(name_, Qt::CaseInsensitive) != 0)
            continue;
          // A permission on an object that isn't among the listed ones is skipped; in the other
          // direction an unknown grantee is added as a new row.
          at = index.value(objKey.toLower(), -1);
          if (at < 0)
            continue;
        } else {
          if (objKey.compare(name_, Qt::CaseInsensitive) != 0)
            continue;
          at = index.value(p.Grantee.toLower(), -1);
          if (at < 0) {
            cPrivil r;
            r.oName = p.Grantee;
            r.oType = kindType;
            add(r);
            at = int(rows_.size()) - 1;
          }
        }
        ApplyObjectPermission(rows_[at], p, kind_ != 200);
      }
    }
  } catch (const SQLDMO::Error &e) {
    failures << QString::number(e.Number()) + QStringLiteral(" - ") + e.Description();
  }
  // loaded_ has to stay parallel to rows_, same length and same order, because apply finds the old
  // value of a cell by the same index.
  for (const cPrivil &r : rows_) {
    cPrivil copy = r;
    copy.IsChanged = false;
    loaded_.append(copy);
  }
  cmd_[2]->setEnabled(false);
  fill();
  if (!failures.isEmpty())
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + failures.join(QStringLiteral("\r\n")));
}

// Redraws the grid from rows_ without asking the server. Both modes use nine columns: picture,
// name and seven statement permissions, or picture, name, owner and six object permissions, which
// is why the first permission column is 2 or 3. loading_ keeps currentChanged quiet while the rows
// come and go.
void fPrivil::fill() {
  loading_ = true;
  grid_->setUpdatesEnabled(false);
  grid_->clear();
  grid_->setColumnCount(9);
  grid_->setRowCount(0);
  QStringList headers;
  if (isGranteeSubject())
    headers << QString() << GetText(514) << GetText(515);
  else
    headers << QString() << GetText(509) << QString();
  if (isStatementMode()) {
    headers = QStringList{QString(), GetText(509)};
    for (int id : kStatementTexts)
      headers << GetText(id);
  } else {
    for (const char *h : kObjectHeaders)
      headers << QLatin1String(h);
  }
  grid_->setHorizontalHeaderLabels(headers);
  grid_->setColumnWidth(0, Twips::ToPixels(500) / 2 + 8);
  const int first = firstPermColumn();
  if (isStatementMode()) {
    for (int c = 2; c < 9; ++c)
      grid_->setColumnWidth(c, Twips::ToPixels(1050));
  } else {
    grid_->setColumnWidth(2, isGranteeSubject() ? Twips::ToPixels(900) : 0);
    // The owner column is hidden rather than left out when the rows are grantees, so the object
    // permissions start at column 3 in both directions.
    grid_->setColumnHidden(2, !isGranteeSubject());
    for (int c = 3; c < 9; ++c)
      grid_->setColumnWidth(c, Twips::ToPixels(750));
  }
  shown_.clear();
  for (int i = 0; i < rows_.size(); ++i) {
    const cPrivil &r = rows_[i];
    if (!isStatementMode() && opt_[1]->isChecked() && !r.IsSet())
      continue;
    const int g = grid_->rowCount();
    grid_->insertRow(g);
    shown_.append(i);
    int icon;
    int na = 0;
    if (isGranteeSubject()) {
      icon = (r.oType == 8 || r.oType == 2) ? FlexEdit::PicTable : r.oType == 4 ? FlexEdit::PicView : FlexEdit::PicProcedure;
      na = NotApplicableColumns(r.oType);
      grid_->setItem(g, 2, new QTableWidgetItem(r.oGroup));
    } else {
      icon = r.IsGroup ? FlexEdit::PicGroup : FlexEdit::PicUser;
      if (!isStatementMode())
        na = NotApplicableColumns(kind_ == 300 ? 8 : kind_ == 800 ? 4 : 16);
    }
    FlexEdit::SetCellPicture(grid_, g, 0, icon);
    grid_->setItem(g, 1, new QTableWidgetItem(r.oName));
    const int count = isStatementMode() ? 7 : 6;
    for (int i2 = 0; i2 < count; ++i2) {
      const int col = first + i2;
      const qint32 v = r.ItemVal(i2);
      // Bit i of na stands for permission i: a mask with 16 set locks item 4, the EXEC cell.
      // StepCell refuses locked cells, so these values can't be edited.
      if ((na & (1 << i2)) || v == PermNotApplicable) {
        FlexEdit::SetCellLocked(grid_, g, col, true);
        continue;
      }
      FlexEdit::SetCellPicture(grid_, g, col, isStatementMode() ? (v == 2 ? FlexEdit::PicCross : v == 1 ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty)
                                                                : PermissionPicture(v));
    }
  }
  // a header wider than its design width keeps its whole text
  const QFontMetrics fm(grid_->horizontalHeader()->font());
  int permWidth = 0;
  for (int c = 0; c < 9; ++c) {
    if (QTableWidgetItem *h = grid_->horizontalHeaderItem(c))
      h->setTextAlignment(c >= first ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    if (c >= first) {
      grid_->setColumnWidth(c, std::max(grid_->columnWidth(c), fm.horizontalAdvance(headers.value(c)) + 12));
      permWidth += grid_->columnWidth(c);
    }
  }
  // Leaves 2400 twips for the name column beside the others. The window is widened just while it
  // isn't visible, so a later refill doesn't undo a size the user has chosen.
  const int wanted = permWidth + grid_->columnWidth(0) + (isGranteeSubject() ? grid_->columnWidth(2) : 0) + Twips::ToPixels(2400);
  if (!isVisible() && width() < wanted)
    resize(wanted, height());
  FlexEdit::FitColumn(grid_, 1, isStatementMode() ? 1000 : 1500);
  mainMod::FixGridHeader(grid_);
  grid_->setUpdatesEnabled(true);
  loading_ = false;
  if (grid_->rowCount() > 0) {
    grid_->setCurrentCell(0, 1);
    grid_->scrollToTop();
  }
  // Called directly because changes made under loading_ were ignored, and an empty grid gets no
  // current cell at all; the column button must be switched off then.
  currentChanged();
}

// Moves a cell on by one state, 0 to 1 to 2 and back to 0, or asks ClickedPermission for a click.
// Lines without a row, columns outside the permissions and locked cells are ignored. IsChanged
// stays set when a cell comes round to its loaded value; apply then finds no difference and sends
// nothing. The grid isn't refilled, so a row set to none stays in view under the filter.
void fPrivil::StepCell(int gridRow, int column, bool click) {
  const int idx = RowIndexOfGridRow(gridRow);
  if (idx < 0 || column < firstPermColumn() || column > 8 || FlexEdit::IsCellLocked(grid_, gridRow, column))
    return;
  cPrivil &r = rows_[idx];
  const int i = column - firstPermColumn();
  qint32 v = r.ItemVal(i) + 1;
  if (v > 2)
    v = 0;
  if (click)
    v = security::ClickedPermission(r.ItemVal(i));
  r.SetItemVal(i, v);
  r.IsChanged = true;
  changed_ = true;
  cmd_[2]->setEnabled(true);
  FlexEdit::SetCellPicture(grid_, gridRow, column, PermissionPicture(v));
  grid_->viewport()->update();
}

bool fPrivil::eventFilter(QObject *obj, QEvent *event) {
  if (obj == grid_ && security::IsStepKey(event)) {
    StepCell(grid_->currentRow(), grid_->currentColumn());
    // The key is consumed even if the cell can't be stepped, so the table doesn't act on it as
    // well.
    return true;
  }
  return QDialog::eventFilter(obj, event);
}

// Column permissions exist for types 2, 4 and 8, which fill draws as tables and views. For other
// types, and with no current row, the button is off.
void fPrivil::currentChanged() {
  if (loading_ || isStatementMode())
    return;
  const int idx = RowIndexOfGridRow(grid_->currentRow());
  const qint32 t = idx >= 0 ? rows_[idx].oType : 0;
  cmd_[3]->setEnabled(idx >= 0 && (t == 4 || t == 2 || t == 8));
}

// Finds the database and the subject again by name after a refresh, so that db_ and obj_ don't
// refer to outdated objects. Returns false on failure, reported in a message box or, if errors is
// given, as a line in that list. Without a server it returns false and reports nothing.
bool fPrivil::fetchSubject(QStringList *errors) {
  if (!gSQLServer)
    return false;
  try {
    gSQLServer->Databases().Refresh(true);
    db_ = gSQLServer->Databases().Item(dbName_);
    switch (kind_) {
    case 600: obj_ = bObjDmo2::GetStoredProcedure(gSQLServer.get(), dbName_, name_); break;
    case 300: obj_ = bObjDmo2::GetTable(gSQLServer.get(), dbName_, name_); break;
    case 800: obj_ = bObjDmo2::GetView(gSQLServer.get(), dbName_, name_); break;
    // For a user or role the result isn't kept; the lookup is made for the error it raises when
    // the name can't be found.
    case 200: db_->Users().Item(name_); break;
    case 900: db_->DatabaseRoles().Item(name_); break;
    default: break;
    }
  } catch (const SQLDMO::Error &e) {
    if (errors)
      *errors << QString::number(e.Number()) + QStringLiteral(" - ") + e.Description();
    else
      security::ShowErrorLine(this, e.Number(), e.Description());
    return false;
  }
  // A lookup may also come back null without throwing, so that case is turned into the same
  // not-found report.
  if ((kind_ == 300 || kind_ == 600 || kind_ == 800) && !obj_) {
    if (errors)
      *errors << QString::number(SQLDMO::kErrNotFound) + QStringLiteral(" - ") + GetText(982);
    else
      security::ShowErrorLine(this, SQLDMO::kErrNotFound, GetText(982));
    return false;
  }
  return true;
}

void fPrivil::refresh() {
  if (!isStatementMode() && !fetchSubject())
    return;
  load();
}

// Sends one statement per changed cell and goes on after a failure, so one refused permission
// doesn't hold back the rest. The errors are gathered and shown together at the end. The reload
// takes place after failures too, so refused edits give way to what the server holds.
void fPrivil::apply() {
  QStringList errors;
  const int curRow = grid_->currentRow(), curCol = grid_->currentColumn();
  // Names the row at a grid position by its name and owner text, so that after the reload the
  // cursor returns only if the same row is still there.
  auto identity = [this](int g) {
    auto text = [this, g](int c) { return grid_->item(g, c) ? grid_->item(g, c)->text() : QString(); };
    return text(1) + QLatin1Char('-') + text(2);
  };
  const QString wasIdentity = curRow >= 0 ? identity(curRow) : QString();
  {
    BusyCursor busy;
    for (int i = 0; i < rows_.size(); ++i) {
      const cPrivil &r = rows_[i];
      if (!r.IsChanged)
        continue;
      std::shared_ptr<SQLDMO::SchemaObject> target = obj_;
      QString grantee = r.oName;
      // When the rows are objects, the roles swap: the subject is the grantee and each row's
      // object has to be fetched as the target. A row whose object can't be fetched is reported
      // and skipped.
      if (isGranteeSubject()) {
        grantee = name_;
        const QString objName = r.oGroup + QLatin1Char('.') + r.oName;
        try {
          if (r.oType == 2 || r.oType == 8)
            target = bObjDmo2::GetTable(gSQLServer.get(), dbName_, objName);
          else if (r.oType == 4)
            target = bObjDmo2::GetView(gSQLServer.get(), dbName_, objName);
          else
            target = bObjDmo2::GetStoredProcedure(gSQLServer.get(), dbName_, objName);
        } catch (const SQLDMO::Error &e) {
          errors << QString::number(e.Number()) + QStringLiteral(" - ") + e.Description();
          continue;
        }
        if (!target) {
          errors << QString::number(SQLDMO::kErrNotFound) + QStringLiteral(" - ") + GetText(982) + QStringLiteral(" ") + objName;
          continue;
        }
      }
      const int count = isStatementMode() ? 7 : 6;
      for (int c = 0; c < count; ++c) {
        const qint32 v = r.ItemVal(c);
        // Skips cells equal to their loaded value and those above 2, which are not applicable. If
        // SELECT was 1 and is now 2 while the rest is unchanged, a single Deny with bit 1 goes
        // out.
        if (i >= loaded_.size() || v == loaded_[i].ItemVal(c) || v > 2)
          continue;
        const qint32 bit = isStatementMode() ? kStatementBits[c] : kObjectBits[c];
        try {
          if (isStatementMode()) {
            if (v == 1) db_->Grant(bit, grantee);
            else if (v == 2) db_->Deny(bit, grantee);
            else db_->Revoke(bit, grantee);
          } else if (target) {
            if (v == 1) target->Grant(bit, grantee);
            else if (v == 2) target->Deny(bit, grantee);
            else target->Revoke(bit, grantee);
          }
        } catch (const SQLDMO::Error &e) {
          errors << QString::number(e.Number()) + QStringLiteral(" - ") + e.Description();
        }
      }
    }
  }
  // a subject gone meanwhile is one more line of the report
  if (isStatementMode() || fetchSubject(&errors))
    load();
  if (!isStatementMode() && errors.isEmpty() && curRow >= 0 && curRow < grid_->rowCount() && identity(curRow) == wasIdentity) {
    grid_->setCurrentCell(curRow, curCol);
    Grid::ShowRowAtTop(grid_, curRow);
  }
  if (!errors.isEmpty())
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + errors.join(QStringLiteral("\r\n")));
}

void fPrivil::columnsClicked() {
  const int g = grid_->currentRow();
  const int idx = RowIndexOfGridRow(g);
  if (idx < 0)
    return;
  // Copied, not referenced, because the load further down clears rows_.
  const cPrivil r = rows_[idx];
  if (r.oType != 4 && r.oType != 2 && r.oType != 8)
    return;
  // The column window wants an object and a grantee. Depending on the direction, the row supplies
  // one and name_ the other.
  const QString object = isGranteeSubject() ? r.oGroup + QLatin1Char('.') + r.oName : name_;
  const QString user = isGranteeSubject() ? name_ : r.oName;
  const QString identity = r.oName + QLatin1Char('-') + r.oGroup;
  const int col = grid_->currentColumn();
  bool cancelled = true;
  {
    fPrivCol cols(this);
    cols.Stuff(db_, object, r.oType == 4, user);
    cols.exec();
    cancelled = cols.Cancelled();
  }
  // Reloads only after a save, since column permissions can change what the object's own cells
  // show. The cursor goes back only if the same name and owner are still on that line.
  if (cancelled || !fetchSubject())
    return;
  load();
  const int again = RowIndexOfGridRow(g);
  if (again >= 0 && rows_[again].oName + QLatin1Char('-') + rows_[again].oGroup == identity) {
    grid_->setCurrentCell(g, col);
    Grid::ShowRowAtTop(grid_, g);
  }
}

void fPrivil::closeClicked() {
  if (changed_ && !security::ConfirmDiscard(this))
    return;
  QDialog::reject();
}

void fPrivil::keyPressEvent(QKeyEvent *event) {
  // QDialog's own handling of Esc calls reject, which closes without asking, so plain Esc is taken
  // here and sent through closeClicked.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    closeClicked();
    return;
  }
  QDialog::keyPressEvent(event);
}

void fPrivil::reject() {
  // Esc and the window frame close without the question.
  QDialog::reject();
}
