#include "BackupShared.h"

#include "DmoSecurity.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModStart.h"

#include <QDateTime>
#include <QLocale>

namespace admin {

QString BreakAtCommas(const QString &sql) {
  QString out;
  out.reserve(sql.size() + 64);
  bool inLiteral = false, inName = false;
  for (const QChar c : sql) {
    out += c;
    if (inLiteral) {
      // a doubled quote closes and reopens: the state comes back right
      if (c == QLatin1Char('\''))
        inLiteral = false;
    } else if (inName) {
      if (c == QLatin1Char(']'))
        inName = false;
    } else if (c == QLatin1Char('\'')) {
      inLiteral = true;
    } else if (c == QLatin1Char('[')) {
      inName = true;
    } else if (c == QLatin1Char(',')) {
      out += QStringLiteral("\r\n");
    }
  }
  return out;
}

QString ScriptHeader(const QList<QPair<QString, QString>> &lines) {
  const QString version = QStringLiteral("%1.%2.%3").arg(mainMod::VersionMajor()).arg(mainMod::VersionMinor()).arg(mainMod::VersionRevision());
  const QString provided = mainMod::ExeBaseName() + QStringLiteral("  ") + version + QStringLiteral(" - ") +
                           QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  const QString v = mainMod::ReplaceTokens(mainMod::GetText(1209), {QStringLiteral("1%")}, {provided});
  const QString eol = QStringLiteral("\r\n"), pad = QStringLiteral("   ");
  const QString blank = QStringLiteral("/*") + QString(v.size() + 3, QLatin1Char(' ')) + pad + QStringLiteral("*/") + eol;
  QString out = blank + QStringLiteral("/*") + pad + v + pad + QStringLiteral("*/") + eol + blank;
  for (const auto &l : lines) {
    const QString text = l.first.isEmpty() ? l.second : l.first + QStringLiteral(": ") + l.second;
    out += QStringLiteral("/*") + pad + text + pad + QStringLiteral("*/") + eol;
  }
  return out + eol;
}

QString DevicePhysicalLocation(const QString &device) {
  if (!mainMod::gSQLServer)
    throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("Not connected"));
  return mainMod::gSQLServer->BackupDevices().Item(device)->PhysicalLocation();
}

QString BracketFile(const QString &path) {
  QString p = path;
  p.replace(QLatin1Char(']'), QStringLiteral("]]"));
  return QLatin1Char('[') + p + QLatin1Char(']');
}

} // namespace admin
