#pragma once
// The user types, rules and defaults: their windows in the command table, and
// the name check they share.

#include <QString>

class QWidget;

namespace schema {

// (1000, 1) new user type, (1000, 8) its properties; (1800, 1) / (1900, 1)
// new default / rule, (1800, 8) / (1900, 8) their properties.
void RegisterTypeCommands();

// Brackets, quotes and blanks: a name typed with one would not survive the
// round trip through the scripts and the binding statements.
bool TypeNameCharRefused(QChar c);
// Empty when the name is usable, else what is wrong with it.
QString TypeNameProblem(const QString &name);
// The one-line error box: "Error: number - description".
void ShowTypeError(QWidget *parent, qint32 number, const QString &description);

} // namespace schema
