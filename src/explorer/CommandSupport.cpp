#include "CommandSupport.h"

#include "CommandTable.h"
#include "DmoError.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "fResult.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QMessageBox>

namespace explorer::commands {

frmMain *MainWindow(const CommandCall &call) {
  if (auto *main = qobject_cast<frmMain *>(call.window))
    return main;
  return qobject_cast<frmMain *>(call.host.mainWindow());
}

QString FirstArg(const CommandCall &call) { return call.args.isEmpty() ? QString() : call.args.first(); }

QString ReplaceOnce(const QString &text, const QStringList &tokens, const QStringList &values) {
  QString out;
  for (qsizetype i = 0; i < text.size();) {
    qsizetype t = 0;
    while (t < tokens.size() &&
           (tokens[t].isEmpty() || QStringView(text).mid(i, tokens[t].size()).compare(tokens[t], Qt::CaseInsensitive) != 0))
      ++t;
    if (t < tokens.size()) {
      out += values.value(t);
      i += tokens[t].size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

QString ShortError(qint32 number, const QString &description) {
  return mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description;
}

QString DashedError(qint32 number, const QString &description) {
  return mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral(" - ") + description;
}

void Inform(QWidget *owner, const QString &text) { mainMod::ShowInfo(owner, text); }

bool AskOkCancel(QWidget *owner, const QString &text, bool critical, bool cancelIsDefault) {
  QMessageBox box(critical ? QMessageBox::Critical : QMessageBox::Question, mainMod::ExeBaseName(), text,
                  QMessageBox::Ok | QMessageBox::Cancel, owner);
  box.setDefaultButton(cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

bool RunOnServer(QWidget *owner, const std::function<void()> &body, qint32 &number, QString &description) {
  number = 0;
  description.clear();
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!server) {
    number = SQLDMO::kErrNotConnected;
    description = QStringLiteral("The server object is not connected");
    return false;
  }
  work::LongWork work(owner);
  work.start(server->core(), [body](work::WorkContext &) { body(); });
  if (work.wait())
    return true;
  number = work.errorNumber();
  description = work.errorDescription();
  return false;
}

void ShowLog(QWidget *owner, const QString &caption, const QString &text, int helpTopic) {
  fResult window(owner);
  window.setWindowTitle(caption);
  window.SetText(text);
  window.WWrapVisible(false);
  window.Action(fResult::TextView);
  if (helpTopic)
    window.setHelpContextID(helpTopic);
  mainMod::FitCaption(&window);
  window.exec();
}

} // namespace explorer::commands
