#include "fDbOwner.h"

#include "AdminCommon.h"
#include "DmoAdmin.h"
#include "Twips.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using mainMod::GetText;

namespace {


QString tokens(int id, const QStringList &values) {
  QStringList t;
  for (int i = 0; i < values.size(); ++i)
    t.append(QStringLiteral("%1%").arg(i + 1));
  t.append(QStringLiteral("|"));
  QStringList v = values;
  v.append(QStringLiteral("\n"));
  return mainMod::ReplaceTokens(GetText(id), t, v);
}

} // namespace

fDbOwner::fDbOwner(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fDbOwner"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(Twips::ToPixels(5280), Twips::ToPixels(1800));
  setMinimumWidth(width());
  auto *lbl0 = new QLabel(GetText(1121), this);
  lbl0->setObjectName(QStringLiteral("lbl(0)"));
  auto *lbl1 = new QLabel(GetText(1122), this);
  lbl1->setObjectName(QStringLiteral("lbl(1)"));
  m_owner = new QLineEdit(this);
  m_owner->setObjectName(QStringLiteral("tOwner"));
  m_owner->setReadOnly(true);
  m_cbo = new QComboBox(this);
  m_cbo->setObjectName(QStringLiteral("cbo"));
  // A login may be typed as well as picked; it is taken as typed, never
  // completed to a listed one.
  m_cbo->setEditable(true);
  m_cbo->setInsertPolicy(QComboBox::NoInsert);
  m_cbo->setCompleter(nullptr);
  m_cmd[0] = new QPushButton(GetText(997), this);
  m_cmd[1] = new QPushButton(GetText(29), this);
  for (int i = 0; i < 2; ++i)
    m_cmd[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
  m_cmd[1]->setDefault(true);
  m_cmd[1]->setEnabled(false);
  auto *grid = new QGridLayout(this);
  grid->addWidget(lbl0, 0, 0);
  grid->addWidget(m_owner, 0, 1);
  grid->addWidget(lbl1, 1, 0);
  grid->addWidget(m_cbo, 1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(m_cmd[0]);
  buttons->addStretch(1);
  buttons->addWidget(m_cmd[1]);
  grid->addLayout(buttons, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  connect(m_cmd[0], &QPushButton::clicked, this, &QDialog::reject);
  connect(m_cmd[1], &QPushButton::clicked, this, &fDbOwner::save);
  mainMod::CenterForm(this);
}

// Empties the window for a mode and fills the candidates: `fill` lists them
// for the database found and tells the current owner. The error box when the
// database cannot be read.
void fDbOwner::load(int captionId, const QString &db, const std::function<QString(SQLDMO::Database &)> &fill) {
  m_db = db;
  setWindowTitle(tokens(captionId, {db}));
  mainMod::FitCaption(this);
  m_cmd[1]->setEnabled(false);
  m_cbo->clear();
  m_owner->clear();
  if (!mainMod::gSQLServer)
    return;
  admin::BusyCursor();
  try {
    auto &server = *mainMod::gSQLServer;
    server.Databases().Refresh();
    auto found = server.Databases().Item(db);
    const QString owner = fill(*found);
    if (m_cbo->count() > 0) {
      m_owner->setText(owner);
      m_cbo->setCurrentIndex(qMax(0, mainMod::ComboIndexOfText(owner, m_cbo)));
      m_cmd[1]->setEnabled(true);
    }
  } catch (const SQLDMO::Error &e) {
    admin::NormalCursor();
    mainMod::ShowInfo(this, admin::ErrorLine(e));
    return;
  }
  admin::NormalCursor();
}

void fDbOwner::DatabaseProp(const QString &sVal) {
  m_objectMode = false;
  load(1123, sVal, [this](SQLDMO::Database &db) {
    m_db = db.Name();
    auto &server = *mainMod::gSQLServer;
    server.Logins().Refresh();
    // Every login may own a database (Windows groups cannot).
    for (const auto &l : server.Logins())
      if (l->Type() != 1)
        m_cbo->addItem(l->Name());
    return db.Owner();
  });
}

void fDbOwner::DatabaseObjsProp(const QString &sDb, const QList<OwnedObject> &objects, const QString &sOldOwner) {
  m_objectMode = true;
  m_objects = objects;
  load(1126, sDb, [this, sOldOwner](SQLDMO::Database &db) {
    m_cbo->addItem(QStringLiteral("(dbo)"));
    db.Users().Refresh();
    for (const auto &u : db.Users()) {
      if (u->Name().compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
        continue;
      if (u->IsMember(QStringLiteral("db_ddladmin")) && mainMod::ComboIndexOfText(u->Name(), m_cbo) < 0)
        m_cbo->addItem(u->Name());
    }
    // "dbo" stands as "(dbo)", the first entry
    return sOldOwner.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0 ? QStringLiteral("(dbo)") : sOldOwner;
  });
  m_owner->setText(sOldOwner);
}

void fDbOwner::save() {
  if (m_cbo->currentText().trimmed().isEmpty()) {
    mainMod::Beep();
    return;
  }
  if (!m_objectMode) {
    const QString n = m_cbo->currentText();
    if (n.compare(m_owner->text(), Qt::CaseInsensitive) == 0 &&
        QMessageBox::question(this, mainMod::ExeBaseName(), tokens(1127, {n, m_db}),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
      return;
    SaveDatabaseOwner();
    return;
  }
  const QString log = ChangeObjectOwners();
  admin::ShowLog(this, GetText(1513), log);
  close();
}

// The owner changes through the server's own procedure: no temporary login is
// made, so none can be left behind.
bool fDbOwner::SaveDatabaseOwner() {
  const QString n = m_cbo->currentText().trimmed();
  admin::BusyCursor();
  try {
    SQLDMO::SetDatabaseOwner(*mainMod::gSQLServer, m_db, n, true);
  } catch (const SQLDMO::Error &e) {
    admin::NormalCursor();
    mainMod::ShowInfo(this, admin::ErrorLine(e));
    return false;
  }
  admin::NormalCursor();
  mainMod::ShowInfo(this, tokens(1124, {m_db, n}));
  DatabaseProp(m_db);
  return true;
}

QString fDbOwner::ChangeObjectOwners() {
  m_cmd[1]->setEnabled(false);
  QString n = m_cbo->currentText().trimmed();
  if (n.compare(m_owner->text(), Qt::CaseInsensitive) == 0)
    return GetText(1125);
  admin::BusyCursor();
  QString log;
  SQLDMO::SQLServer *server = mainMod::gSQLServer.get();
  try {
    server->Databases().Item(m_db);
  } catch (const SQLDMO::Error &e) {
    admin::NormalCursor();
    return admin::ErrorLine(e);
  }
  if (n.compare(QLatin1String("(dbo)"), Qt::CaseInsensitive) == 0 || n.compare(QLatin1String("sa"), Qt::CaseInsensitive) == 0)
    n = QStringLiteral("dbo");
  for (int i = 0; i < m_objects.size(); ++i) {
    const OwnedObject &o = m_objects[i];
    int typeText = 982;
    bool found = false;
    switch (o.Type) {
    case 8:
    case 2:
      typeText = 510;
      found = bObjDmo2::GetTable(server, m_db, o.Name) != nullptr;
      break;
    case 4:
      typeText = 511;
      found = bObjDmo2::GetView(server, m_db, o.Name) != nullptr;
      break;
    case 16:
      typeText = 512;
      found = bObjDmo2::GetStoredProcedure(server, m_db, o.Name) != nullptr;
      break;
    case 64:
      typeText = 517;
      found = bObjDmo2::GetDefault(server, m_db, o.Name) != nullptr;
      break;
    case 128:
      typeText = 279;
      found = bObjDmo2::GetRule(server, m_db, o.Name) != nullptr;
      break;
    case 1:
      typeText = 519;
      break;
    default:
      break;
    }
    if (i > 0)
      log += QStringLiteral("\n") + QString(20, QLatin1Char('-')) + QStringLiteral("\n");
    const QString kind = o.Type == 256 ? QStringLiteral("Trigger") : o.Type == 128 ? QStringLiteral("Rule") : GetText(typeText);
    log += mainMod::ReplaceTokens(GetText(1510), {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%"), QStringLiteral("4%")},
                                  {kind, o.Name, o.Owner, n}) +
           QStringLiteral("\n");
    if (!found) {
      log += GetText(1986) + QStringLiteral(": ") + GetText(1511);
      break;
    }
    try {
      SQLDMO::SetObjectOwner(*server, m_db, o.Name, n);
      log += GetText(1512);
    } catch (const SQLDMO::Error &e) {
      log += admin::ErrorLine(e);
      break;
    }
  }
  admin::NormalCursor();
  return log;
}
