#pragma once
// Data-access connections to the connected server and their error stack.

#include "AdoConnection.h"
#include "cErrMgr.h"

#include <memory>

namespace adoBas {

// Opens conn (made when null) on the connected server with the caller's part
// of the connection text (database and credentials). Returns false when the
// connection is open, true when opening failed; the errors go onto errMgr.
bool OpenAdoConnection(ADODB::ConnectionPtr &conn, const QString &sConnect, cErrMgr *errMgr,
                       int cursorLocation, int commandTimeout);
// The same in two steps, for a connection opened on a worker: conn (made
// when null) set up from the registered server, on the user-interface thread;
// then opened, touching nothing else, on any thread. Each returns true when
// it failed, the errors on errMgr.
bool PrepareAdoConnection(ADODB::ConnectionPtr &conn, const QString &sConnect, cErrMgr *errMgr, int cursorLocation,
                          int commandTimeout);
bool OpenPreparedAdoConnection(const ADODB::ConnectionPtr &conn, cErrMgr *errMgr);
// Moves every error of the connection onto errMgr and clears the connection's.
void PushAdoErrors(const ADODB::ConnectionPtr &conn, cErrMgr *errMgr);
// One line per error ("Num. n - Native m - text"), a repeated number ends the
// list; empties errMgr; shows the text when bShow. Returns the box's result.
short ShowErrorStack(std::unique_ptr<cErrMgr> &errMgr, QString &text, bool bShow, bool bAltTitle);
// The text of the stack as ShowErrorStack writes it.
QString FormatErrorStack(const cErrMgr &errMgr);
// A value for a connection string, quoted when it holds ";", quotes or outer blanks.
QString ConnectionValue(const QString &value);

} // namespace adoBas
