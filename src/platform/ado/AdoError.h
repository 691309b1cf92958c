#pragma once
// Errors of the data-access layer: thrown, and collected per connection.

#include <QList>
#include <QString>
#include <stdexcept>

namespace ADODB {

class Error : public std::runtime_error {
public:
  Error(qint32 number, const QString &description, const QString &source = QString(), qint32 nativeError = 0);
  qint32 Number() const { return number_; }
  const QString &Description() const { return description_; }
  const QString &Source() const { return source_; }
  qint32 NativeError() const { return native_; }
  QString SQLState;
private:
  qint32 number_;
  QString description_;
  QString source_;
  qint32 native_;
};

// The errors and messages of a connection's last operation.
class Errors {
public:
  int Count() const { return int(items_.size()); }
  // 0-based, as the collection is indexed.
  const Error &Item(int i) const { return items_.at(i); }
  void Clear() { items_.clear(); }
  void Append(const Error &e) { items_.append(e); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
private:
  QList<Error> items_;
};

inline constexpr const char *kProviderSource = "Microsoft OLE DB Provider for SQL Server";

} // namespace ADODB
