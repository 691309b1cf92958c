#pragma once
// Report lines written to a text file with every error handed back (the
// database statistics report, the jobs report, the error-log export), and
// a row table grown one row at a time (the owner change of objects).

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>

class QFile;

namespace explorer {

// Writes text and CR LF to the open file. 0 on success; else the error's
// number with its description. The file stays open in every case.
qint32 PrintToFile(QFile &file, const QString &text, QString &errDescription);

// With no file open yet (file null) creates or empties path for writing,
// then writes text and CR LF. Any error closes the file, leaves file null
// and is handed back with its description; 0 means the line is written and
// the file stays open for the next one. The caller closes it at the end.
qint32 OpenAndPrintLine(const QString &path, const QString &text, QString &errDescription,
                        std::unique_ptr<QFile> &file);

// Rows of cells, each row as long as the others.
using RowTable = QList<QVariantList>;

// A new table: the rows of table cut or padded to the length of row, then
// row itself. table is not changed.
RowTable AppendRowToArray(const QVariantList &row, const RowTable &table);

} // namespace explorer
