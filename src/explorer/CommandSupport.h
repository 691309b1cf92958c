#pragma once
// What the explorer's commands share: the two error forms of their boxes,
// the information box, questions with OK and Cancel, server work that keeps
// the window live, and the modal text window that shows a log.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

class frmMain;

namespace host {
struct CommandCall;
}

namespace explorer {
using host::CommandCall;

namespace commands {

// The main window the command came from (else the host's), or null.
frmMain *MainWindow(const CommandCall &call);

// The first entry of the dispatcher's list (the object, database, device or
// process the command acts on); empty when there is none.
QString FirstArg(const CommandCall &call);

// Replaces each token by its value in one pass, without regard to case: a
// value holding another token is left as it is.
QString ReplaceOnce(const QString &text, const QStringList &tokens, const QStringList &values);

// "Error: n" and the description on the next line.
QString ShortError(qint32 number, const QString &description);
// "Error: n - description".
QString DashedError(qint32 number, const QString &description);

// A box titled with the program's name, information icon, OK.
void Inform(QWidget *owner, const QString &text);
// OK and Cancel; true for OK. Question or critical icon.
bool AskOkCancel(QWidget *owner, const QString &text, bool critical = false, bool cancelIsDefault = false);

// Runs body on a worker with a lease of the connection while the window
// stays live under the hourglass. False with the error when it failed (no
// connection, the server's error, a cancel).
bool RunOnServer(QWidget *owner, const std::function<void()> &body, qint32 &number, QString &description);

// A new text window in text view: caption, text, no word-wrap box, shown
// modal over the owner.
void ShowLog(QWidget *owner, const QString &caption, const QString &text, int helpTopic = 0);

} // namespace commands
} // namespace explorer
