#pragma once
// Picks a folder or a file on the computer that runs the database server. The
// host's drives, folders and files are read only through the server
// connection; the tree is read lazily, one folder level per click.

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "DmoQueryResults.h"
#include "mainModServer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

enum class BrowseType : qint32 {
  Folder = 0,        // drives and folders only
  File = 1,          // every file
  FileWithTypes = 2, // files matching the chosen type's pattern
};

// One column of the filter table: the pattern ("*.Bak") and the description
// shown in the type list ("Back File (*.Bak)").
struct FileTypeFilter {
  QString Pattern;
  QString Description;
};

class fBr4Fold : public QDialog {
  Q_OBJECT
public:
  // What the browser reads the host through. The default reads it through
  // the live connection, mainMod::gSQLServer.
  class HostReader {
  public:
    virtual ~HostReader() = default;
    virtual bool Available() const;
    virtual QString NetName();
    virtual SQLDMO::QueryResultsPtr EnumAvailableMedia(int mediaTypes);
    virtual SQLDMO::QueryResultsPtr EnumDirectories(const QString &path);
    virtual SQLDMO::QueryResultsPtr ExecuteWithResults(const tds::Sql &sql);
  };

  explicit fBr4Fold(QWidget *parent = nullptr, std::shared_ptr<HostReader> host = {});
  ~fBr4Fold() override;

  // Only an existing file may be chosen; the file name box is read-only.
  void setFileMustExist(bool bVal);
  // Ask before an existing file is chosen (not with FileMustExist).
  void setPrompt4Overwrite(bool bVal);

  // Prepares the window and reads the drives and their first folder level.
  // Without a filter table type 2 works as type 1; so does any unknown type.
  void Init(qint32 iBrowseType, const QString &sCaption, const QString &sInitPath = QString(),
            const QString &sInitFile = QString(), const QList<FileTypeFilter> &vntFilters = {});
  bool ErrLoadingInit() const { return m_errCode != 0; }
  void GetError(qint32 &lErrorCode, QString &sErrorMsg) const;

  bool Cancelled() const { return !m_confirmed; }
  QString FullPath() const;
  QString FileName() const;
  QString FolderPath() const;

  // The node whose key is the upper-cased full path, or null.
  QTreeWidgetItem *FindNode(const QString &key) const;
  static QString NodeKey(const QTreeWidgetItem *node);
  static QString NodeTag(const QTreeWidgetItem *node);
  static QString NodeImage(const QTreeWidgetItem *node);
  // A click on the node (what the user's click does).
  void tView_NodeClick(QTreeWidgetItem *node);
  void cboFileType_Click(int index);
  void cmdOk_Click();

  // The file rows of an xp_dirtree answer: not a folder among `folders`
  // (sorted), and a "." in the name or the file flag 1; with a pattern the
  // upper-cased name must match it. A one-column table, or no array.
  static mainMod::ResultArray ChooseFileRows(const mainMod::ResultArray &dirtree, const mainMod::ResultArray &folders,
                                             const QString &pattern);

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void buildControls();
  void layoutControls();
  void readDrives();
  void goToInitialPath();
  QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &key, const QString &text, const QString &image,
                           const QString &tag);
  void addFolders(QTreeWidgetItem *node, mainMod::ResultArray &folders);
  void addFiles(QTreeWidgetItem *node, const mainMod::ResultArray &files);
  mainMod::ResultArray readFolders(const QString &path, QString *error);
  mainMod::ResultArray readFiles(const QString &key, const mainMod::ResultArray &folders, QString *error);
  void openFolder(QTreeWidgetItem *node);
  void reloadFolder(QTreeWidgetItem *node, const QString &reselectKey);
  void removeChildren(QTreeWidgetItem *node);
  void setImage(QTreeWidgetItem *node, const QString &image);
  void selectNode(QTreeWidgetItem *node);
  void updateSelection();
  void showError(const QString &text);
  bool typeLists() const { return m_type != BrowseType::Folder; }

  std::shared_ptr<HostReader> m_host;
  BrowseType m_type = BrowseType::File;
  QString m_initPath;
  qint32 m_errCode = 0;
  QString m_errMsg;
  QString m_pattern;
  QList<FileTypeFilter> m_filters;
  bool m_loading = false;
  bool m_confirmed = false;
  bool m_fileMustExist = false;
  bool m_prompt4Overwrite = false;
  bool m_selecting = false;
  bool m_inResize = false;
  QTreeWidgetItem *m_pressed = nullptr;
  bool m_pressedWasCurrent = false;
  QHash<QString, QTreeWidgetItem *> m_nodes;

  QTreeWidget *m_tree = nullptr;
  QLabel *m_lblFileName = nullptr;
  QLineEdit *m_txtFileName = nullptr;
  QLabel *m_lblFileType = nullptr;
  QComboBox *m_cboFileType = nullptr;
  QLabel *m_lblSelected = nullptr;
  QLineEdit *m_txtSelected = nullptr;
  QPushButton *m_cmdOk = nullptr;
  QPushButton *m_cmdCancel = nullptr;
};
