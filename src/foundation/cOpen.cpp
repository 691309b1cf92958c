#include "cOpen.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

namespace {

// Folders and the files the user may run, while `programsOnly` holds.
class ProgramsProxy : public QSortFilterProxyModel {
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setProgramsOnly(bool on) {
    programsOnly_ = on;
    invalidateFilter();
  }

protected:
  bool filterAcceptsRow(int row, const QModelIndex &parent) const override {
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!programsOnly_ || !files)
      return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    return info.isDir() || (info.isFile() && info.isExecutable());
  }

private:
  bool programsOnly_ = true;
};

} // namespace

QStringList cOpen::NameFilters(const QString &filter) {
  QStringList parts = filter.split(QChar(u'\0'));
  while (!parts.isEmpty() && parts.last().isEmpty())
    parts.removeLast();
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString desc = parts[i].trimmed();
    QString patterns = parts[i + 1].trimmed();
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString suffix = QStringLiteral("(") + patterns + QStringLiteral(")");
    // A description that already names its patterns keeps them once.
    out << (desc.endsWith(suffix) ? desc : desc + QLatin1Char(' ') + suffix);
  }
  return out;
}

QString cOpen::WithoutPatterns(const QString &description) {
  static const QRegularExpression patterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
  return QString(description).remove(patterns).trimmed();
}

void cOpen::Do_Open() { run(false); }
void cOpen::Do_Save() { run(true); }

void cOpen::run(bool save) {
  ErrCode = 0;
  ErrMsg.clear();
  QFileDialog dlg(formHwnd, Title);
  dlg.setObjectName(QStringLiteral("cOpenDialog"));
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Shortcuts are not resolved: the link itself is the chosen file.
  dlg.setOption(QFileDialog::DontResolveSymlinks, true);
  QStringList filters = NameFilters(Filter);
  if (!ProgramsFilter.isEmpty()) {
    // The desktop's own dialog cannot be told which files may run.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    const QString programs = ProgramsFilter + QStringLiteral(" (*)");
    filters.prepend(programs);
    auto *proxy = new ProgramsProxy(&dlg);
    dlg.setProxyModel(proxy);
    QObject::connect(&dlg, &QFileDialog::filterSelected, proxy,
                     [proxy, programs](const QString &chosen) { proxy->setProgramsOnly(chosen == programs); });
  }
  if (!filters.isEmpty())
    dlg.setNameFilters(filters);
  if (!Def_Dir.isEmpty() && QFileInfo(Def_Dir).isDir())
    dlg.setDirectory(Def_Dir);
  if (!f_Name.isEmpty())
    dlg.selectFile(f_Name);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
    ErrCode = 1;
    return;
  }
  const QFileInfo chosen(dlg.selectedFiles().constFirst());
  FullPath = chosen.absoluteFilePath();
  PathRoot = chosen.absolutePath();
  if (!PathRoot.endsWith(QLatin1Char('/')))
    PathRoot += QLatin1Char('/');
  f_Name = chosen.exists() ? chosen.fileName() : QString();
}
