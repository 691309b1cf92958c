#include "SqlQuote.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>

tds::Sql operator""_sql(const char *text, std::size_t size) {
  return tds::Sql(QString::fromUtf8(text, qsizetype(size)));
}

namespace tds {

Sql Sql::join(const QList<Sql> &items, const Sql &separator) {
  Sql out;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i)
      out += separator;
    out += items[i];
  }
  return out;
}

Sql quoteName(const QString &name) {
  QString s = name;
  s.replace(QLatin1Char(']'), QStringLiteral("]]"));
  return Sql(QLatin1Char('[') + s + QLatin1Char(']'));
}

Sql quoteOwnerName(const QString &owner, const QString &name) {
  if (owner.isEmpty())
    return quoteName(name);
  return quoteName(owner) + "."_sql + quoteName(name);
}

EscapedText escapeLiteral(const QString &text) {
  QString s = text;
  s.replace(QLatin1Char('\''), QStringLiteral("''"));
  return EscapedText(s);
}

Sql quoteText(const EscapedText &text) {
  return text.isEmpty() ? Sql() : Sql(QLatin1Char('\'') + text.text() + QLatin1Char('\''));
}

Sql quoteLiteral(const QString &text) {
  return Sql(QStringLiteral("N'") + escapeLiteral(text).text() + QLatin1Char('\''));
}

std::optional<Sql> plainWord(const QString &word) {
  static const QRegularExpression re(QStringLiteral("^[\\p{L}_@#][\\p{L}\\p{N}_@#$]*\\z"));
  if (!re.match(word).hasMatch())
    return std::nullopt;
  return Sql(word);
}

std::optional<Sql> numberConstant(const QString &text) {
  static const QRegularExpression re(
      QStringLiteral("^(?:[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?|0[xX][0-9A-Fa-f]*)\\z"));
  if (!re.match(text).hasMatch())
    return std::nullopt;
  return Sql(text);
}

Sql lineComment(const QString &text) {
  QString line = text;
  for (QChar &c : line)
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  return Sql(QStringLiteral("-- ") + line);
}

std::optional<Sql> SqlTemplate::resource(const QString &path) {
  if (!path.startsWith(QLatin1String(":/")))
    return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  return Sql(QString::fromUtf8(f.readAll()));
}

namespace {

// A whole number, from a number or a text that holds one and nothing else.
std::optional<qint64> wholeNumber(const QVariant &v) {
  bool ok = false;
  switch (v.typeId()) {
  case QMetaType::Bool:
    return v.toBool() ? 1 : 0;
  case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::Short:
  case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong: case QMetaType::SChar:
  case QMetaType::UChar: case QMetaType::Char:
    return v.toLongLong();
  case QMetaType::ULongLong: {
    const qulonglong u = v.toULongLong();
    if (u > qulonglong(std::numeric_limits<qint64>::max()))
      return std::nullopt;
    return qint64(u);
  }
  case QMetaType::Double: case QMetaType::Float: {
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18)
      return std::nullopt;
    return qint64(d);
  }
  case QMetaType::QString: {
    const qint64 n = v.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

std::invalid_argument argumentError(const QString &text) {
  return std::invalid_argument(text.toStdString());
}

} // namespace

Sql SqlTemplate::fill(const Sql &text, const SqlArgs &args) {
  static const QRegularExpression re(QStringLiteral("\\{(['#]?)(\\w+)'?\\}"));
  const QString &t = text.text();
  QString out;
  out.reserve(t.size() + 64);
  qsizetype last = 0;
  auto it = re.globalMatch(t);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(t).mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    const QString kind = m.captured(1);
    const QString key = m.captured(2);
    const auto found = args.constFind(key);
    if (found == args.cend())
      throw argumentError(QStringLiteral("Query argument %1 is missing").arg(key));
    if (kind == QLatin1String("'")) {
      out += quoteLiteral(found->toString()).text();
    } else if (kind == QLatin1String("#")) {
      const std::optional<qint64> n = wholeNumber(*found);
      if (!n)
        throw argumentError(QStringLiteral("Query argument %1 is not a whole number: %2").arg(key, found->toString()));
      out += QString::number(*n);
    } else {
      out += quoteName(found->toString()).text();
    }
  }
  out += QStringView(t).mid(last);
  return Sql(out);
}

} // namespace tds
