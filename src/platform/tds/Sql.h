#pragma once
// T-SQL text that is safe to send as it stands. It is made only from
//   - literal constants of the code:        "SELECT 1"_sql
//   - the quoting functions (SqlQuote.h):   quoteName, quoteOwnerName, quoteLiteral, quoteText,
//                                           plainWord, numberConstant, lineComment
//   - whole numbers:                        Sql::number(n)
//   - query templates: tds::SqlTemplate, SQLDMO::query with the .sql resources
// and it joins only with its own kind: Sql + Sql. A QString never turns into
// Sql by itself, so a name or a value typed by the user cannot be pasted into
// a statement; it goes through a quoting function or a template placeholder.
//
// The one door for text that is SQL because the user wrote it to be run (the
// query window, a script file, the text of an object being altered) is
// Sql::fromUserBatch; running that text is the job there.

#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace tds {
class Sql;
class EscapedText;
class SqlTemplate;
} // namespace tds

// A literal constant of the code as SQL text (UTF-8): "SELECT 1"_sql.
tds::Sql operator""_sql(const char *text, std::size_t size);

namespace tds {

Sql quoteName(const QString &name);
Sql quoteOwnerName(const QString &owner, const QString &name);
Sql quoteLiteral(const QString &text);
Sql quoteText(const EscapedText &text);
std::optional<Sql> plainWord(const QString &word);
std::optional<Sql> numberConstant(const QString &text);
Sql lineComment(const QString &text);

class Sql {
public:
  Sql() = default;

  // The user's own batch, run as written.
  static Sql fromUserBatch(const QString &batch) { return Sql(batch); }
  // A whole number.
  static Sql number(qint64 value) { return Sql(QString::number(value)); }
  // The items with `separator` between them.
  static Sql join(const QList<Sql> &items, const Sql &separator);

  // The text, for the wire and for showing the statement.
  const QString &text() const { return text_; }
  bool isEmpty() const { return text_.isEmpty(); }
  qsizetype size() const { return text_.size(); }
  // The first n characters: a batch cut short, never a different one.
  Sql left(qsizetype n) const { return Sql(text_.left(n)); }

  Sql &operator+=(const Sql &other) {
    text_ += other.text_;
    return *this;
  }
  friend Sql operator+(Sql a, const Sql &b) { return a += b; }
  friend bool operator==(const Sql &a, const Sql &b) { return a.text_ == b.text_; }

private:
  explicit Sql(QString text) : text_(std::move(text)) {}
  QString text_;

  friend Sql(::operator""_sql)(const char *text, std::size_t size);
  friend Sql quoteName(const QString &name);
  friend Sql quoteLiteral(const QString &text);
  friend Sql quoteText(const EscapedText &text);
  friend std::optional<Sql> plainWord(const QString &word);
  friend std::optional<Sql> numberConstant(const QString &text);
  friend Sql lineComment(const QString &text);
  friend class SqlTemplate;
};

} // namespace tds
