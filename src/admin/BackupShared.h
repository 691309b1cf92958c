#pragma once
// What the backup and restore windows share: the banner of their T-SQL
// previews, breaking a statement over lines, the physical file of a backup
// device, and where a backup file's path lives.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QComboBox;
class QWidget;

namespace admin {

// The statement with a line break after each comma that separates its parts;
// a comma inside a string literal ('...') or a bracketed name ([...]) stays.
QString BreakAtCommas(const QString &sql);

// The preview's header: the three banner lines of text 1209, then one line
// per (label, value) pair ("label: value"; an empty label gives the value
// alone), each in "/*   ...   */", then one empty line.
QString ScriptHeader(const QList<QPair<QString, QString>> &lines);

// The physical file of the server's backup device; throws SQLDMO::Error when
// there is no such device.
QString DevicePhysicalLocation(const QString &device);

// "[path]" with every "]" doubled, as the library takes one file.
QString BracketFile(const QString &path);

// Every database of the server into the list, then sVal (or master) chosen;
// false when nothing could be chosen.
bool FillDatabaseList(QComboBox *list, const QString &sVal);

// A folder of the registered server (its setting `settingId`, else the
// server's data root), with a trailing "\".
QString ServerFolder(int settingId);

// Builds a script (errors shown in a box) and shows it in the text window's
// read-only script mode `mode`, with the owner's caption.
void ShowScriptWindow(QWidget *owner, qint32 mode, const std::function<QString()> &build);

// Backup files are always paths on the server host: the server speaks its own
// (Windows-like) paths, which are never files of this computer.
inline bool FilesAreOnServerHost() { return true; }

// What the backup and restore windows have in common: the databases they
// announce to the host when they close after a run, the captions of the
// three kinds of backup, and the caret at the start of a box that gets the
// focus.
class MediaWindow : public QDialog {
public:
  explicit MediaWindow(QWidget *parent = nullptr);
  ~MediaWindow() override;
  // "DataBase Complete", "DataBase Differential", "Transaction Log".
  static QString TypeCaption(int i);

protected:
  // A run happened: closing has the databases shown afresh.
  void noteRun() { ran_ = true; }
  // The media of the database's last finished backup: true with the file or
  // the device's name.
  static bool lastMedia(const QString &db, bool &isFile, QString &name);
  void closeEvent(QCloseEvent *event) override;
  void done(int result) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Has the databases shown afresh after a run, once.
  void announce();
  bool ran_ = false;
};

} // namespace admin
