#include "SqlQuote.h"

namespace tds {

QString quoteName(const QString &name) {
  QString s = name;
  s.replace(QLatin1Char(']'), QStringLiteral("]]"));
  return QLatin1Char('[') + s + QLatin1Char(']');
}

QString quoteOwnerName(const QString &owner, const QString &name) {
  if (owner.isEmpty())
    return quoteName(name);
  return quoteName(owner) + QLatin1Char('.') + quoteName(name);
}

QString escapeLiteral(const QString &text) {
  QString s = text;
  s.replace(QLatin1Char('\''), QStringLiteral("''"));
  return s;
}

QString quoteLiteral(const QString &text) {
  return QStringLiteral("N'") + escapeLiteral(text) + QLatin1Char('\'');
}

} // namespace tds
