#pragma once
// A stack of data-access errors: (number, description, source, native error).

#include <QList>
#include <QString>
#include <QVariant>

class cErrMgr {
public:
  short Count() const { return short(entries_.size()); }
  void PushError(qint32 Err_Number, const QString &Err_Description, const QString &Err_Source, qint32 Err_Native = 0);
  // Entry iItem (from 1) as four values; four empty values beyond the count.
  QVariantList PopError(short iItem) const;
  // True when the list holds nothing yet; it is then reset to an empty list.
  static bool ArrayVuoto(QVariantList &avnt);

private:
  struct Entry {
    qint32 number;
    QString description;
    QString source;
    qint32 native;
  };
  QList<Entry> entries_;
};
