#pragma once
// Every failing member of the management library throws this.

#include <QString>
#include <stdexcept>

namespace SQLDMO {

class Error : public std::runtime_error {
public:
  Error(qint32 number, const QString &description);
  qint32 Number() const { return number_; }
  const QString &Description() const { return description_; }
private:
  qint32 number_;
  QString description_;
};

// Numbers the callers compare against.
enum ErrorNumber : qint32 {
  kErrServiceRunning = qint32(0x80070420),   // Start: the server already runs
  kErrInstantiate = qint32(0x80040201),      // an object could not be made
  kErrNotFound = qint32(0x80045510),         // a collection has no such item
  kErrNotConnected = qint32(0x80045014),     // no live connection
  kErrInvalidArgument = qint32(0x80045052),  // an argument the member refuses
  kErrCannotStart = qint32(0x80070005),      // a service that cannot be started from here
  kErrStartTimeout = qint32(0x8007041D),     // the server did not answer in time
  kErrCancelled = qint32(0x80004004),        // the command was cancelled (E_ABORT)
  kErrInvalidProperty = 380,
};

} // namespace SQLDMO
