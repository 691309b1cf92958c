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
