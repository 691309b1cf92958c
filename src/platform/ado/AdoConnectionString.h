#pragma once
// Connection strings: "key=value;key='quoted; value';..." as data-access
// providers read them. Keys compare without regard to case.

#include <QList>
#include <QPair>
#include <QString>

namespace ADODB {

class ConnectionString {
public:
  // Throws ADODB::Error when the text does not follow the grammar.
  static ConnectionString parse(const QString &text);
  // A value written so that it reads back unchanged: quoted when it holds
  // ";", a quote, "=" or outer blanks.
  static QString quoteValue(const QString &value);

  bool contains(const QString &key) const;
  QString value(const QString &key, const QString &fallback = QString()) const;
  // The first of several synonyms that is present.
  QString valueOf(std::initializer_list<const char *> keys, const QString &fallback = QString()) const;
  void set(const QString &key, const QString &value);
  QString toString() const;
  const QList<QPair<QString, QString>> &pairs() const { return pairs_; }

private:
  QList<QPair<QString, QString>> pairs_;
};

} // namespace ADODB
