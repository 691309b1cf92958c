#pragma once
// The security windows' end-to-end suites: one server per suite, the console
// connected as sa, set-up batches, queries run as another login, grid rows.

#include "ServerFixture.h"
#include "gServer.h"

#include <QTableWidget>

namespace sectest {

template <class Tag>
class SecuritySuite : public e2e::ServerSuite<Tag> {
protected:
  using e2e::ServerSuite<Tag>::server;

  void SetUp() override {
    e2e::ServerSuite<Tag>::SetUp();
    mainMod::gSQLServer = server().connect();
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }

  static void run(const QString &sql, const QString &db = QStringLiteral("master")) {
    mainMod::gSQLServer->Databases().Item(db)->ExecuteImmediate(tds::Sql::fromUserBatch(sql)); // test set-up text
    mainMod::gSQLServer->Databases().Refresh(true);
  }
  // The first column of the first row, as the login sees it; an error gives "error N".
  static QString as(const QString &login, const QString &password, const QString &db, const QString &sql) {
    try {
      auto s = server().connect(login, password);
      auto r = s->Databases().Item(db)->ExecuteWithResults(tds::Sql::fromUserBatch(sql));
      return r->GetColumnString(1, 1);
    } catch (const SQLDMO::Error &e) {
      return QStringLiteral("error %1").arg(e.Number());
    }
  }
  static int rowOf(QTableWidget *g, const QString &text, int column = 0) {
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, column) && g->item(r, column)->text() == text)
        return r;
    return -1;
  }
};

} // namespace sectest
