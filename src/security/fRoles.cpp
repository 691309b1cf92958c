/*
 * Creates a database role or edits the members of an existing one, with a small picker for
 * choosing new members. LoadRole decides between the two by whether a role name is given, and Save
 * turns the first into the second by adding the role and calling LoadRole with its name. Members
 * are added and dropped on the server at once, without waiting for Save. members_ and the grid
 * lines share one order, options sets which controls are usable, and loading_ silences the change
 * handlers while code fills the widgets.
 */
#include "fRoles.h"

#include "FlexEdit.h"
#include "SecurityUtil.h"
#include "Twips.h"
#include "WindowHost.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModSecurity.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;

using security::BusyCursor;

// Shows a list that the caller fills through List and reads back after exec; nothing is changed on
// the server here.
fAddR::fAddR(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fAddR"));
  setWindowTitle(GetText(75));
  auto *lay = new QVBoxLayout(this);
  auto *l = new QLabel(GetText(76), this);
  l->setObjectName(QStringLiteral("lbl"));
  lay->addWidget(l);
  lst_ = new QListWidget(this);
  lst_->setObjectName(QStringLiteral("lst"));
  lay->addWidget(lst_, 1);
  auto *b = new QHBoxLayout;
  auto *ok = new QPushButton(GetText(80), this);
  ok->setObjectName(QStringLiteral("cmd(1)"));
  auto *close = new QPushButton(GetText(997), this);
  close->setObjectName(QStringLiteral("cmd(0)"));
  b->addStretch(1);
  b->addWidget(ok);
  b->addWidget(close);
  lay->addLayout(b);
  connect(ok, &QPushButton::clicked, this, [this] {
    // OK is the one button that clears cancelled_. Close goes through reject and leaves it as it
    // was, which is how AddMembers tells the two apart.
    cancelled_ = false;
    accept();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  setFixedSize(Twips::ToPixels(4500), Twips::ToPixels(4800));
}

fRoles::fRoles(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fRoles"));
  auto *lay = new QVBoxLayout(this);
  auto *g = new QGridLayout;
  const int labels[2] = {71, 0};
  for (int i = 0; i < 2; ++i) {
    lbl_[i] = new QLabel(i == 0 ? GetText(labels[i]) : QStringLiteral("Password"), this);
    lbl_[i]->setObjectName(QStringLiteral("lbl(%1)").arg(i));
    tDati_[i] = new QLineEdit(this);
    tDati_[i]->setObjectName(QStringLiteral("tDati(%1)").arg(i));
    // The limit of 50 characters applies to the role name and the password alike.
    tDati_[i]->setMaxLength(50);
  }
  tDati_[1]->setEchoMode(QLineEdit::Password);
  opt_[0] = new QRadioButton(QStringLiteral("Standard Role"), this);
  opt_[1] = new QRadioButton(QStringLiteral("Application Role"), this);
  for (int i = 0; i < 2; ++i) {
    opt_[i]->setObjectName(QStringLiteral("opt(%1)").arg(i));
    // setChecked doesn't emit clicked, so LoadRole has to call options itself after choosing a
    // button.
    connect(opt_[i], &QRadioButton::clicked, this, &fRoles::options);
  }
  g->addWidget(lbl_[0], 0, 0);
  g->addWidget(tDati_[0], 0, 1);
  g->addWidget(opt_[0], 1, 0, 1, 2);
  g->addWidget(opt_[1], 2, 0, 1, 2);
  g->addWidget(lbl_[1], 3, 0);
  g->addWidget(tDati_[1], 3, 1);
  lay->addLayout(g);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Flex"));
  security::PrepareGrid(grid_);
  security::KeepFitted(grid_, [this] { FlexEdit::FitColumn(grid_, 1, 300); });
  lay->addWidget(grid_, 1);
  auto *b = new QHBoxLayout;
  // The index fixes the role of each button: 0 closes, 1 saves, 2 opens the permissions, 3 adds
  // members, 4 removes one. All but close start disabled until LoadRole and options have seen the
  // role.
  const int texts[5] = {997, 29, 500, 361, 72};
  for (int i = 0; i < 5; ++i) {
    cmd_[i] = new QPushButton(GetText(texts[i]), this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    cmd_[i]->setAutoDefault(false);
  }
  b->addWidget(cmd_[3]);
  b->addWidget(cmd_[4]);
  b->addWidget(cmd_[2]);
  b->addStretch(1);
  b->addWidget(cmd_[1]);
  b->addWidget(cmd_[0]);
  lay->addLayout(b);
  for (int i = 1; i < 5; ++i)
    cmd_[i]->setEnabled(false);
  connect(cmd_[0], &QPushButton::clicked, this, &QDialog::reject);
  connect(cmd_[1], &QPushButton::clicked, this, &fRoles::Save);
  // The permissions window compares plain names, so brackets are taken out of the role name first;
  // 900 is its kind for a role.
  connect(cmd_[2], &QPushButton::clicked, this, [this] {
    QString name = role_;
    name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    mainMod::ShowObjectPermissions(dbName_, name, 900, this);
  });
  connect(cmd_[3], &QPushButton::clicked, this, &fRoles::AddMembers);
  connect(cmd_[4], &QPushButton::clicked, this, &fRoles::RemoveCurrent);
  // Ignored during loading, as otherwise LoadRole's own setText would enable the save button for a
  // role that already exists.
  connect(tDati_[0], &QLineEdit::textChanged, this, [this](const QString &t) {
    if (!loading_)
      cmd_[1]->setEnabled(!t.trimmed().isEmpty());
  });
  connect(tDati_[1], &QLineEdit::textChanged, this, [this] {
    if (!loading_)
      cmd_[1]->setEnabled(true);
  });
  // Column 0 holds just the picture, so the cursor is pushed on to the name. The nested signal
  // arrives with column 1 and ends there.
  connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int col) {
    if (!loading_ && col == 0)
      grid_->setCurrentCell(row, 1);
  });
  setFixedSize(Twips::ToPixels(6000), Twips::ToPixels(6200));
  mainMod::CenterForm(this);
}

// Tells the host once that the roles may have changed, even if done runs again. The names are
// copied beforehand because no member may be touched after QDialog::done. A new role that was
// never saved has an empty role_, and nothing is announced.
void fRoles::done(int r) {
  const bool first = !closed_;
  closed_ = true;
  const QString db = dbName_, role = role_;
  QDialog::done(r); // may delete the window
  if (first && !role.isEmpty())
    host::current()->objectsChanged(db, host::Objects::Roles, role);
}

// Looks the database up on first use and keeps it. Callers use it inside their try blocks, so an
// SQLDMO::Error from the lookup ends up in their handlers.
std::shared_ptr<SQLDMO::Database> fRoles::database() {
  if (!db_)
    db_ = host::current()->server()->Databases().Item(dbName_);
  return db_;
}

// An empty sRole means a new role. Name and type can be set only then; for an existing role they
// are shown but locked. A failure is stored in errNumber_ and errText_ instead of being shown, and
// the grid and options are then left alone.
void fRoles::LoadRole(const QString &sName, const QString &sRole) {
  loading_ = true;
  dbName_ = sName;
  role_ = sRole;
  isNew_ = sRole.isEmpty();
  errNumber_ = 0;
  errText_.clear();
  tDati_[0]->setEnabled(isNew_);
  opt_[0]->setEnabled(isNew_);
  opt_[1]->setEnabled(isNew_);
  cmd_[2]->setEnabled(!isNew_);
  BusyCursor busy;
  members_.clear();
  if (isNew_) {
    setWindowTitle(GetText(73) + GetText(70));
    opt_[0]->setChecked(true);
  } else {
    setWindowTitle(GetText(73) + QStringLiteral(" '") + sRole + QStringLiteral("'"));
    try {
      auto role = database()->DatabaseRoles().Item(sRole);
      tDati_[0]->setText(role->Name());
      isPublic_ = role->Name().toUpper() == QLatin1String("PUBLIC");
      // Fixed roles can't have their permissions edited here, with public as the exception.
      cmd_[2]->setEnabled(!role->IsFixedRole() || isPublic_);
      opt_[role->AppRole() ? 1 : 0]->setChecked(true);
      // An application role has no members, so the list stays empty for it.
      if (!role->AppRole())
        members_ = role->Members().names();
    } catch (const SQLDMO::Error &e) {
      errNumber_ = e.Number();
      errText_ = e.Description();
    }
  }
  if (errNumber_ == 0) {
    // The order matters: options looks at the number of grid rows to decide on the remove button.
    fillGrid();
    options();
  }
  loading_ = false;
  mainMod::FitCaption(this);
}

void fRoles::fillGrid() {
  // The old value is restored rather than set to false, because LoadRole calls this while its own
  // loading is still going on.
  const bool was = loading_;
  loading_ = true;
  grid_->clear();
  grid_->setColumnCount(2);
  grid_->setRowCount(0);
  grid_->setHorizontalHeaderLabels({GetText(513), QString()});
  grid_->setColumnWidth(0, Twips::ToPixels(500));
  for (const QString &m : members_) {
    const int r = grid_->rowCount();
    grid_->insertRow(r);
    FlexEdit::SetCellPicture(grid_, r, 0, FlexEdit::PicUser);
    grid_->setItem(r, 1, new QTableWidgetItem(m));
  }
  mainMod::FixGridHeader(grid_);
  FlexEdit::FitColumn(grid_, 1, 300);
  if (grid_->rowCount() > 0)
    grid_->setCurrentCell(0, 1);
  loading_ = was;
}

// Members belong to standard roles, and adding them needs a role that exists on the server, so a
// new role gets the add button only after Save. Removing also needs a row and is barred for
// public. The password is open just for a new application role.
void fRoles::options() {
  const bool standard = opt_[0]->isChecked();
  grid_->setEnabled(standard);
  cmd_[3]->setEnabled(standard && !isNew_);
  cmd_[4]->setEnabled(standard && grid_->rowCount() > 0 && !isPublic_);
  tDati_[1]->setEnabled(!standard && isNew_);
  lbl_[1]->setEnabled(!standard && isNew_);
}

void fRoles::Save() {
  const QString name = tDati_[0]->text().trimmed();
  // Trimmed as the login windows trim theirs, so that the same typing gives the same password.
  const QString password = tDati_[1]->text().trimmed();
  if (name.isEmpty())
    return;
  // If the server refuses, the window keeps what was typed, so the user can correct it and save
  // again.
  try {
    BusyCursor busy;
    database()->DatabaseRoles().Add(SQLDMO::DatabaseRole::New(name, opt_[1]->isChecked(), password));
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowError(this, e.Number(), e.Description());
    return;
  }
  tDati_[1]->clear();
  LoadRole(dbName_, name);
  if (grid_->isEnabled())
    grid_->setFocus();
  // Comes last because clearing a typed password above fires its textChanged handler, which
  // enables this button again.
  cmd_[1]->setEnabled(false);
}

// Relies on grid line r being members_[r]. The entry leaves the list after DropMember has
// returned, so a refused drop changes neither the list nor the grid.
void fRoles::RemoveCurrent() {
  const int r = grid_->currentRow();
  if (r < 0 || r >= members_.size())
    return;
  try {
    BusyCursor busy;
    database()->DatabaseRoles().Item(role_)->DropMember(grid_->item(r, 1)->text());
    members_.removeAt(r);
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowError(this, e.Number(), e.Description());
    grid_->setFocus();
    return;
  }
  fillGrid();
  options();
  grid_->setFocus();
}

// Gathers users and roles, takes out those who are members already, lets the user tick some of the
// rest and adds them. Errors are noted in errNumber and shown at the end, after the busy cursor
// and the picker are gone.
void fRoles::AddMembers() {
  QStringList candidates;
  qint32 errNumber = 0;
  QString errText;
  {
    BusyCursor busy;
    try {
      const auto users = mainMod::ResultsToArray(database()->EnumUsers().get(), false);
      for (int i = 0; users.isArray() && i < users.rows(); ++i) {
        const QString user = users.at(0, i).toString().trimmed();
        // The user mapped to the sa login and dbo are not offered.
        if (users.at(2, i).toString().trimmed().toUpper() == QLatin1String("SA") || user.toUpper() == QLatin1String("DBO"))
          continue;
        if (!candidates.contains(user))
          candidates << user;
      }
      database()->DatabaseRoles().Refresh(true);
      // Fixed roles and the role itself are left out, the latter because a role can't be its own
      // member.
      for (const auto &r : database()->DatabaseRoles())
        if (!r->IsFixedRole() && r->Name().toUpper() != role_.toUpper() && !candidates.contains(r->Name()))
          candidates << r->Name();
    } catch (const SQLDMO::Error &e) {
      candidates.clear();
      errNumber = e.Number();
      errText = e.Description();
    }
  }
  QStringList offered;
  // Membership is compared without regard to case: with ann and bob as candidates and ANN as a
  // member, only bob is offered.
  for (const QString &c : candidates) {
    bool member = false;
    for (const QString &m : members_)
      member = member || m.toUpper() == c.toUpper();
    if (!member)
      offered << c;
  }
  // The error number is tested too, since a failed read also leaves the list empty and must not be
  // reported as having nobody left to add.
  if (errNumber == 0 && offered.isEmpty()) {
    mainMod::ShowInfo(this, GetText(77));
    return;
  }
  if (errNumber == 0) {
    fAddR picker(this);
    for (const QString &c : offered) {
      auto *item = new QListWidgetItem(c, picker.List());
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // An item shows a check box only once it has a check state, so the flag alone wouldn't be
      // enough.
      item->setCheckState(Qt::Unchecked);
    }
    picker.exec();
    if (!picker.Cancelled()) {
      try {
        auto role = database()->DatabaseRoles().Item(role_);
        for (int i = 0; i < picker.List()->count(); ++i) {
          if (picker.List()->item(i)->checkState() != Qt::Checked)
            continue;
          // A name joins members_ after the server has accepted it. The first failure ends the
          // loop, and ticked names after it are not tried.
          role->AddMember(picker.List()->item(i)->text());
          members_ << picker.List()->item(i)->text();
        }
      } catch (const SQLDMO::Error &e) {
        errNumber = e.Number();
        errText = e.Description();
      }
    }
  }
  if (errNumber != 0) {
    mainMod::ShowError(this, errNumber, errText);
  } else {
    fillGrid();
    options();
  }
  grid_->setFocus();
}
