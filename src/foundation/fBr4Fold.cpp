#include "fBr4Fold.h"
#include "Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "FlexEdit.h"
#include "b4F_DMO.h"
#include "bMask.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

using mainMod::GetText;
using mainMod::ResultArray;

namespace {

constexpr int kBrowseWidth = 5400;  // twips
constexpr int kBrowseHeight = 6000; // twips
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kTagRole = Qt::UserRole + 2;
constexpr int kImageRole = Qt::UserRole + 3;
constexpr qint32 kNoHost = qint32(0x80040201);

const QString kClose = QStringLiteral("fClose");
const QString kOpen = QStringLiteral("fOpen");
const QString kFile = QStringLiteral("File");

QString withBackslash(QString key) {
  if (!key.endsWith(QLatin1Char('\\')))
    key += QLatin1Char('\\');
  return key;
}

// The folder names (column 0), sorted, as the halving search wants them.
bool containsFolder(const ResultArray &folders, const QString &name) {
  if (!folders.isArray())
    return false;
  int lo = 0, hi = folders.rows() - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = folders.at(0, mid).toString().compare(name, Qt::CaseInsensitive);
    if (c == 0)
      return true;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

} // namespace

// ---------------------------------------------------------------- the host

bool fBr4Fold::HostReader::Available() const { return mainMod::gSQLServer != nullptr; }

QString fBr4Fold::HostReader::NetName() { return mainMod::gSQLServer ? mainMod::gSQLServer->NetName() : QString(); }

SQLDMO::QueryResultsPtr fBr4Fold::HostReader::EnumAvailableMedia(int mediaTypes) {
  if (!mainMod::gSQLServer)
    throw SQLDMO::Error(kNoHost, GetText(1405));
  return mainMod::gSQLServer->EnumAvailableMedia(mediaTypes);
}

SQLDMO::QueryResultsPtr fBr4Fold::HostReader::EnumDirectories(const QString &path) {
  if (!mainMod::gSQLServer)
    throw SQLDMO::Error(kNoHost, GetText(1405));
  return mainMod::gSQLServer->EnumDirectories(path);
}

SQLDMO::QueryResultsPtr fBr4Fold::HostReader::ExecuteWithResults(const tds::Sql &sql) {
  if (!mainMod::gSQLServer)
    throw SQLDMO::Error(kNoHost, GetText(1405));
  return mainMod::gSQLServer->ExecuteWithResults(sql);
}

// ---------------------------------------------------------------- window

fBr4Fold::fBr4Fold(QWidget *parent, std::shared_ptr<HostReader> host)
    : QDialog(parent), m_host(host ? std::move(host) : std::make_shared<HostReader>()) {
  setObjectName(QStringLiteral("fBr4Fold"));
  buildControls();
  resize(Twips::ToPixels(kBrowseWidth), Twips::ToPixels(kBrowseHeight));
  setMinimumSize(size());
  mainMod::CenterForm(this);
}

fBr4Fold::~fBr4Fold() = default;

void fBr4Fold::buildControls() {
  m_tree = new QTreeWidget(this);
  m_tree->setObjectName(QStringLiteral("tView"));
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  m_tree->viewport()->installEventFilter(this);
  connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current, QTreeWidgetItem *) {
    if (!m_selecting && !m_loading && current)
      tView_NodeClick(current);
  });
  connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) {
    // A click on the node that was already selected clicks it again.
    const bool again = item == m_pressed && m_pressedWasCurrent;
    m_pressed = nullptr;
    if (again)
      tView_NodeClick(item);
  });

  m_lblFileName = new QLabel(this);
  m_lblFileName->setObjectName(QStringLiteral("lblFileName"));
  m_txtFileName = new QLineEdit(this);
  m_txtFileName->setObjectName(QStringLiteral("txtFileName"));
  m_txtFileName->installEventFilter(this);
  connect(m_txtFileName, &QLineEdit::textChanged, this, [this] { updateSelection(); });
  m_lblFileType = new QLabel(this);
  m_lblFileType->setObjectName(QStringLiteral("lblFileType"));
  m_cboFileType = new QComboBox(this);
  m_cboFileType->setObjectName(QStringLiteral("cboFileType"));
  connect(m_cboFileType, &QComboBox::activated, this, [this](int index) { cboFileType_Click(index); });
  m_lblSelected = new QLabel(this);
  m_lblSelected->setObjectName(QStringLiteral("lblSelected"));
  m_txtSelected = new QLineEdit(this);
  m_txtSelected->setObjectName(QStringLiteral("txtSelected"));
  m_txtSelected->setReadOnly(true);
  m_cmdOk = new QPushButton(this);
  m_cmdOk->setObjectName(QStringLiteral("cmdOk"));
  m_cmdOk->setDefault(true);
  connect(m_cmdOk, &QPushButton::clicked, this, [this] {
    if (m_cmdOk->isEnabled())
      cmdOk_Click();
  });
  m_cmdCancel = new QPushButton(this);
  m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  connect(m_cmdCancel, &QPushButton::clicked, this, [this] { hide(); });
  m_lblFileType->hide();
  m_cboFileType->hide();
}

void fBr4Fold::setFileMustExist(bool bVal) {
  m_fileMustExist = bVal;
  m_txtFileName->setReadOnly(bVal);
}

void fBr4Fold::setPrompt4Overwrite(bool bVal) { m_prompt4Overwrite = bVal; }

void fBr4Fold::GetError(qint32 &lErrorCode, QString &sErrorMsg) const {
  lErrorCode = m_errCode;
  sErrorMsg = m_errMsg;
}

QString fBr4Fold::FullPath() const { return m_txtSelected->text(); }

QString fBr4Fold::FileName() const { return m_txtFileName->text().trimmed(); }

QString fBr4Fold::FolderPath() const {
  const QString path = FullPath();
  const int slash = path.lastIndexOf(QLatin1Char('\\'));
  return slash < 0 ? path : path.left(slash);
}

// ---------------------------------------------------------------- nodes

QString fBr4Fold::NodeKey(const QTreeWidgetItem *node) { return node ? node->data(0, kKeyRole).toString() : QString(); }
QString fBr4Fold::NodeTag(const QTreeWidgetItem *node) { return node ? node->data(0, kTagRole).toString() : QString(); }
QString fBr4Fold::NodeImage(const QTreeWidgetItem *node) {
  return node ? node->data(0, kImageRole).toString() : QString();
}

QTreeWidgetItem *fBr4Fold::FindNode(const QString &key) const { return m_nodes.value(key.toUpper(), nullptr); }

void fBr4Fold::setImage(QTreeWidgetItem *node, const QString &image) {
  node->setData(0, kImageRole, image);
  const QStyle::StandardPixmap pm = image == kFile   ? QStyle::SP_FileIcon
                                    : image == kOpen ? QStyle::SP_DirOpenIcon
                                                     : QStyle::SP_DirClosedIcon;
  node->setIcon(0, style()->standardIcon(pm));
}

QTreeWidgetItem *fBr4Fold::addNode(QTreeWidgetItem *parent, const QString &key, const QString &text,
                                   const QString &image, const QString &tag) {
  // Keys are unique full paths: a name listed twice makes one node.
  if (QTreeWidgetItem *existing = m_nodes.value(key, nullptr))
    return existing;
  auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
  node->setText(0, text);
  node->setData(0, kKeyRole, key);
  node->setData(0, kTagRole, tag);
  setImage(node, image);
  m_nodes.insert(key, node);
  node->setExpanded(true);
  if (parent)
    parent->setExpanded(true);
  return node;
}

void fBr4Fold::removeChildren(QTreeWidgetItem *node) {
  while (node->childCount() > 0) {
    QTreeWidgetItem *child = node->child(0);
    removeChildren(child);
    m_nodes.remove(NodeKey(child));
    if (m_pressed == child)
      m_pressed = nullptr;
    delete node->takeChild(0);
  }
}

void fBr4Fold::addFolders(QTreeWidgetItem *node, ResultArray &folders) {
  if (!folders.isArray())
    return;
  b4F_DMO::SortRowsByColumn(folders, 0);
  const QString parentKey = NodeKey(node);
  for (int r = 0; r < folders.rows(); ++r) {
    const QString name = folders.at(0, r).toString().trimmed();
    if (name.isEmpty())
      continue;
    addNode(node, withBackslash(parentKey + name.toUpper()), name, kClose, QStringLiteral("-"));
  }
}

void fBr4Fold::addFiles(QTreeWidgetItem *node, const ResultArray &files) {
  if (!files.isArray())
    return;
  const QString parentKey = NodeKey(node);
  for (int r = 0; r < files.rows(); ++r) {
    const QString name = files.at(0, r).toString().trimmed();
    if (!name.isEmpty())
      addNode(node, parentKey + name.toUpper(), name, kFile, QStringLiteral("F"));
  }
}

ResultArray fBr4Fold::readFolders(const QString &path, QString *error) {
  try {
    const SQLDMO::QueryResultsPtr r = m_host->EnumDirectories(path);
    return mainMod::ResultsToArray(r.get(), false);
  } catch (const SQLDMO::Error &e) {
    if (error)
      *error = e.Description();
  }
  return ResultArray();
}

ResultArray fBr4Fold::ChooseFileRows(const ResultArray &dirtree, const ResultArray &folders, const QString &pattern) {
  ResultArray out;
  if (!dirtree.isArray())
    return out;
  const QString upperPattern = pattern.toUpper();
  for (int r = 0; r < dirtree.rows(); ++r) {
    const QString name = dirtree.at(0, r).toString().trimmed();
    if (name.isEmpty())
      continue;
    bool isFile = true;
    if (folders.isArray())
      isFile = !containsFolder(folders, name) &&
               (name.contains(QLatin1Char('.')) || dirtree.at(2, r).toInt() == 1);
    if (!isFile)
      continue;
    if (!upperPattern.isEmpty() && !bMask::IsLike(name.toUpper(), upperPattern))
      continue;
    out = b4F_DMO::AppendRow({name}, out);
  }
  return out;
}

ResultArray fBr4Fold::readFiles(const QString &key, const ResultArray &folders, QString *error) {
  ResultArray rows;
  try {
    const SQLDMO::QueryResultsPtr r =
        m_host->ExecuteWithResults(SQLDMO::query(QStringLiteral("host_dir_tree"), {{QStringLiteral("path"), key}}));
    rows = mainMod::ResultsToArray(r.get(), false);
  } catch (const SQLDMO::Error &e) {
    if (error)
      *error = e.Description();
    return ResultArray();
  }
  b4F_DMO::SortRowsByColumn(rows, 0);
  return ChooseFileRows(rows, folders, m_pattern);
}

// ---------------------------------------------------------------- Init

void fBr4Fold::Init(qint32 iBrowseType, const QString &sCaption, const QString &sInitPath, const QString &sInitFile,
                    const QList<FileTypeFilter> &vntFilters) {
  Q_UNUSED(sInitFile);
  m_errCode = 0;
  m_errMsg.clear();
  if (!m_host->Available()) {
    m_errCode = kNoHost;
    m_errMsg = GetText(1405);
    return;
  }
  m_type = BrowseType::File;
  if (iBrowseType == qint32(BrowseType::Folder))
    m_type = BrowseType::Folder;
  else if (iBrowseType == qint32(BrowseType::FileWithTypes) && !vntFilters.isEmpty())
    m_type = BrowseType::FileWithTypes;
  m_initPath = sInitPath;
  setWindowTitle(sCaption);
  mainMod::FitCaption(this);
  m_cmdCancel->setText(GetText(1));
  m_cmdOk->setText(GetText(1400));

  if (m_type == BrowseType::FileWithTypes) {
    m_filters = vntFilters;
    m_lblFileType->setText(GetText(1407));
    m_lblFileType->show();
    m_cboFileType->show();
  } else {
    m_filters.clear();
    m_lblFileType->hide();
    m_cboFileType->hide();
  }
  m_lblFileName->setText(GetText(1401));
  m_lblSelected->setText(m_type == BrowseType::File ? GetText(1402) : GetText(1403));
  QString netName;
  try {
    netName = m_host->NetName();
  } catch (const SQLDMO::Error &) {
  }
  m_tree->setToolTip(mainMod::ReplaceTokens(GetText(1406), {QStringLiteral("1%")}, {netName}));
  const bool folderMode = m_type == BrowseType::Folder;
  m_lblFileName->setVisible(!folderMode);
  m_txtFileName->setVisible(!folderMode);
  layoutControls();

  mainMod::WaitCursor wait;
  m_loading = true;
  readDrives();
  if (m_errCode == 0 && !m_initPath.isEmpty())
    goToInitialPath();
  m_loading = false;
}

void fBr4Fold::readDrives() {
  m_tree->clear();
  m_nodes.clear();
  ResultArray media;
  try {
    const SQLDMO::QueryResultsPtr r = m_host->EnumAvailableMedia(15);
    media = mainMod::ResultsToArray(r.get(), false);
  } catch (const SQLDMO::Error &e) {
    m_errCode = e.Number() ? e.Number() : kNoHost;
    m_errMsg = e.Description();
    return;
  }
  if (m_type == BrowseType::FileWithTypes) {
    m_cboFileType->clear();
    for (const FileTypeFilter &f : m_filters)
      m_cboFileType->addItem(f.Description);
    m_cboFileType->setCurrentIndex(0);
    m_pattern = m_filters.first().Pattern;
  } else {
    m_pattern.clear();
  }
  if (!media.isArray())
    return;
  b4F_DMO::SortRowsByColumn(media, 0);
  QList<QTreeWidgetItem *> drives;
  for (int r = 0; r < media.rows(); ++r) {
    if (media.at(3, r).toInt() == 1) // floppies are not browsed
      continue;
    const QString name = media.at(0, r).toString().trimmed();
    if (name.isEmpty())
      continue;
    drives << addNode(nullptr, withBackslash(name.toUpper()), name, kOpen, QString());
  }
  for (QTreeWidgetItem *drive : drives) {
    QString path = drive->text(0);
    if (path.endsWith(QLatin1Char('\\')))
      path.chop(1);
    ResultArray folders = readFolders(path, nullptr);
    addFolders(drive, folders);
    if (typeLists())
      addFiles(drive, readFiles(NodeKey(drive), folders, nullptr));
    drive->setData(0, kTagRole, QStringLiteral("+"));
  }
}

void fBr4Fold::selectNode(QTreeWidgetItem *node) {
  const bool was = m_selecting;
  m_selecting = true;
  m_tree->setCurrentItem(node);
  m_tree->scrollToItem(node);
  m_selecting = was;
}

void fBr4Fold::goToInitialPath() {
  const QString path = m_initPath.toUpper();
  QString built;
  for (const QString &part : path.split(QLatin1Char('\\'))) {
    if (part.isEmpty())
      continue;
    built += part + QLatin1Char('\\');
    QTreeWidgetItem *node = FindNode(built);
    if (!node)
      break;
    selectNode(node);
    tView_NodeClick(node);
  }
  // A file at the end of the path is selected too (its name is not a folder).
  if (QTreeWidgetItem *file = FindNode(path))
    selectNode(file);
}

// ---------------------------------------------------------------- clicks

void fBr4Fold::showError(const QString &text) {
  QMessageBox box(QMessageBox::Critical, GetText(1986), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msgError"));
  box.exec();
}

void fBr4Fold::openFolder(QTreeWidgetItem *node) {
  QString error;
  const QString key = NodeKey(node);
  ResultArray folders = readFolders(key, &error);
  const bool found = folders.isArray() && folders.rows() > 0;
  addFolders(node, folders);
  if (found || m_type == BrowseType::Folder)
    setImage(node, kOpen);
  if (typeLists()) {
    QString fileError;
    addFiles(node, readFiles(key, folders, &fileError));
    if (!fileError.isEmpty())
      error = fileError;
  }
  node->setData(0, kTagRole, QStringLiteral("+"));
  if (!m_loading && !error.isEmpty())
    showError(error);
}

void fBr4Fold::reloadFolder(QTreeWidgetItem *node, const QString &reselectKey) {
  const QString key = NodeKey(node);
  removeChildren(node);
  QString path = key;
  if (path.size() == 3 && path.endsWith(QLatin1Char('\\')))
    path.chop(1);
  ResultArray folders = readFolders(path, nullptr);
  addFolders(node, folders);
  if (NodeImage(node) == kClose)
    setImage(node, kOpen);
  QString error;
  addFiles(node, readFiles(key, folders, &error));
  if (!reselectKey.isEmpty()) {
    if (QTreeWidgetItem *again = FindNode(reselectKey))
      selectNode(again);
    return;
  }
  if (!m_loading && !error.isEmpty())
    showError(error);
}

void fBr4Fold::tView_NodeClick(QTreeWidgetItem *node) {
  if (!node)
    return;
  mainMod::WaitCursor wait;
  // Nodes removed and added below move the tree's current item: that is not a click.
  const bool was = m_selecting;
  m_selecting = true;
  m_txtFileName->blockSignals(true);
  m_txtFileName->clear();
  m_txtFileName->blockSignals(false);
  m_txtSelected->setText(NodeKey(node));
  const QString tag = NodeTag(node);
  if (tag == QLatin1String("-")) {
    openFolder(node);
  } else if (tag == QLatin1String("F")) {
    const QString key = NodeKey(node);
    const QString text = node->text(0);
    if (!m_pattern.isEmpty() && node->parent())
      reloadFolder(node->parent(), key);
    m_txtFileName->setText(text);
  } else if (!m_pattern.isEmpty()) {
    reloadFolder(node, QString());
  }
  m_selecting = was;
}

void fBr4Fold::cboFileType_Click(int index) {
  if (m_loading || index < 0 || index >= m_filters.size())
    return;
  QTreeWidgetItem *node = m_tree->currentItem();
  if (!node)
    return;
  m_pattern = m_filters[index].Pattern;
  tView_NodeClick(node);
}

void fBr4Fold::updateSelection() {
  QTreeWidgetItem *node = m_tree->currentItem();
  if (!node)
    return;
  if (NodeTag(node) == QLatin1String("F") && node->parent())
    node = node->parent();
  m_txtSelected->setText(NodeKey(node) + m_txtFileName->text().trimmed());
}

void fBr4Fold::cmdOk_Click() {
  QString message;
  {
    mainMod::WaitCursor wait;
    if (m_type == BrowseType::Folder) {
      m_txtSelected->setText(m_txtSelected->text().trimmed());
      if (m_txtSelected->text().isEmpty())
        message = GetText(1414);
    } else {
      m_txtFileName->setText(m_txtFileName->text().trimmed());
      if (m_txtFileName->text().isEmpty())
        message = GetText(1410);
    }
    if (message.isEmpty() && m_type != BrowseType::Folder) {
      const QString full = m_txtSelected->text();
      const QString folder = m_fileMustExist ? full : full.left(full.lastIndexOf(QLatin1Char('\\')) + 1);
      auto exists = [this](const QString &path, int column) {
        const SQLDMO::QueryResultsPtr r =
            m_host->ExecuteWithResults(SQLDMO::query(QStringLiteral("host_file_exists"), {{QStringLiteral("path"), path}}));
        const ResultArray a = mainMod::ResultsToArray(r.get(), false);
        return a.isArray() && a.at(column, 0).toInt() != 0;
      };
      try {
        const bool fileExists = exists(full, 0);
        if (fileExists && m_prompt4Overwrite && !m_fileMustExist) {
          QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
          QMessageBox ask(QMessageBox::Question, mainMod::ExeBaseName(), GetText(1415),
                          QMessageBox::Ok | QMessageBox::Cancel, this);
          ask.setObjectName(QStringLiteral("msgOverwrite"));
          const int answer = ask.exec();
          QGuiApplication::restoreOverrideCursor();
          if (answer != QMessageBox::Ok)
            return;
        }
        const bool folderExists = exists(folder, 1);
        if (!fileExists) {
          if (m_fileMustExist)
            message = GetText(1412);
          else if (!folderExists)
            message = GetText(1411);
        }
      } catch (const SQLDMO::Error &e) {
        message = e.Description();
      }
    }
  }
  if (!message.isEmpty()) {
    showError(message);
    return;
  }
  m_confirmed = true;
  hide();
}

// ---------------------------------------------------------------- events and layout

bool fBr4Fold::eventFilter(QObject *obj, QEvent *event) {
  if (obj == m_txtFileName && event->type() == QEvent::KeyPress) {
    const QString t = static_cast<QKeyEvent *>(event)->text();
    if (t == QLatin1String("\r") || t == QLatin1String("\x1b") || t == QLatin1String("\\"))
      return true;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Backslash)
      return true;
  }
  if (obj == m_tree->viewport() && event->type() == QEvent::MouseButtonPress) {
    m_pressed = m_tree->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint());
    m_pressedWasCurrent = m_pressed && m_pressed == m_tree->currentItem();
  }
  return QDialog::eventFilter(obj, event);
}

void fBr4Fold::layoutControls() {
  if (m_inResize || isMinimized())
    return;
  m_inResize = true;
  const int w = width(), h = height();
  const int margin = Twips::ToPixels(200);
  const int rowH = m_txtSelected->sizeHint().height();
  const int labelH = m_lblSelected->sizeHint().height();
  const int bw = qMax(m_cmdOk->sizeHint().width(), Twips::ToPixels(1200));
  const int bh = m_cmdOk->sizeHint().height();
  const int buttonTop = h - Twips::ToPixels(100) - bh;
  m_cmdOk->setGeometry(w - Twips::ToPixels(200) - bw, buttonTop, bw, bh);
  m_cmdCancel->setGeometry(m_cmdOk->x() - Twips::ToPixels(400) - bw, buttonTop, bw, bh);
  const int boxW = qMax(1, w - 2 * margin);
  int y = buttonTop - Twips::ToPixels(100) - rowH;
  m_txtSelected->setGeometry(margin, y, boxW, rowH);
  y -= labelH;
  m_lblSelected->setGeometry(margin, y, boxW, labelH);
  int highestLabel = y;
  if (!m_cboFileType->isHidden()) {
    const int ch = m_cboFileType->sizeHint().height();
    y -= Twips::ToPixels(60) + ch;
    m_cboFileType->setGeometry(margin, y, boxW, ch);
    y -= labelH;
    m_lblFileType->setGeometry(margin, y, boxW, labelH);
    highestLabel = y;
  }
  if (!m_txtFileName->isHidden()) {
    y -= Twips::ToPixels(60) + rowH;
    m_txtFileName->setGeometry(margin, y, boxW, rowH);
    y -= labelH;
    m_lblFileName->setGeometry(margin, y, boxW, labelH);
    highestLabel = y;
  }
  const int treeBottom = highestLabel - (m_type == BrowseType::Folder ? Twips::ToPixels(120) : Twips::ToPixels(100));
  m_tree->setGeometry(margin, margin, boxW, qMax(1, treeBottom - margin));
  m_inResize = false;
}

void fBr4Fold::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  layoutControls();
}

void fBr4Fold::closeEvent(QCloseEvent *event) {
  // The close box only hides the window; Cancelled stays true.
  event->ignore();
  hide();
}
