#include "adoBas.h"
#include "bSvrIni.h"
#include "gServer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace adoBas {

QString ConnectionValue(const QString &value) {
  return ADODB::ConnectionString::quoteValue(value);
}

namespace {

// The failure of an opening onto the stack, with the connection's own errors.
bool pushFailure(const ADODB::ConnectionPtr &conn, cErrMgr *errMgr, const ADODB::Error &e) {
  if (errMgr) {
    errMgr->PushError(e.Number(), e.Description(), e.Source(), 0);
    PushAdoErrors(conn, errMgr);
  }
  return true;
}

} // namespace

bool PrepareAdoConnection(ADODB::ConnectionPtr &conn, const QString &sConnect, cErrMgr *errMgr, int cursorLocation,
                          int commandTimeout) {
  const int timeOut = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::TimeOut).trimmed().toInt();
  if (!conn)
    conn = std::make_shared<ADODB::Connection>();
  if (!mainMod::gSQLServer)
    return pushFailure(conn, errMgr,
                       ADODB::Error(qint32(0x800A0E7D), QStringLiteral("The server is not connected."), QStringLiteral("adoBas")));
  // The server name is a value of the connection text like any other.
  conn->ConnectionString = QStringLiteral("SERVER=") + ConnectionValue(mainMod::gSQLServer->Name()) +
                           QLatin1Char(';') + sConnect;
  conn->ConnectionTimeout = timeOut == 0 ? 30 : timeOut;
  conn->CursorLocation = cursorLocation;
  conn->CommandTimeout = commandTimeout;
  conn->Provider = QStringLiteral("SQLOLEDB");
  conn->Mode = ADODB::adModeReadWrite;
  return false;
}

bool OpenPreparedAdoConnection(const ADODB::ConnectionPtr &conn, cErrMgr *errMgr) {
  try {
    conn->Open(QString(), QString(), QString(), -1);
  } catch (const ADODB::Error &e) {
    return pushFailure(conn, errMgr, e);
  }
  if (conn->State() != ADODB::adStateClosed)
    return false;
  // Opening said nothing but left the connection closed: still a failure.
  return pushFailure(conn, errMgr,
                     ADODB::Error(qint32(0x800A0E7D), QStringLiteral("The connection could not be opened."),
                                  QStringLiteral("ADODB.Connection")));
}

bool OpenAdoConnection(ADODB::ConnectionPtr &conn, const QString &sConnect, cErrMgr *errMgr, int cursorLocation,
                       int commandTimeout) {
  return PrepareAdoConnection(conn, sConnect, errMgr, cursorLocation, commandTimeout) ||
         OpenPreparedAdoConnection(conn, errMgr);
}

void PushAdoErrors(const ADODB::ConnectionPtr &conn, cErrMgr *errMgr) {
  if (!conn)
    return;
  if (errMgr)
    for (const ADODB::Error &e : conn->Errors())
      errMgr->PushError(e.Number(), e.Description(), e.Source(), e.NativeError());
  conn->Errors().Clear();
}

QString FormatErrorStack(const cErrMgr &errMgr) {
  QString text;
  QVariant previous;
  for (short i = 1; i <= errMgr.Count(); ++i) {
    const QVariantList e = errMgr.PopError(i);
    if (i > 1 && e[0].toInt() == previous.toInt())
      break; // the same error again: shown once, and nothing after it
    if (i > 1)
      text += QStringLiteral("\r\n");
    text += QStringLiteral("Num. ") + QString::number(e[0].toInt());
    if (e[3].toInt() != 0)
      text += QStringLiteral(" - Native ") + QString::number(e[3].toInt());
    text += QStringLiteral(" - ") + e[1].toString();
    previous = e[0];
  }
  return text;
}

short ShowErrorStack(std::unique_ptr<cErrMgr> &errMgr, QString &text, bool bShow, bool bAltTitle) {
  const QString title = mainMod::GetText(bAltTitle ? 1994 : 1986);
  text = errMgr ? FormatErrorStack(*errMgr) : QString();
  errMgr = std::make_unique<cErrMgr>();
  if (!bShow)
    return 0;
  QGuiApplication::restoreOverrideCursor();
  if (text.isEmpty())
    return 0;
  QApplication::beep();
  return short(QMessageBox::information(nullptr, title, text));
}

} // namespace adoBas
