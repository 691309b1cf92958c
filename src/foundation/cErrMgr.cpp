#include "cErrMgr.h"

void cErrMgr::PushError(qint32 Err_Number, const QString &Err_Description, const QString &Err_Source, qint32 Err_Native) {
  entries_.append({Err_Number, Err_Description, Err_Source, Err_Native});
}

QVariantList cErrMgr::PopError(short iItem) const {
  if (iItem < 1 || iItem > entries_.size())
    return {QVariant(), QVariant(), QVariant(), QVariant()};
  const Entry &e = entries_[iItem - 1];
  return {e.number, e.description, e.source, e.native};
}

bool cErrMgr::ArrayVuoto(QVariantList &avnt) {
  if (!avnt.isEmpty())
    return false;
  avnt = QVariantList();
  return true;
}
