#pragma once
// Restores one backup set, from a file on the server host or a backup device,
// into the chosen database or a new one: complete, differential or log, with
// the files moved where the user says, and a preview of the T-SQL.

#include "BackupShared.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

class fResMain : public admin::MediaWindow {
  Q_OBJECT
public:
  explicit fResMain(QWidget *parent = nullptr);
  ~fResMain() override;

  void InitDB(const QString &sVal);

  void DatabaseChosen();
  void AddSource();
  void DropSource();
  void ShowContents();
  void SetSource(bool isFile, const QString &name);
  // Reads the chosen set's type and files.
  void LoadFileList();
  // "[logical],[physical]" for each file, joined by ",".
  QString RelocationList() const;
  // Puts the file of row `row` into the default data folder.
  void ResetPhysicalName(int row);
  // Sets the physical name of a file as the user's edit would; false (and a
  // beep) for a blank name.
  bool SetPhysicalName(int row, const QString &text);
  bool RunRestore();
  QString RestoreScript() const;
  void ShowScript();

  qint32 LastError() const { return lastError_; }
  QString LastErrorText() const { return lastErrorText_; }
  const QStringList &LogicalNames() const { return logical_; }
  const QStringList &PhysicalNames() const { return physical_; }
  // The folder a reset file goes to, with its trailing "\".
  static QString DefaultDataFolder();
  // The path a file of the backup of `sourceDb` takes when restored as
  // `target`: the same folder, the database's name in the file name replaced.
  static QString ProposedPath(const QString &original, const QString &sourceDb, const QString &target);

  QComboBox *DatabaseList() const { return cbo_; }
  QLineEdit *Source() const { return tDati_[5]; }
  QLineEdit *BackupNumber() const { return tDati_[0]; }
  QRadioButton *Option(int i) const { return opt_[i]; }
  QCheckBox *Overwrite() const { return chk_; }
  QPushButton *Button(int i) const { return cmd_[i]; }
  QTableWidget *Grid(int i) const { return flex_[i]; }
  QTabWidget *Tabs() const { return tabs_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildControls();
  // Paths for a new name (the user's own edits stay).
  void proposePaths();
  // Every button first takes an open cell edit.
  void commitEdit();
  void sourceSet(bool set);
  // The source as the library reads it; empty when there is none.
  QString sourceText() const;
  bool validate();
  qint16 backupNumber() const;
  int typeIndex() const;

  QTabWidget *tabs_ = nullptr;
  QComboBox *cbo_ = nullptr;
  QLineEdit *tDati_[6] = {};
  QRadioButton *opt_[7] = {};
  QCheckBox *chk_ = nullptr;
  QPushButton *cmd_[7] = {};
  QTableWidget *flex_[2] = {};
  QStringList logical_, physical_;
  QStringList read_;    // the physical names as the backup set holds them
  QList<bool> edited_;  // a physical name the user set
  QString sourceDb_;    // the set's database
  QString readError_;   // why a source gave no file list
  bool isFile_ = false;
  bool onServer_ = false;
  bool filling_ = false;
  qint32 lastError_ = 0;
  QString lastErrorText_;
};
