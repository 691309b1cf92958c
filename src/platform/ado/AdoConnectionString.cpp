#include "AdoConnectionString.h"
#include "AdoError.h"

namespace ADODB {

static Error formatError(const QString &why) {
  return Error(qint32(0x80004005),
               QStringLiteral("Format of the initialization string does not follow the connection-string format (%1).").arg(why));
}

ConnectionString ConnectionString::parse(const QString &text) {
  ConnectionString cs;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    // Key, up to "=" ("==" stands for an "=" inside the key).
    QString key;
    while (i < n && text[i] != QLatin1Char(';')) {
      if (text[i] == QLatin1Char('=')) {
        if (i + 1 < n && text[i + 1] == QLatin1Char('=')) {
          key += QLatin1Char('=');
          i += 2;
          continue;
        }
        break;
      }
      key += text[i++];
    }
    key = key.trimmed();
    if (i >= n || text[i] == QLatin1Char(';')) {
      if (!key.isEmpty())
        throw formatError(QStringLiteral("'%1' has no value").arg(key));
      ++i;
      continue;
    }
    ++i; // past "="
    if (key.isEmpty())
      throw formatError(QStringLiteral("a value without a key"));
    while (i < n && text[i].isSpace())
      ++i;
    QString value;
    if (i < n && (text[i] == QLatin1Char('\'') || text[i] == QLatin1Char('"'))) {
      const QChar q = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == q) {
          if (i + 1 < n && text[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed)
        throw formatError(QStringLiteral("the value of '%1' has no closing quote").arg(key));
      while (i < n && text[i].isSpace())
        ++i;
      if (i < n && text[i] != QLatin1Char(';'))
        throw formatError(QStringLiteral("text after the quoted value of '%1'").arg(key));
    } else {
      while (i < n && text[i] != QLatin1Char(';'))
        value += text[i++];
      value = value.trimmed();
    }
    ++i; // past ";"
    cs.set(key, value);
  }
  return cs;
}

QString ConnectionString::quoteValue(const QString &value) {
  const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('\'')) &&
                     !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('=')) &&
                     value.trimmed() == value;
  if (plain)
    return value;
  if (!value.contains(QLatin1Char('"')))
    return QLatin1Char('"') + value + QLatin1Char('"');
  if (!value.contains(QLatin1Char('\'')))
    return QLatin1Char('\'') + value + QLatin1Char('\'');
  QString v = value;
  v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + v + QLatin1Char('"');
}

bool ConnectionString::contains(const QString &key) const {
  for (const auto &p : pairs_)
    if (p.first.compare(key, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

QString ConnectionString::value(const QString &key, const QString &fallback) const {
  for (const auto &p : pairs_)
    if (p.first.compare(key, Qt::CaseInsensitive) == 0)
      return p.second;
  return fallback;
}

QString ConnectionString::valueOf(std::initializer_list<const char *> keys, const QString &fallback) const {
  for (const char *k : keys)
    if (contains(QLatin1String(k)))
      return value(QLatin1String(k));
  return fallback;
}

void ConnectionString::set(const QString &key, const QString &value) {
  // A key given twice: the last one counts.
  for (auto &p : pairs_)
    if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
      p.second = value;
      return;
    }
  pairs_.append({key, value});
}

QString ConnectionString::toString() const {
  QStringList parts;
  for (const auto &p : pairs_) {
    QString k = p.first;
    k.replace(QLatin1Char('='), QStringLiteral("=="));
    parts << k + QLatin1Char('=') + quoteValue(p.second);
  }
  return parts.join(QLatin1Char(';'));
}

} // namespace ADODB
