#pragma once
// The T-SQL that calls one stored procedure: a DECLARE of each parameter with
// its type, a SET of each value, the EXECUTE with the return status and the
// OUTPUT parameters, then a PRINT of what came back. The object browser's
// statement template writes placeholders for the values, to be completed by
// the user; the execute-procedure window writes the values typed into its
// grid and runs the script.

#include "Sql.h"

#include <QList>
#include <QString>

namespace ProcedureScript {

struct Parameter {
  QString name;      // with its "@"; the first entry is the return status
  QString type;      // as declared: int, decimal(9,2), varchar ( 20 )
  int direction = 1; // 1 input, 2 output, 3 input and output, 4 return status
  // Values::Given: the value as typed ("<NULL>" for NULL); empty for none,
  // which leaves an input to its default.
  QString value;
};

enum class Values { Placeholders, Given };

// The script for procedure owner.name of `database`. A number parameter
// takes its value as a number, any other a text literal. Throws SQLDMO::Error
// (kErrInvalidArgument) for a name or type that cannot be written, or a value
// of a number parameter that is no number.
tds::Sql Build(const QString &database, const QString &owner, const QString &name, const QList<Parameter> &parameters,
               Values values);

} // namespace ProcedureScript
