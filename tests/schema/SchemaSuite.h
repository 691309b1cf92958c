#pragma once
// What the schema windows' end-to-end suites share: the console connected to
// the suite's server as sa, set-up statements run in a database, and a host
// that records what the windows announce.

#include "ServerFixture.h"
#include "GuiWait.h"

#include "DmoDatabase.h"
#include "DmoError.h"
#include "WindowHost.h"
#include "bMask.h"
#include "gServer.h"
#include "fLista.h"
#include "mainMod.h"

#include <QStringList>
#include <QTableWidget>
#include <QTest>

namespace schematest {

class HearingHost : public host::Host {
public:
  void objectsChanged(const QString &database, host::Objects kind, const QString &name) override {
    heard << QStringLiteral("%1|%2|%3").arg(database, QString::number(int(kind)), name);
  }
  QStringList heard;
};

// Answers the owner list: clicks the row of `owner` (setting *chose when it
// was there) and confirms; any other window is closed.
inline gui::ModalAnswer::Act choosingOwner(const QString &owner, bool *chose) {
  return [owner, chose](QWidget *m) {
    auto *list = qobject_cast<fLista *>(m);
    if (!list) {
      m->close();
      return;
    }
    QTableWidget *g = list->Flex();
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 2) && g->item(r, 2)->text() == owner) {
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(r, 2)).center());
        *chose = true;
      }
    QTest::mouseClick(list->cmd(1), Qt::LeftButton);
  };
}

template <class Tag>
class Suite : public e2e::ServerSuite<Tag> {
protected:
  void SetUp() override {
    e2e::ServerSuite<Tag>::SetUp();
    bMask::InitSeparators();
    mainMod::gSQLServer = this->server().connect();
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }

  static void run(const QString &db, const QString &sql) {
    // test set-up text
    mainMod::gSQLServer->Databases().Item(db)->ExecuteImmediate(tds::Sql::fromUserBatch(sql));
  }
  static void makeDatabase(const QString &db, const QString &sql) {
    mainMod::gSQLServer->ExecuteImmediate("CREATE DATABASE "_sql + tds::quoteName(db));
    mainMod::gSQLServer->Databases().Refresh(true);
    if (!sql.isEmpty())
      run(db, sql);
  }
  static qint32 scalar(const QString &db, const QString &sql) {
    auto r = mainMod::gSQLServer->Databases().Item(db)->ExecuteWithResults(tds::Sql::fromUserBatch(sql));
    return r->GetColumnLong(1, 1);
  }
  // The server's error number of a statement, 0 when it ran.
  static qint32 failure(const QString &db, const QString &sql) {
    try {
      run(db, sql);
    } catch (const SQLDMO::Error &e) {
      return e.Number();
    }
    return 0;
  }
};

} // namespace schematest
