#include "AdoError.h"

namespace ADODB {

Error::Error(qint32 number, const QString &description, const QString &source, qint32 nativeError)
    : std::runtime_error(description.toStdString()), number_(number), description_(description),
      source_(source), native_(nativeError) {}

} // namespace ADODB
