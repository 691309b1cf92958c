#include "ReportFiles.h"

#include <QFile>

namespace explorer {

namespace {

// A failed file operation: its number (never 0) and description.
qint32 fileError(const QFile &file, QString &errDescription) {
  errDescription = file.errorString();
  return file.error() == QFileDevice::NoError ? qint32(QFileDevice::UnspecifiedError) : qint32(file.error());
}

} // namespace

qint32 PrintToFile(QFile &file, const QString &text, QString &errDescription) {
  errDescription.clear();
  const QByteArray line = (text + QStringLiteral("\r\n")).toUtf8();
  if (!file.isOpen()) {
    errDescription = QStringLiteral("The file is not open");
    return qint32(QFileDevice::WriteError);
  }
  if (file.write(line) != line.size() || !file.flush())
    return fileError(file, errDescription);
  return 0;
}

qint32 OpenAndPrintLine(const QString &path, const QString &text, QString &errDescription,
                        std::unique_ptr<QFile> &file) {
  errDescription.clear();
  if (!file) {
    auto opened = std::make_unique<QFile>(path);
    if (!opened->open(QIODevice::WriteOnly | QIODevice::Truncate))
      return fileError(*opened, errDescription);
    file = std::move(opened);
  }
  const qint32 error = PrintToFile(*file, text, errDescription);
  if (error != 0)
    file.reset();
  return error;
}

RowTable AppendRowToArray(const QVariantList &row, const RowTable &table) {
  RowTable out;
  out.reserve(table.size() + 1);
  for (const QVariantList &r : table) {
    QVariantList cells = r.mid(0, row.size());
    while (cells.size() < row.size())
      cells.append(QVariant());
    out.append(cells);
  }
  out.append(row);
  return out;
}

} // namespace explorer
