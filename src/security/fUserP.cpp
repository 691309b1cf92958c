#include "fUserP.h"

#include "FlexEdit.h"
#include "SecurityUtil.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::gSQLServer;

using security::BusyCursor;

namespace {

QAction *addButton(QToolBar *bar, const char *key, QStyle::StandardPixmap icon, int tip) {
  QAction *a = bar->addAction(bar->style()->standardIcon(icon), QString());
  a->setObjectName(QString::fromLatin1(key));
  a->setToolTip(GetText(tip).remove(QLatin1Char('&')));
  return a;
}

// A window's toolbar, starting with its End button.
QToolBar *newToolBar(QDialog *window) {
  auto *bar = new QToolBar(window);
  bar->setObjectName(QStringLiteral("tBar"));
  QObject::connect(addButton(bar, "End", QStyle::SP_DialogCloseButton, 997), &QAction::triggered, window, &QDialog::reject);
  bar->addSeparator();
  return bar;
}

QAction *findButton(const QToolBar *bar, const char *key) { return bar->findChild<QAction *>(QLatin1String(key)); }

// The description alone under text 1986, with the error icon.
void showFailure(QWidget *parent, const QString &description) {
  QApplication::restoreOverrideCursor();
  QMessageBox::critical(parent, GetText(1986), description);
}

// Every user with access, or only the orphaned ones, read under the
// hourglass; a failure is shown unless `quiet`, and gives false.
bool readUsers(QWidget *parent, const QString &db, bool orphans, QList<mainMod::DbUserEntry> &users, bool quiet = false) {
  QString description;
  qint32 n = 0;
  {
    BusyCursor busy;
    n = orphans ? mainMod::GetOrphanUsers(db, users, description) : mainMod::GetDatabaseUsers(db, users, description);
  }
  if (n != 0 && !quiet)
    showFailure(parent, description);
  return n == 0;
}

bool isDbo(const QString &name) { return name.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0; }

} // namespace

// ---- fUserP ----

fUserP::fUserP(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fUserP"));
  auto *lay = new QVBoxLayout(this);
  bar_ = newToolBar(this);
  connect(addButton(bar_, "FitGrid", QStyle::SP_FileDialogDetailedView, 687), &QAction::triggered, this, [this] {
    BusyCursor busy;
    FillGrid();
  });
  connect(addButton(bar_, "Refresh", QStyle::SP_BrowserReload, 357), &QAction::triggered, this, &fUserP::RefreshUsers);
  bar_->addSeparator();
  connect(addButton(bar_, "Delete", QStyle::SP_TrashIcon, 1105), &QAction::triggered, this, &fUserP::DropCurrent);
  connect(addButton(bar_, "Property", QStyle::SP_FileDialogInfoView, 1108), &QAction::triggered, this, &fUserP::FixOrphans);
  lay->addWidget(bar_);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Flex"));
  security::PrepareGrid(grid_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  security::KeepFitted(grid_, [this] { fitColumns(); });
  connect(grid_, &QTableWidget::currentCellChanged, this, [this] {
    if (!filling_)
      currentRow();
  });
  lay->addWidget(grid_, 1);
  resize(Twips::ToPixels(7200), Twips::ToPixels(4800));
  mainMod::PrepareForm(this);
  currentRow();
}

QAction *fUserP::Button(const char *key) const { return findButton(bar_, key); }

void fUserP::UsersData(const QList<mainMod::DbUserEntry> &colDB, const QString &szDBName) {
  users_ = colDB;
  dbName_ = szDBName;
  setWindowTitle(mainMod::ReplaceTokens(GetText(1100), {QStringLiteral("1%")}, {szDBName}));
  mainMod::FitCaption(this);
  FillGrid();
}

void fUserP::FillGrid() {
  // A refill keeps the user the row was on: the buttons still act on that user.
  const int was = grid_->currentRow();
  const QString keep = was >= 0 && grid_->item(was, 3) ? grid_->item(was, 3)->text() : QString();
  filling_ = true;
  grid_->setUpdatesEnabled(false);
  grid_->clear();
  grid_->setRowCount(0);
  grid_->setColumnCount(4);
  grid_->setHorizontalHeaderLabels({QString(), GetText(1101), GetText(1102), GetText(1103)});
  grid_->setColumnWidth(0, Twips::ToPixels(300));
  grid_->setColumnWidth(1, Twips::ToPixels(800));
  grid_->setRowCount(int(users_.size()));
  for (int r = 0; r < users_.size(); ++r) {
    const auto &u = users_[r];
    for (int c = 0; c < 4; ++c)
      grid_->setItem(r, c, new QTableWidgetItem);
    grid_->item(r, 2)->setText(u.LogName);
    grid_->item(r, 3)->setText(u.Name);
    if (u.Mapped) {
      FlexEdit::SetCellPicture(grid_, r, 1, FlexEdit::PicCheckTicked);
      FlexEdit::SetCellLocked(grid_, r, 1, true);
    } else {
      FlexEdit::SetCellPicture(grid_, r, 1, FlexEdit::PicCross);
    }
    for (int c : {1, 2})
      grid_->item(r, c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  mainMod::FixGridHeader(grid_);
  grid_->setUpdatesEnabled(true);
  fitColumns();
  markedRow_ = -1;
  if (!users_.isEmpty()) {
    int row = 0;
    for (int r = 0; r < users_.size(); ++r)
      if (!keep.isEmpty() && users_[r].Name == keep)
        row = r;
    grid_->setCurrentCell(row, 2);
    grid_->scrollToItem(grid_->item(row, 2));
  }
  filling_ = false;
  currentRow();
}

// The user column takes a third of the grid, the login column the rest.
void fUserP::fitColumns() {
  if (grid_->columnCount() != 4)
    return;
  grid_->setColumnWidth(3, qMax(Twips::ToPixels(1200), grid_->viewport()->width() / 3));
  FlexEdit::FitColumn(grid_, 2, Twips::FromPixels(grid_->columnWidth(3)));
}

bool fUserP::currentIsOrphan() const {
  const int r = grid_->currentRow();
  if (r < 0 || r >= users_.size())
    return false;
  return !users_[r].Mapped && !isDbo(users_[r].Name);
}

void fUserP::currentRow() {
  const int r = grid_->currentRow();
  if (markedRow_ != r) {
    if (markedRow_ >= 0 && markedRow_ < grid_->rowCount())
      FlexEdit::SetCellPicture(grid_, markedRow_, 0, 0);
    if (r >= 0 && r < grid_->rowCount())
      FlexEdit::SetCellPicture(grid_, r, 0, FlexEdit::PicRowMarker);
    markedRow_ = r;
  }
  const bool orphan = currentIsOrphan();
  Button("Delete")->setEnabled(orphan);
  Button("Property")->setEnabled(orphan);
}

void fUserP::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (warned_)
    return;
  warned_ = true;
  // The warning comes first, over this window, before the list is used.
  QTimer::singleShot(0, this, [this] {
    security::ShowTextWindow(this, windowTitle(), GetText(1107), 302);
    fitColumns();
  });
}

void fUserP::RefreshUsers() {
  QList<mainMod::DbUserEntry> users;
  if (readUsers(this, dbName_, false, users))
    UsersData(users, dbName_);
}

void fUserP::DropCurrent() {
  if (!currentIsOrphan())
    return;
  const QString name = users_[grid_->currentRow()].Name;
  const QString question = mainMod::ReplaceTokens(GetText(1106), {QStringLiteral("1%")}, {name});
  if (QMessageBox::question(this, mainMod::ExeBaseName(), question, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  try {
    BusyCursor busy;
    auto db = gSQLServer->Databases().Item(dbName_);
    db->ExecuteImmediate("EXEC sp_dropuser "_sql + mainMod::QuoteText(mainMod::EscapeQuotes(name)));
  } catch (const SQLDMO::Error &e) {
    showFailure(this, e.Description());
    return;
  }
  RefreshUsers();
}

void fUserP::FixOrphans() {
  if (!currentIsOrphan())
    return;
  const QString user = users_[grid_->currentRow()].Name;
  QList<mainMod::DbUserEntry> orphans;
  if (!readUsers(this, dbName_, true, orphans) || orphans.isEmpty())
    return;
  {
    fChgUser fix(this);
    fix.UsersData(orphans, dbName_);
    fix.FillLists();
    // It opens on the user whose row the fix button was pressed on.
    if (const int at = fix.Orphans()->findText(user); at >= 0)
      fix.Orphans()->setCurrentIndex(at);
    fix.exec();
  }
  QList<mainMod::DbUserEntry> users;
  if (readUsers(this, dbName_, false, users, true))
    UsersData(users, dbName_);
}

// ---- fChgUser ----

fChgUser::fChgUser(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fChgUser"));
  auto *lay = new QVBoxLayout(this);
  bar_ = newToolBar(this);
  connect(addButton(bar_, "Run", QStyle::SP_MediaPlay, 608), &QAction::triggered, this, &fChgUser::Run);
  connect(addButton(bar_, "Refresh", QStyle::SP_BrowserReload, 6), &QAction::triggered, this, &fChgUser::RefreshOrphans);
  lay->addWidget(bar_);
  auto *form = new QGridLayout;
  const int labels[2] = {1110, 1111};
  for (int i = 0; i < 2; ++i) {
    auto *l = new QLabel(GetText(labels[i]), this);
    l->setObjectName(QStringLiteral("lbl(%1)").arg(i));
    cbo_[i] = new QComboBox(this);
    cbo_[i]->setObjectName(QStringLiteral("cbo(%1)").arg(i));
    connect(cbo_[i], &QComboBox::currentIndexChanged, this, &fChgUser::choiceChanged);
    form->addWidget(l, i, 0);
    form->addWidget(cbo_[i], i, 1);
  }
  form->setColumnStretch(1, 1);
  form->setColumnMinimumWidth(2, Twips::ToPixels(200));
  lay->addLayout(form);
  lay->addStretch(1);
  Button("Run")->setEnabled(false);
  resize(Twips::ToPixels(5600), Twips::ToPixels(1700));
  mainMod::PrepareForm(this);
  // Only the width follows the user.
  setFixedHeight(height());
}

QAction *fChgUser::Button(const char *key) const { return findButton(bar_, key); }

void fChgUser::UsersData(const QList<mainMod::DbUserEntry> &colDB, const QString &szDBName) {
  orphans_ = colDB;
  dbName_ = szDBName;
  setWindowTitle(mainMod::ReplaceTokens(GetText(1109), {QStringLiteral("1%")}, {szDBName}));
  mainMod::FitCaption(this);
}

void fChgUser::FillLists() {
  // A refill keeps the user's choices that are still listed.
  const QString orphan = cbo_[0]->currentText(), login = cbo_[1]->currentText();
  filling_ = true;
  BusyCursor busy;
  cbo_[0]->clear();
  cbo_[1]->clear();
  for (const auto &u : orphans_)
    cbo_[0]->addItem(u.Name);
  try {
    auto &logins = gSQLServer->Logins();
    logins.Refresh(true);
    for (const auto &l : logins)
      if (l->Type() == 2 && l->GetUserName(dbName_).isEmpty())
        cbo_[1]->addItem(l->Name());
  } catch (const SQLDMO::Error &) {
    // without the logins there is nothing to map onto; the list stays empty
  }
  cbo_[1]->setCurrentIndex(login.isEmpty() ? -1 : cbo_[1]->findText(login));
  filling_ = false;
  const int kept = orphan.isEmpty() ? -1 : cbo_[0]->findText(orphan);
  cbo_[0]->setCurrentIndex(kept >= 0 ? kept : cbo_[0]->count() > 0 ? 0 : -1);
  choiceChanged();
}

void fChgUser::choiceChanged() {
  if (filling_)
    return;
  Button("Run")->setEnabled(cbo_[0]->currentIndex() >= 0 && cbo_[1]->currentIndex() >= 0);
}

void fChgUser::RefreshOrphans() {
  QList<mainMod::DbUserEntry> orphans;
  if (!readUsers(this, dbName_, true, orphans, true))
    orphans = orphans_;
  UsersData(orphans, dbName_);
  FillLists();
}

void fChgUser::Run() {
  if (!Button("Run")->isEnabled())
    return;
  const QString user = cbo_[0]->currentText();
  const QString login = cbo_[1]->currentText();
  try {
    BusyCursor busy;
    auto db = gSQLServer->Databases().Item(dbName_);
    db->ExecuteWithResults("EXEC sp_change_users_login 'Update_One', "_sql + mainMod::QuoteText(mainMod::EscapeQuotes(user)) +
                           ", "_sql + mainMod::QuoteText(mainMod::EscapeQuotes(login)));
  } catch (const SQLDMO::Error &e) {
    security::ShowErrorLine(this, e.Number(), e.Description());
    return;
  }
  filling_ = true;
  cbo_[0]->removeItem(cbo_[0]->currentIndex());
  cbo_[1]->removeItem(cbo_[1]->currentIndex());
  cbo_[1]->setCurrentIndex(-1);
  filling_ = false;
  choiceChanged();
}

namespace security {

void SearchOrphanedUsers(const QString &sDbName, QWidget *owner) {
  QList<mainMod::DbUserEntry> users;
  if (!readUsers(owner, sDbName, false, users))
    return;
  fUserP w(owner);
  w.UsersData(users, sDbName);
  w.exec();
}

} // namespace security
