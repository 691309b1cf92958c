#include "DmoError.h"

namespace SQLDMO {

Error::Error(qint32 number, const QString &description)
    : std::runtime_error(description.toStdString()), number_(number), description_(description) {}

} // namespace SQLDMO
