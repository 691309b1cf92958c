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

bool OpenAdoConnection(ADODB::ConnectionPtr &conn, const QString &sConnect, cErrMgr *errMgr, int cursorLocation,
                       int commandTimeout) {
  const int timeOut = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::TimeOut).trimmed().toInt();
  if (!conn)
    conn = std::make_shared<ADODB::Connection>();
  bool raised = false;
  qint32 lastNumber = 0;
  QString lastDescription, lastSource;
  try {
    if (!mainMod::gSQLServer)
      throw ADODB::Error(qint32(0x800A0E7D), QStringLiteral("The server is not connected."), QStringLiteral("adoBas"));
    // The server name is a value of the connection text like any other.
    conn->ConnectionString = QStringLiteral("SERVER=") + ConnectionValue(mainMod::gSQLServer->Name()) +
                             QLatin1Char(';') + sConnect;
    conn->ConnectionTimeout = timeOut == 0 ? 30 : timeOut;
    conn->CursorLocation = cursorLocation;
    conn->CommandTimeout = commandTimeout;
    conn->Provider = QStringLiteral("SQLOLEDB");
    conn->Mode = ADODB::adModeReadWrite;
    conn->Open(QString(), QString(), QString(), -1);
  } catch (const ADODB::Error &e) {
    raised = true;
    lastNumber = e.Number();
    lastDescription = e.Description();
    lastSource = e.Source();
  }
  if (!raised && conn->State() != ADODB::adStateClosed)
    return false;
  if (!raised) {
    // Opening said nothing but left the connection closed: still a failure.
    raised = true;
    lastNumber = qint32(0x800A0E7D);
    lastDescription = QStringLiteral("The connection could not be opened.");
    lastSource = QStringLiteral("ADODB.Connection");
  }
  if (errMgr) {
    errMgr->PushError(lastNumber, lastDescription, lastSource, 0);
    PushAdoErrors(conn, errMgr);
  }
  return raised;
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
