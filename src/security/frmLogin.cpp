#include "frmLogin.h"

#include "FlexEdit.h"
#include "SecurityUtil.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "bObjDmo.h"
#include "cGrp_Usr.h"
#include "fNtG_U.h"
#include "fPwd.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::gSQLServer;

using security::BusyCursor;

namespace {

const QString kDefaultLanguage = QStringLiteral("<Default>");

} // namespace

cDBItem *cDBLog::GetRole(const QString &role) {
  for (cDBItem &r : Roles)
    if (r.Role == role)
      return &r;
  return nullptr;
}

bool cLogin::AddDB(const QString &sDb, bool bCan) {
  cDBLog entry;
  entry.DBName = sDb;
  entry.CanDB = bCan;
  try {
    auto db = gSQLServer->Databases().Item(sDb);
    auto &roles = db->DatabaseRoles();
    roles.Refresh(true);
    for (const auto &r : roles)
      if (r->IsFixedRole())
        entry.Roles.append({r->Name(), r->Name() == QLatin1String("public")});
    for (const auto &r : roles)
      if (!r->IsFixedRole() && !r->AppRole())
        entry.Roles.append({r->Name(), false});
  } catch (const SQLDMO::Error &) {
    return false;
  }
  dbs_.append(entry);
  return true;
}

cDBLog *cLogin::DbRole(const QString &sDb) {
  for (cDBLog &d : dbs_)
    if (d.DBName == sDb)
      return &d;
  return nullptr;
}

frmLogin::frmLogin(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmLogin"));
  setWindowTitle(GetText(42));
  auto *lay = new QVBoxLayout(this);
  auto *top = new QGridLayout;
  auto *nameLabel = new QLabel(QStringLiteral("Name"), this);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("txtName"));
  name_->setMaxLength(128);
  browse_ = new QPushButton(QStringLiteral("..."), this);
  browse_->setObjectName(QStringLiteral("cmdBrowse"));
  browse_->setToolTip(GetText(1589));
  browse_->setEnabled(false);
  browse_->setFixedWidth(Twips::ToPixels(400));
  passwordLabel_ = new QLabel(QStringLiteral("Password"), this);
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("txtPassword"));
  password_->setMaxLength(128);
  password_->setEchoMode(QLineEdit::Password);
  mainMod::InstallContextMenuBlock(password_);
  top->addWidget(nameLabel, 0, 0);
  top->addWidget(name_, 0, 1);
  top->addWidget(browse_, 0, 2);
  top->addWidget(passwordLabel_, 1, 0);
  top->addWidget(password_, 1, 1);
  lay->addLayout(top);

  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QStringLiteral("TabStrip"));
  tabs_->addTab(GetText(401));
  tabs_->addTab(GetText(218));
  tabs_->addTab(GetText(219));
  lay->addWidget(tabs_);
  auto *pages = new QStackedWidget(this);
  lay->addWidget(pages, 1);

  // General
  auto *general = new QWidget(pages);
  auto *gl = new QVBoxLayout(general);
  authFrame_ = new QGroupBox(GetText(1585), general);
  authFrame_->setObjectName(QStringLiteral("fraAuth"));
  auto *al = new QGridLayout(authFrame_);
  nt_ = new QCheckBox(GetText(1586), authFrame_);
  nt_->setObjectName(QStringLiteral("chkNT"));
  domainLabel_ = new QLabel(GetText(1587), authFrame_);
  domain_ = new QComboBox(authFrame_);
  domain_->setObjectName(QStringLiteral("cboDomain"));
  domain_->setEditable(true);
  // The domain is typed for a login to be made: a listed name must not
  // complete what the user types.
  domain_->setCompleter(nullptr);
  domain_->setInsertPolicy(QComboBox::NoInsert);
  deny_ = new QCheckBox(GetText(1588), authFrame_);
  deny_->setObjectName(QStringLiteral("chkDeny"));
  al->addWidget(nt_, 0, 0, 1, 2);
  al->addWidget(domainLabel_, 1, 0);
  al->addWidget(domain_, 1, 1);
  al->addWidget(deny_, 2, 0, 1, 2);
  gl->addWidget(authFrame_);
  defaultsFrame_ = new QGroupBox(GetText(210), general);
  defaultsFrame_->setObjectName(QStringLiteral("fraDefaults"));
  auto *dl = new QGridLayout(defaultsFrame_);
  database_ = new QComboBox(defaultsFrame_);
  database_->setObjectName(QStringLiteral("cboDatabase"));
  language_ = new QComboBox(defaultsFrame_);
  language_->setObjectName(QStringLiteral("cboLanguage"));
  dl->addWidget(new QLabel(GetText(211), defaultsFrame_), 0, 0);
  dl->addWidget(database_, 0, 1);
  dl->addWidget(new QLabel(GetText(212), defaultsFrame_), 1, 0);
  dl->addWidget(language_, 1, 1);
  dl->setColumnStretch(1, 1);
  gl->addWidget(defaultsFrame_);
  gl->addStretch(1);
  pages->addWidget(general);

  // Server roles
  auto *rolesPage = new QWidget(pages);
  auto *rl = new QVBoxLayout(rolesPage);
  rolesFrame_ = new QGroupBox(GetText(213), rolesPage);
  auto *rfl = new QVBoxLayout(rolesFrame_);
  for (int i = 0; i < 3; ++i) {
    grid_[i] = new QTableWidget(this);
    grid_[i]->setObjectName(QStringLiteral("Flex(%1)").arg(i));
    security::PrepareGrid(grid_[i]);
    grid_[i]->installEventFilter(this);
    security::KeepFitted(grid_[i], [this, i] { fitColumns(i); });
    // A click ticks or unticks, as Space does; a double click counts once.
    security::OnCellClick(grid_[i], [this, i](int, int c) {
      if (c >= 1)
        ToggleCurrent(i);
    });
  }
  rfl->addWidget(grid_[0]);
  rl->addWidget(rolesFrame_);
  pages->addWidget(rolesPage);

  // Database access
  auto *accessPage = new QWidget(pages);
  auto *xl = new QVBoxLayout(accessPage);
  accessFrame_ = new QGroupBox(GetText(214), accessPage);
  auto *xfl = new QVBoxLayout(accessFrame_);
  xfl->addWidget(grid_[1], 3);
  rolesFor_ = new QLabel(GetText(215), accessFrame_);
  rolesFor_->setObjectName(QStringLiteral("lblRolesFor"));
  xfl->addWidget(rolesFor_);
  xfl->addWidget(grid_[2], 2);
  xl->addWidget(accessFrame_);
  pages->addWidget(accessPage);

  auto *buttons = new QHBoxLayout;
  save_ = new QPushButton(GetText(29), this);
  save_->setObjectName(QStringLiteral("cmdSave"));
  save_->setEnabled(false);
  close_ = new QPushButton(GetText(997), this);
  close_->setObjectName(QStringLiteral("cmdClose"));
  save_->setAutoDefault(false);
  close_->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(save_);
  buttons->addWidget(close_);
  lay->addLayout(buttons);

  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &frmLogin::SaveLogin);
  connect(tabs_, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);
  connect(tabs_, &QTabBar::currentChanged, this, &frmLogin::showTab);
  connect(tabs_, &QTabBar::tabBarClicked, this, [this](int) {
    // a new login is edited on General only
    if (logName_.isEmpty())
      tabs_->setCurrentIndex(0);
  });
  connect(name_, &QLineEdit::textEdited, this, [this] { enableForName(); });
  connect(password_, &QLineEdit::textEdited, this, [this] {
    passwordChanged_ = true;
    enableForName();
  });
  connect(nt_, &QCheckBox::clicked, this, &frmLogin::ntToggled);
  connect(browse_, &QPushButton::clicked, this, &frmLogin::BrowseNtAccounts);
  connect(domain_, &QComboBox::currentTextChanged, this, &frmLogin::domainChanged);
  connect(grid_[1], &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
    if (row != previous && gridsReady_)
      fillGrid(2);
  });

  isNtServer_ = gSQLServer ? gSQLServer->IsOS(2) : false;
  buildDomainList();
  setMinimumSize(Twips::ToPixels(6600), Twips::ToPixels(6400));
  mainMod::CenterForm(this);
}

void frmLogin::buildDomainList() {
  loading_ = true;
  domain_->clear();
  try {
    const tds::Sql sql = "exec xp_ntsec_enumdomains"_sql;
    const auto a = mainMod::ResultsToArray(gSQLServer->ExecuteWithResults(sql, int(sql.size())).get(), false);
    for (int r = 0; a.isArray() && r < a.rows(); ++r)
      domain_->addItem(a.at(0, r).toString().trimmed());
  } catch (const SQLDMO::Error &) {
    // without domains the window works for SQL Server logins only
  }
  domain_->setCurrentIndex(-1);
  loading_ = false;
}

void frmLogin::SetLogName(const QString &sVal) {
  logName_ = sVal;
  if (!sVal.isEmpty()) {
    setWindowTitle(GetText(41) + QStringLiteral(" ['") + sVal + QStringLiteral("']"));
    name_->setText(sVal);
    name_->setReadOnly(true);
    browse_->hide();
  } else {
    setWindowTitle(GetText(42));
  }
  mainMod::FitCaption(this);
}

void frmLogin::Load_Data() {
  BusyCursor busy;
  database_->clear();
  language_->clear();
  databaseNames_.clear();
  serverRoleNames_.clear();
  serverRoleCaptions_.clear();
  QString description;
  qint32 err = 0;
  try {
    gSQLServer->Databases().Refresh(true);
    for (const auto &d : gSQLServer->Databases())
      if (!d->Name().isEmpty())
        databaseNames_ << d->Name();
    language_->addItem(kDefaultLanguage, -1);
    QStringList aliases;
    for (const SQLDMO::Language &l : gSQLServer->Languages())
      language_->addItem(l.Alias, l.ID);
    language_->model()->sort(0);
    database_->addItems(databaseNames_);
    for (const auto &r : gSQLServer->ServerRoles()) {
      serverRoleNames_ << r->Name();
      serverRoleCaptions_ << r->Description();
    }
  } catch (const SQLDMO::Error &e) {
    err = e.Number();
    description = e.Description();
  }
  if (err == 0)
    err = readLogin(description);
  database_->setCurrentIndex(mainMod::ComboIndexOfText(current_.DefaultDatabase, database_));
  language_->setCurrentIndex(mainMod::ComboIndexOfText(current_.Language, language_));
  gridsReady_ = false;
  fillGrid(0);
  if (err == 0)
    fillGrid(1);
  gridsReady_ = true;
  if (err == 0)
    fillGrid(2);
  const bool named = !logName_.isEmpty();
  save_->setEnabled(named);
  tabs_->setEnabled(named);
  defaultsFrame_->setEnabled(named);
  if (err != 0) {
    lock();
    QApplication::restoreOverrideCursor();
    mainMod::ShowError(this, err, description);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

void frmLogin::lock() {
  for (QWidget *w : std::initializer_list<QWidget *>{grid_[0], grid_[1], grid_[2], save_, tabs_, authFrame_, defaultsFrame_, name_,
                                                     password_, domain_, database_, language_, nt_, deny_})
    w->setEnabled(false);
}

QString frmLogin::languageToSave() const {
  const int id = language_->currentData().toInt();
  if (language_->currentText() != kDefaultLanguage) {
    for (const SQLDMO::Language &l : gSQLServer->Languages())
      if (l.ID == id)
        return l.Name;
  }
  return gSQLServer->Language();
}

qint32 frmLogin::readLogin(QString &description) {
  const QString master = bObjDmo::DatabaseExactName(QStringLiteral("master"));
  current_ = LoginSettings();
  loaded_ = LoginSettings();
  const int roles = int(serverRoleNames_.size());
  current_.ServerRoleMember = QList<bool>(roles, false);
  loaded_.ServerRoleMember = QList<bool>(roles, false);
  std::shared_ptr<SQLDMO::Login> login;
  if (!logName_.isEmpty()) {
    try {
      gSQLServer->Logins().Refresh(true);
      login = gSQLServer->Logins().Item(logName_);
      isNtLogin_ = login->Type() != 2;
      QString alias = login->Language();
      for (const SQLDMO::Language &l : gSQLServer->Languages())
        if (l.Name.compare(login->Language(), Qt::CaseInsensitive) == 0)
          alias = l.Alias;
      current_.DefaultDatabase = loaded_.DefaultDatabase = login->Database();
      current_.Language = loaded_.Language = alias;
      for (int i = 0; i < roles; ++i)
        current_.ServerRoleMember[i] = loaded_.ServerRoleMember[i] = login->IsMember(serverRoleNames_[i]);
      for (const QString &db : databaseNames_) {
        QString user;
        try {
          user = login->GetUserName(db);
        } catch (const SQLDMO::Error &) {
          continue;
        }
        if (!current_.DatabaseAccess.AddDB(db, !user.isEmpty()))
          continue;
        loaded_.DatabaseAccess.AddDB(db, !user.isEmpty());
        if (user.isEmpty())
          continue;
        try {
          auto u = gSQLServer->Databases().Item(db)->Users().Item(user);
          const SQLDMO::NameList memberOf = u->ListMembers();
          for (cLogin *tree : {&current_.DatabaseAccess, &loaded_.DatabaseAccess})
            for (cDBItem &r : tree->DbRole(db)->Roles)
              r.IsMember = r.Role == QLatin1String("public") || memberOf.contains(r.Role);
        } catch (const SQLDMO::Error &) {
          // dbo through ownership or an alias: no user row of its own
        }
      }
    } catch (const SQLDMO::Error &e) {
      description = e.Description();
      return e.Number();
    }
  } else {
    isNtLogin_ = false;
    current_.DefaultDatabase = loaded_.DefaultDatabase = master;
    current_.Language = loaded_.Language = kDefaultLanguage;
    for (const QString &db : databaseNames_)
      if (current_.DatabaseAccess.AddDB(db, false))
        loaded_.DatabaseAccess.AddDB(db, false);
  }
  nt_->setEnabled(logName_.isEmpty() && isNtServer_);
  domain_->setEnabled(false);
  domainLabel_->setEnabled(false);
  deny_->setEnabled(isNtLogin_ && isNtServer_);
  nt_->setChecked(false);
  if (isNtLogin_ && isNtServer_) {
    nt_->setChecked(true);
    deny_->setChecked(login && login->DenyNTLogin());
    password_->setEnabled(false);
    passwordLabel_->setEnabled(false);
  }
  return 0;
}

void frmLogin::setChecks(QTableWidget *g, int row, int col, bool on, bool locked) {
  FlexEdit::SetCellPicture(g, row, col, on ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
  if (locked)
    FlexEdit::SetCellLocked(g, row, col, true);
}

void frmLogin::fitColumns(int n) {
  QTableWidget *g = grid_[n];
  const int width = g->viewport()->width();
  if (n == 1) {
    g->setColumnWidth(0, width * 2 / 5);
    g->setColumnWidth(1, width * 2 / 5);
    FlexEdit::FitColumn(g, 2, 300);
  } else {
    g->setColumnWidth(0, width * 2 / 3);
    FlexEdit::FitColumn(g, 1, 300);
  }
}

void frmLogin::fillGrid(int n) {
  BusyCursor busy;
  QTableWidget *g = grid_[n];
  g->setUpdatesEnabled(false);
  g->clear();
  g->setRowCount(0);
  const bool sa = logName_ == QLatin1String("sa");
  if (n == 0) {
    g->setColumnCount(2);
    g->setHorizontalHeaderLabels({GetText(16), GetText(58)});
    for (int i = 0; i < serverRoleNames_.size(); ++i) {
      g->insertRow(i);
      auto *item = new QTableWidgetItem(serverRoleNames_[i]);
      item->setToolTip(serverRoleCaptions_[i]);
      g->setItem(i, 0, item);
      setChecks(g, i, 1, current_.ServerRoleMember.value(i), sa);
    }
  } else if (n == 1) {
    g->setColumnCount(3);
    g->setHorizontalHeaderLabels({GetText(752), GetText(513), GetText(216)});
    std::shared_ptr<SQLDMO::Login> login;
    if (!logName_.isEmpty()) {
      try {
        login = gSQLServer->Logins().Item(logName_);
      } catch (const SQLDMO::Error &) {
      }
    }
    for (const QString &db : databaseNames_) {
      cDBLog *entry = current_.DatabaseAccess.DbRole(db);
      if (!entry)
        continue;
      const int r = g->rowCount();
      g->insertRow(r);
      g->setItem(r, 0, new QTableWidgetItem(db));
      QString user;
      if (entry->CanDB && login) {
        try {
          user = login->GetUserName(db);
        } catch (const SQLDMO::Error &) {
        }
      }
      g->setItem(r, 1, new QTableWidgetItem(user));
      setChecks(g, r, 2, entry->CanDB, sa);
    }
    if (g->rowCount() > 0)
      g->setCurrentCell(0, 2);
  } else {
    g->setColumnCount(2);
    g->setHorizontalHeaderLabels({GetText(217), GetText(58)});
    const int row = grid_[1]->currentRow();
    const QString db = row >= 0 && grid_[1]->item(row, 0) ? grid_[1]->item(row, 0)->text() : QString();
    rolesFor_->setText(GetText(215) + QStringLiteral(" ['") + db + QStringLiteral("']"));
    if (cDBLog *entry = current_.DatabaseAccess.DbRole(db)) {
      for (const cDBItem &role : entry->Roles) {
        const int r = g->rowCount();
        g->insertRow(r);
        g->setItem(r, 0, new QTableWidgetItem(role.Role));
        const bool isPublic = role.Role.compare(QLatin1String("public"), Qt::CaseInsensitive) == 0;
        const bool locked = logName_.compare(QLatin1String("sa"), Qt::CaseInsensitive) == 0 || isPublic || !entry->CanDB;
        if (!entry->CanDB && !isPublic) {
          g->setRowHidden(r, true);
          FlexEdit::SetCellLocked(g, r, 1, true);
          continue;
        }
        setChecks(g, r, 1, role.IsMember, locked);
      }
    }
  }
  fitColumns(n);
  mainMod::FixGridHeader(g);
  g->setUpdatesEnabled(true);
}

void frmLogin::ToggleCurrent(int n) {
  QTableWidget *g = grid_[n];
  const int row = g->currentRow();
  const int col = n == 1 ? 2 : 1;
  if (row < 0 || FlexEdit::IsCellLocked(g, row, col))
    return;
  const QString key = g->item(row, 0) ? g->item(row, 0)->text() : QString();
  bool on = false;
  if (n == 0) {
    on = current_.ServerRoleMember[row] = !current_.ServerRoleMember[row];
  } else if (n == 1) {
    cDBLog *entry = current_.DatabaseAccess.DbRole(key);
    if (!entry)
      return;
    on = entry->CanDB = !entry->CanDB;
  } else {
    const int dbRow = grid_[1]->currentRow();
    cDBLog *entry = dbRow >= 0 ? current_.DatabaseAccess.DbRole(grid_[1]->item(dbRow, 0)->text()) : nullptr;
    cDBItem *role = entry ? entry->GetRole(key) : nullptr;
    if (!role)
      return;
    on = role->IsMember = !role->IsMember;
  }
  FlexEdit::SetCellPicture(g, row, col, on ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
  g->viewport()->update();
  if (n == 1) {
    g->setCurrentCell(row, col);
    fillGrid(2);
  }
}

bool frmLogin::eventFilter(QObject *obj, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(obj, event);
  auto *ke = static_cast<QKeyEvent *>(event);
  for (int i = 0; i < 3; ++i) {
    if (obj != grid_[i])
      continue;
    switch (ke->key()) {
    case Qt::Key_Space:
      ToggleCurrent(i);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      focusNextChild();
      return true;
    case Qt::Key_Escape:
      focusPreviousChild();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return false;
    default:
      return true;
    }
  }
  return QDialog::eventFilter(obj, event);
}

void frmLogin::showTab(int i) {
  if (i == 0)
    database_->setFocus();
  else if (i == 1)
    grid_[0]->setFocus();
  else
    grid_[1]->setFocus();
}

void frmLogin::enableForName() {
  const bool on = !logName_.isEmpty() || !name_->text().trimmed().isEmpty();
  save_->setEnabled(on);
  if (!logName_.isEmpty()) {
    tabs_->setEnabled(true);
    defaultsFrame_->setEnabled(true);
  } else {
    defaultsFrame_->setEnabled(on);
  }
}

void frmLogin::ntToggled() {
  const bool ticked = nt_->isChecked();
  browse_->setEnabled(ticked && logName_.isEmpty() && !domain_->currentText().isEmpty() && isNtServer_);
  domain_->setEnabled(ticked && isNtServer_);
  domainLabel_->setEnabled(ticked && isNtServer_);
  password_->setEnabled(!(ticked && isNtServer_));
  passwordLabel_->setEnabled(!(ticked && isNtServer_));
  deny_->setEnabled(isNtServer_);
  if (ticked) {
    password_->clear();
    passwordChanged_ = false;
  }
}

void frmLogin::domainChanged() {
  if (loading_)
    return;
  const QString d = domain_->currentText();
  const QString n = name_->text();
  const int slash = n.lastIndexOf(QLatin1Char('\\'));
  name_->setText(d + QLatin1Char('\\') + (slash < 0 ? n : n.mid(slash + 1)));
  browse_->setEnabled(!d.isEmpty());
  enableForName();
}

void frmLogin::SaveLogin() {
  const QString master = bObjDmo::DatabaseExactName(QStringLiteral("master"));
  if (passwordChanged_ && !isNtLogin_) {
    fPwd prompt(this);
    prompt.SetAction(500);
    prompt.SetStuff(password_->text().trimmed());
    prompt.exec();
    if (!prompt.Confirm())
      return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  qint32 err = 0;
  QString description;
  QStringList applied; // what reached the server before a failure
  try {
    const QString lang = languageToSave();
    if (!logName_.isEmpty()) {
      auto login = gSQLServer->Logins().Item(logName_);
      if (passwordChanged_) {
        login->SetPassword(QString(), password_->text().trimmed());
        applied << QStringLiteral("password");
      }
      if (deny_->isEnabled())
        login->SetDenyNTLogin(deny_->isChecked());
      login->SetLanguage(lang);
      const QString db = database_->currentText();
      if (!db.isEmpty() && db.compare(loaded_.DefaultDatabase, Qt::CaseInsensitive) != 0) {
        login->SetDatabase(db);
        applied << QStringLiteral("default database");
      }
      for (int i = 0; i < serverRoleNames_.size(); ++i) {
        if (current_.ServerRoleMember[i] == loaded_.ServerRoleMember[i])
          continue;
        auto role = gSQLServer->ServerRoles().Item(serverRoleNames_[i]);
        if (current_.ServerRoleMember[i])
          role->AddMember(logName_);
        else
          role->DropMember(logName_);
        applied << serverRoleNames_[i];
      }
      for (const QString &dbName : databaseNames_) {
        cDBLog *cur = current_.DatabaseAccess.DbRole(dbName);
        cDBLog *was = loaded_.DatabaseAccess.DbRole(dbName);
        if (!cur || !was)
          continue;
        auto db2 = gSQLServer->Databases().Item(dbName);
        QString userName;
        if (cur->CanDB != was->CanDB) {
          if (cur->CanDB) {
            db2->Users().Add(SQLDMO::User::New(logName_));
            applied << dbName;
          } else {
            const QString u = gSQLServer->Logins().Item(logName_)->GetUserName(dbName);
            db2->Users().Remove(db2->Users().Item(u)->Name());
            applied << dbName;
            continue;
          }
        }
        if (!cur->CanDB)
          continue;
        userName = gSQLServer->Logins().Item(logName_)->GetUserName(dbName);
        for (int j = 0; j < cur->Roles.size() && j < was->Roles.size(); ++j) {
          if (cur->Roles[j].IsMember == was->Roles[j].IsMember)
            continue;
          auto role = db2->DatabaseRoles().Item(cur->Roles[j].Role);
          if (cur->Roles[j].IsMember)
            role->AddMember(userName);
          else
            role->DropMember(userName);
          applied << dbName + QLatin1Char('.') + cur->Roles[j].Role;
        }
      }
      passwordChanged_ = false;
    } else {
      const QString name = name_->text().trimmed();
      if (nt_->isChecked()) {
        const tds::Sql proc = deny_->isChecked() ? "EXEC sp_denylogin "_sql : "EXEC sp_grantlogin "_sql;
        QString desc;
        const qint32 n = mainMod::TryExecImmediate(proc + mainMod::QuoteText(mainMod::EscapeQuotes(name)), desc);
        passwordChanged_ = false;
        if (n != 0) {
          QApplication::restoreOverrideCursor();
          mainMod::ShowError(this, n, desc);
          QApplication::setOverrideCursor(Qt::WaitCursor);
        } else if (!deny_->isChecked()) {
          gSQLServer->Logins().Refresh(true);
          auto login = gSQLServer->Logins().Item(name);
          logName_ = name;
          login->SetDatabase(database_->currentText());
          login->SetLanguage(lang);
        }
      } else {
        gSQLServer->Logins().Add(SQLDMO::Login::New(name, 2, database_->currentText(), lang));
        logName_ = name;
        gSQLServer->Logins().Refresh(true);
        gSQLServer->Logins().Item(name)->SetPassword(QString(), password_->text().trimmed());
        passwordChanged_ = false;
      }
    }
  } catch (const SQLDMO::Error &e) {
    err = e.Number();
    description = e.Description();
    if (!applied.isEmpty())
      description += QStringLiteral("\nSaved before the error: ") + applied.join(QStringLiteral(", "));
    QApplication::restoreOverrideCursor();
    mainMod::Beep();
    mainMod::ShowError(this, err, description);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  gridsReady_ = false;
  qint32 readErr = 0;
  QString readDescription;
  if (!logName_.isEmpty()) {
    readErr = readLogin(readDescription);
    if (readErr == 0) {
      database_->setCurrentIndex(mainMod::ComboIndexOfText(current_.DefaultDatabase, database_));
      language_->setCurrentIndex(mainMod::ComboIndexOfText(current_.Language, language_));
    }
  } else {
    database_->setCurrentIndex(mainMod::ComboIndexOfText(master, database_));
    language_->setCurrentIndex(mainMod::ComboIndexOfText(kDefaultLanguage, language_));
  }
  fillGrid(0);
  if (err == 0 && readErr == 0)
    fillGrid(1);
  gridsReady_ = true;
  if (err == 0 && readErr == 0)
    fillGrid(2);
  const bool named = !logName_.isEmpty();
  save_->setEnabled(named);
  tabs_->setEnabled(named);
  defaultsFrame_->setEnabled(named);
  QApplication::restoreOverrideCursor();
  if (readErr != 0) {
    lock();
    mainMod::ShowError(this, readErr, readDescription);
  }
}

void frmLogin::BrowseNtAccounts() {
  const QString domain = domain_->currentText();
  if (domain.isEmpty() || !nt_->isChecked())
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QList<cNTuser> accounts;
  QStringList errors;
  bool acl = false;
  {
    cGrp_Usr enumerator;
    enumerator.SetDomain(domain);
    accounts = enumerator.EnumObjects(acl);
    errors = enumerator.Errors();
  }
  if (!accounts.isEmpty()) {
    try {
      // logins granted or denied since the list was last read count too
      gSQLServer->Logins().Refresh(true);
      for (const auto &login : gSQLServer->Logins()) {
        if (login->Type() == 2)
          continue;
        for (cNTuser &a : accounts) {
          // Groups come by their bare name, their logins as DOMAIN\group.
          const QString qualified = a.Name.contains(QLatin1Char('\\')) ? a.Name : domain + QLatin1Char('\\') + a.Name;
          if (qualified.compare(login->Name(), Qt::CaseInsensitive) == 0 ||
              a.Name.compare(login->Name(), Qt::CaseInsensitive) == 0) {
            a.IsUsed = true;
            break;
          }
        }
      }
    } catch (const SQLDMO::Error &) {
      // unflagged accounts are still worth listing
    }
  }
  QApplication::restoreOverrideCursor();
  if (!errors.isEmpty())
    security::ShowTextWindow(this, mainMod::ReplaceTokens(GetText(1594), {QStringLiteral("1%")}, {domain}),
                             errors.join(QStringLiteral("\r\n")), 683);
  if (accounts.isEmpty())
    return;
  QString picked;
  {
    fNtG_U list(this);
    list.CollGrpUser(accounts, acl);
    list.exec();
    if (!list.Cancelled())
      picked = list.SelectedItem();
  }
  if (picked.isEmpty())
    return;
  if (!picked.contains(domain + QLatin1Char('\\'), Qt::CaseInsensitive))
    picked = domain + QLatin1Char('\\') + picked;
  name_->setText(picked);
  enableForName();
}
