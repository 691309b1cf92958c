/*
 * Helpers for windows that back up and restore databases. The free functions turn settings and
 * server data into text: statements, banners, bracketed paths and folders. Those that ask the
 * server go through host::current(), so their result depends on the connection of the moment.
 * MediaWindow is the base dialog: a derived window calls noteRun after a run, and closing or
 * finishing the dialog then has the host refresh its databases once.
 */
#include "BackupShared.h"

#include "DmoSecurity.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "bSvrIni.h"
#include "fResult.h"
#include "mainModServer.h"
#include "mainModUtil.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModStart.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QDateTime>
#include <QLocale>

namespace admin {

// Walks the text once with two flags, so a comma counts only outside both kinds of quoting: WITH
// INIT, NAME = 'a,b' gets one break, after INIT.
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
  const QString version = mainMod::VersionText();
  const QString provided = mainMod::ExeBaseName() + QStringLiteral("  ") + version + QStringLiteral(" - ") +
                           mainMod::DateText(QDateTime::currentDateTime());
  const QString v = mainMod::ReplaceTokens(mainMod::GetText(1209), {QStringLiteral("1%")}, {provided});
  const QString eol = QStringLiteral("\r\n"), pad = QStringLiteral("   ");
  // The blank line must be as wide as pad, text and pad together: for a text of 20 characters, 23
  // spaces here and 3 from pad make 26, and the closing marks line up.
  const QString blank = QStringLiteral("/*") + QString(v.size() + 3, QLatin1Char(' ')) + pad + QStringLiteral("*/") + eol;
  QString out = blank + QStringLiteral("/*") + pad + v + pad + QStringLiteral("*/") + eol + blank;
  for (const auto &l : lines) {
    const QString text = l.first.isEmpty() ? l.second : l.first + QStringLiteral(": ") + l.second;
    out += QStringLiteral("/*") + pad + text + pad + QStringLiteral("*/") + eol;
  }
  return out + eol;
}

QString DevicePhysicalLocation(const QString &device) {
  if (!host::current()->server())
    throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("Not connected"));
  return host::current()->server()->BackupDevices().Item(device)->PhysicalLocation();
}

QString BracketFile(const QString &path) {
  QString p = path;
  // Doubling keeps a bracket in the path from ending the name early: D:\a]b.bak becomes
  // [D:\a]]b.bak].
  p.replace(QLatin1Char(']'), QStringLiteral("]]"));
  return QLatin1Char('[') + p + QLatin1Char(']');
}

bool FillDatabaseList(QComboBox *list, const QString &sVal) {
  list->clear();
  if (host::current()->server()) {
    try {
      for (const auto &d : host::current()->server()->Databases()) {
        // A database whose name cannot be read is left out and the loop goes on; the outer catch
        // covers a failure of the list itself and keeps what was added so far.
        try {
          list->addItem(d->Name());
        } catch (const SQLDMO::Error &) {
        }
      }
    } catch (const SQLDMO::Error &) {
    }
  }
  const QString want = sVal.isEmpty() ? bObjDmo::DatabaseExactName(QStringLiteral("master")) : sVal;
  const int i = mainMod::ComboIndexOfText(want, list);
  list->setCurrentIndex(i);
  return i >= 0;
}

QString ServerFolder(int settingId) {
  QString f = bSvrIni::ReadServerSetting(mainMod::gCurServer, settingId).trimmed();
  if (f.isEmpty() && host::current()->server()) {
    try {
      f = host::current()->server()->Registry().SQLDataRoot();
    } catch (const SQLDMO::Error &) {
    }
  }
  // An empty folder stays empty, since a lone backslash would read as a root path.
  if (!f.isEmpty() && !f.endsWith(QLatin1Char('\\')))
    f += QLatin1Char('\\');
  return f;
}

void ShowScriptWindow(QWidget *owner, qint32 mode, const std::function<QString()> &build) {
  QString script;
  try {
    script = build();
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowError(owner, e.Number(), e.Description());
    return;
  }
  fResult text(owner);
  text.setWindowTitle(owner->windowTitle());
  text.Action(mode);
  text.SetText(script);
  text.exec();
}

MediaWindow::MediaWindow(QWidget *parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

MediaWindow::~MediaWindow() = default;

QString MediaWindow::TypeCaption(int i) {
  static const char *const captions[3] = {"DataBase Complete", "DataBase Differential", "Transaction Log"};
  // Kinds out of range are clamped: -1 gives the first caption, 7 the last.
  return QString::fromLatin1(captions[qBound(0, i, 2)]);
}

bool MediaWindow::lastMedia(const QString &db, bool &isFile, QString &name) {
  isFile = true;
  name.clear();
  return mainMod::GetLastBackupMedia(db, isFile, name) == 0 && !name.isEmpty();
}

void MediaWindow::closeEvent(QCloseEvent *event) {
  announce();
  QDialog::closeEvent(event);
}

// Esc ends the dialog without a close event: the run is announced all the same.
void MediaWindow::done(int result) {
  announce();
  QDialog::done(result);
}

void MediaWindow::announce() {
  if (ran_)
    host::current()->objectsChanged(QString(), host::Objects::Databases);
  // Cleared so that a close passing through both closeEvent and done announces a single time.
  ran_ = false;
}

bool MediaWindow::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusIn) {
    // The queued call runs after the box has handled the focus itself, which could move the caret;
    // with box as its context, the call is dropped if the box is deleted first.
    if (auto *box = qobject_cast<QLineEdit *>(watched))
      QMetaObject::invokeMethod(box, [box] { box->setCursorPosition(0); }, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

} // namespace admin
