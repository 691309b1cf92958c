#pragma once
// Statement templates of the object browser: SELECT, INSERT, UPDATE and
// DELETE of a table or view, EXECUTE of a procedure. T-SQL text with
// placeholders for the user to complete; nothing is sent to the server.

#include <QList>
#include <QString>

#include <memory>

namespace SQLDMO {
class SQLServer;
}

namespace StatementTemplates {

// One column as the templates see it.
struct TemplateColumn {
  QString name;
  QString type;       // the type text: the data type and its length part
  bool key = false;   // identifies a row (WHERE)
  bool writable = true;
  bool updatable = true; // in the SET list of an UPDATE
};

// One entry of a procedure's parameter list; entry 0 is the return value.
struct TemplateParameter {
  QString name;
  QString type;       // with its length part
  int direction = 1;  // 1 input, 2 output, 3 input and output, 4 return value
};

// `object` is the owner and name, each bracketed, joined by a point.
QString Select(const QString &object, const QList<TemplateColumn> &columns);
QString Insert(const QString &object, const QList<TemplateColumn> &columns, bool view);
QString Update(const QString &object, const QList<TemplateColumn> &columns);
QString Delete(const QString &object, const QList<TemplateColumn> &columns);
// The script of ProcedureScript with placeholders for the values; throws
// SQLDMO::Error for a name or type that cannot be written.
QString Execute(const QString &database, const QString &owner, const QString &name,
                const QList<TemplateParameter> &parameters);

// The template of menu item `command` (5 SELECT, 6 INSERT, 7 UPDATE,
// 8 DELETE, 10 EXECUTE) for an object of the database, read with its
// collection refreshed; empty when the object is not found.
QString ForObject(SQLDMO::SQLServer &server, const QString &database, const QString &owner, const QString &name,
                  bool view, int command);

} // namespace StatementTemplates
