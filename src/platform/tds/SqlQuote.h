#pragma once
// The one place where names and text values are turned into T-SQL tokens,
// and where query templates are filled. Everything that builds a statement
// for the server goes through these; each returns Sql (Sql.h).

#include "Sql.h"

#include <QHash>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace tds {

// [name] with every "]" doubled: the result always stays one identifier.
Sql quoteName(const QString &name);
// [owner].[name], or [name] alone when the owner is empty.
Sql quoteOwnerName(const QString &owner, const QString &name);
// N'text' with every "'" doubled.
Sql quoteLiteral(const QString &text);

// The inside of a literal: every "'" doubled. It is SQL only between quotes,
// so the one thing it turns into is quoteText's literal.
class EscapedText {
public:
  const QString &text() const { return text_; }
  bool isEmpty() const { return text_.isEmpty(); }
private:
  explicit EscapedText(QString text) : text_(std::move(text)) {}
  QString text_;
  friend EscapedText escapeLiteral(const QString &text);
};
EscapedText escapeLiteral(const QString &text);
// 'text' around an escaped text; the empty text stays empty.
Sql quoteText(const EscapedText &text);

// A word that stands unbracketed (a variable "@total", a type "decimal"):
// letters, digits, "_", "@", "#" and "$", not starting with a digit. The
// word itself; nothing for any other text.
std::optional<Sql> plainWord(const QString &word);
// A number constant as T-SQL writes one (12, -3.5, .5, 1.5E3, 0x1F): the
// text itself; nothing for any other text.
std::optional<Sql> numberConstant(const QString &text);
// "-- text" on one line: a line break in the text becomes a blank.
Sql lineComment(const QString &text);

using SqlArgs = QHash<QString, QVariant>;

// A template's placeholders name their arguments, and the kind of each
// placeholder decides how its value is written:
//   {key}    a name, bracketed with quoteName
//   {'key'}  a text value, written with quoteLiteral
//   {#key}   a whole number; any other value is an error
// so no argument can change the statement it goes into.
class SqlTemplate {
public:
  // The text of a Qt resource (":/..."), compiled into the program; nothing
  // for a missing resource or any other path.
  static std::optional<Sql> resource(const QString &path);
  // Fills the placeholders. Throws std::invalid_argument for an argument not
  // given or a number placeholder given something other than a whole number.
  static Sql fill(const Sql &text, const SqlArgs &args);
};

} // namespace tds
