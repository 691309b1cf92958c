#pragma once
// The object browser that the SQL editors dock beside their text: the
// server's databases with their tables, views, procedures and data types,
// columns and parameters read when first opened. Names are dragged into the
// host's editor; the context menu inserts an object's script or a statement
// template at the editor's caret. It only reads from the server.

#include <QTreeWidget>
#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QToolButton;
class cPUpMenu;

namespace SQLDMO {
class SQLServer;
}
namespace work {
class LongWork;
}

class ObjBr : public QWidget {
  Q_OBJECT
public:
  // A node's kind, from its folder.
  enum Kind : qint32 { KindNone = -1, KindTable = 0, KindView = 1, KindProcedure = 2, KindUserType = 3 };
  // Item data of the nodes: the key, the tag, and the parts of the tag kept
  // apart (so that names holding "#" stay whole).
  enum Role : int {
    KeyRole = Qt::UserRole,
    TagRole,
    DatabaseRole,
    FolderRole,
    OwnerRole,
    NameRole,
    SubFolderRole,
    ItemRole,
  };
  // Menu ids.
  enum Command : qint32 {
    CmdCreate = 1, CmdAlter = 2, CmdDrop = 3,
    CmdSelect = 5, CmdInsert = 6, CmdUpdate = 7, CmdDelete = 8,
    CmdExecute = 10, CmdRefresh = 12,
  };

  explicit ObjBr(QWidget *parent = nullptr);
  ~ObjBr() override;

  bool IsSet() const { return server_ != nullptr; }
  // The host's editor: where texts go in. Give it before the server.
  void RtfCtrl(QPlainTextEdit *rtf) { rtf_ = rtf; }
  QPlainTextEdit *RtfCtrl() const { return rtf_; }
  // Stores the server and fills the tree (the databases' objects are read
  // on a worker; the nodes appear database by database).
  void SQLServer(const std::shared_ptr<SQLDMO::SQLServer> &oSql);
  std::shared_ptr<SQLDMO::SQLServer> server() const { return server_; }
  qint32 ShowMode() const { return showMode_; }
  void ShowMode(qint32 iMode) { showMode_ = iMode; }

  QTreeWidget *tree() const { return tree_; }
  // True while the tree is being filled.
  bool isFilling() const;
  QTreeWidgetItem *FindNode(const QString &key) const;
  static Kind KindOf(const QTreeWidgetItem *node);

  // Fills a columns or parameters folder the first time it is opened.
  void FillFolder(QTreeWidgetItem *node);
  // What a drag of the node carries; empty when it cannot be dragged.
  QString DragText(QTreeWidgetItem *node);

  void BuildMenu(cPUpMenu &menu, const QTreeWidgetItem *node) const;
  void MenuCommand(qint32 id, const QTreeWidgetItem *node);
  // The text a script or template item inserts; empty when there is none.
  QString CommandText(qint32 id, const QTreeWidgetItem *node);

signals:
  // The close image was clicked; the host hides the browser.
  void QueryUnload(bool &bCancel);
  // The refresh item: the host answers with the server to show.
  void RefreshRequest(std::shared_ptr<SQLDMO::SQLServer> &oSql, bool &bCancel);
  // A fill of the tree ended.
  void filled();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct Snapshot;
  void fill();
  void addDatabase(const Snapshot &db);
  QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &key, const QString &text, const QString &image);
  void showMenu(const QPoint &pos);
  bool editorWritable() const;
  void setActiveColours(bool active);

  QLabel *caption_ = nullptr;
  QToolButton *close_ = nullptr;
  QTreeWidget *tree_ = nullptr;
  QPlainTextEdit *rtf_ = nullptr;
  std::shared_ptr<SQLDMO::SQLServer> server_;
  qint32 showMode_ = 0;
  QHash<QString, QTreeWidgetItem *> keys_;
  work::LongWork *work_ = nullptr;
  friend class ObjBrTree;
};
