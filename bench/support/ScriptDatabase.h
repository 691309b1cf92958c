#pragma once
// The database the scripting benchmarks read: tables t0001 ... tNNNN, each
// with a key, a check, an index, a trigger, a grant and (but the first) a
// foreign key to the one before, and a view and a procedure over each.

#include "SQLServer.h"
#include "SqlQuote.h"

inline void makeScriptDatabase(SQLDMO::SQLServer &c, const tds::Sql &database, int tables) {
  c.ExecuteImmediate("CREATE DATABASE "_sql + database);
  c.ExecuteImmediate("USE "_sql + database);
  auto named = [](const char *prefix, int i) {
    return tds::quoteName(QLatin1String(prefix) + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')));
  };
  for (int i = 1; i <= tables; ++i) {
    const tds::Sql t = named("t", i), v = named("v", i);
    const tds::Sql ref =
        i > 1 ? "CONSTRAINT "_sql + named("fk_t", i) + " REFERENCES "_sql + named("t", i - 1) + " (id)"_sql : tds::Sql();
    c.ExecuteImmediate("CREATE TABLE "_sql + t + " (id int NOT NULL CONSTRAINT "_sql + named("pk_t", i) +
                       " PRIMARY KEY, code varchar(20) NULL, qty int NULL CONSTRAINT "_sql + named("ck_t", i) +
                       " CHECK (qty >= 0), ref int NULL "_sql + ref + ")\nCREATE INDEX "_sql + named("ix_t", i) +
                       " ON "_sql + t + " (code)\nGRANT SELECT, UPDATE ON "_sql + t + " TO public"_sql);
    c.ExecuteImmediate("CREATE TRIGGER "_sql + named("tr_t", i) + " ON "_sql + t + " FOR INSERT AS\nUPDATE "_sql + t +
                       " SET qty = 0 WHERE qty IS NULL AND id IN (SELECT id FROM inserted)"_sql);
    c.ExecuteImmediate("CREATE VIEW "_sql + v + " AS SELECT id, code FROM "_sql + t);
    c.ExecuteImmediate("CREATE PROCEDURE "_sql + named("p", i) + " @id int AS SELECT code FROM "_sql + v +
                       " WHERE id = @id"_sql);
  }
  c.ExecuteImmediate("USE master"_sql);
}
