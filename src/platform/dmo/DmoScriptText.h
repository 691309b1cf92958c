#pragma once
// What every generated script is made of, whatever it scripts: the option
// bits, the layout (CR LF lines, batches closed by GO, object headers), the
// three file encodings and the writing of script files. Generators for
// further kinds of objects build on these.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace SQLDMO {

// ScriptType bits.
enum ScriptTypeBits : qint64 {
  kScriptDrops = 0x1,
  kScriptObjectPermissions = 0x2,
  kScriptPrimaryObject = 0x4,
  kScriptClusteredIndexes = 0x8,
  kScriptTriggers = 0x10,
  kScriptDatabasePermissions = 0x20,
  kScriptAppendToFile = 0x100,
  kScriptNoDRI = 0x200,
  kScriptIncludeIfNotExists = 0x1000,
  kScriptNonClusteredIndexes = 0x2000,
  kScriptDRIIndexes = 0x10000,
  kScriptIncludeHeaders = 0x20000,
  kScriptOwnerQualify = 0x40000,
  kScriptDRINonClustered = 0x400000,
  kScriptDRIClustered = 0x800000,
  kScriptDRIChecks = 0x1000000,
  kScriptDRIDefaults = 0x2000000,
  kScriptDRIUniqueKeys = 0x4000000,
  kScriptDRIForeignKeys = 0x8000000,
  kScriptDRIPrimaryKey = 0x10000000,
  kScriptDRIWithNoCheck = 0x20000000,
  // Any of these chooses the constraints one by one.
  kScriptDRIAny = kScriptDRINonClustered | kScriptDRIClustered | kScriptDRIChecks | kScriptDRIDefaults |
                  kScriptDRIUniqueKeys | kScriptDRIForeignKeys | kScriptDRIPrimaryKey,
};

// Script2Type bits; 0, 2 and 4 choose the text of a file.
enum Script2TypeBits : qint64 {
  kScript2AnsiFile = 0x2,
  kScript2UnicodeFile = 0x4,
  kScript2AgentNotify = 0x400,
  kScript2AgentAlertJob = 0x800,
  kScript2FullTextIndex = 0x80000,
  kScript2LoginSID = 0x100000,
  kScript2FullTextCat = 0x200000,
};

enum class ScriptEncoding { Oem, Ansi, Unicode };

// Unicode (4) before ANSI (2); neither is OEM.
ScriptEncoding scriptEncoding(qint64 script2Type);
// OEM: code page 850 ("?" for what it lacks); ANSI: UTF-8; Unicode:
// UTF-16 little-endian. No byte-order mark.
QByteArray encodeScript(const QString &text, ScriptEncoding encoding);
// Text in code page 850, one byte per character.
QByteArray oemText(const QString &text);
// Writes the text to a file in the encoding Script2Type asks for: appended
// with AppendToFile (the file is made when missing), else replacing the file
// whole. Throws Error when the file cannot be written.
void writeScriptFile(const QString &path, const QString &text, qint64 scriptType, qint64 script2Type);
// The text, also written to `file` when one is named (writeScriptFile).
QString finishScript(const QString &text, const QString &file, qint64 scriptType, qint64 script2Type);
// The batches of a script, cut at the lines that hold only GO (each batch
// starts after the GO line's end); batches of blanks only are left out.
QStringList splitBatches(const QString &script);

// Line ends made CR LF.
QString crlf(const QString &text);
// [owner].[name] with OwnerQualify, else [name].
QString scriptName(qint64 scriptType, const QString &owner, const QString &name);

// A script being written: batches, each closed by a GO line; every line ends
// with CR LF. Nothing stands between a GO line and the next batch, so that a
// tool running the script sends each object's text exactly as it was.
class ScriptBuilder {
public:
  explicit ScriptBuilder(QDateTime date = QDateTime()) : date_(std::move(date)) {}
  // The header comment of an object, kept for the next batch. "Table" and
  // "[dbo].[Orders]" give
  // /****** Object:  Table [dbo].[Orders]    Script Date: 2024-05-06 07:08:09 ******/
  void header(const QString &kind, const QString &name);
  // A header still waiting goes out as a batch of its own: for texts whose
  // CREATE must open its batch (the server would keep the comment with it).
  void flushHeader();
  // One batch of statements (lines without their ends); nothing when empty.
  void batch(const QStringList &lines);
  void batch(const QString &statements);
  // Another script's text, as it is.
  void append(const QString &script);
  QString text() const { return text_; }
  bool isEmpty() const { return text_.isEmpty(); }

private:
  QDateTime date_;
  QString pendingHeader_;
  QString text_;
};

} // namespace SQLDMO
