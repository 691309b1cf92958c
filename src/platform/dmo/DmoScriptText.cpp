#include "DmoScriptText.h"
#include "DmoError.h"
#include "SqlQuote.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <iconv.h>

namespace SQLDMO {

ScriptEncoding scriptEncoding(qint64 script2Type) {
  if (script2Type & kScript2UnicodeFile)
    return ScriptEncoding::Unicode;
  if (script2Type & kScript2AnsiFile)
    return ScriptEncoding::Ansi;
  return ScriptEncoding::Oem;
}

QByteArray oemText(const QString &text) {
  const QByteArray in = text.toUtf8();
  iconv_t cd = iconv_open("IBM850//TRANSLIT", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1))
    return text.toLatin1();
  QByteArray out;
  out.resize(in.size() + 16);
  char *src = const_cast<char *>(in.constData());
  size_t srcLeft = static_cast<size_t>(in.size());
  char *dst = out.data();
  size_t dstLeft = static_cast<size_t>(out.size());
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
      break;
    if (errno == E2BIG)
      break; // cannot happen: one byte per character at most
    // A character the code page lacks becomes "?".
    if (dstLeft == 0)
      break;
    *dst++ = '?';
    --dstLeft;
    ++src;
    --srcLeft;
    while (srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
      ++src;
      --srcLeft;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - static_cast<qsizetype>(dstLeft));
  return out;
}

QByteArray encodeScript(const QString &text, ScriptEncoding encoding) {
  switch (encoding) {
  case ScriptEncoding::Unicode: {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
      out.append(char(c.unicode() & 0xff));
      out.append(char(c.unicode() >> 8));
    }
    return out;
  }
  case ScriptEncoding::Ansi:
    return text.toUtf8();
  case ScriptEncoding::Oem:
    break;
  }
  return oemText(text);
}

void writeScriptFile(const QString &path, const QString &text, qint64 scriptType, qint64 script2Type) {
  const QByteArray bytes = encodeScript(text, scriptEncoding(script2Type));
  auto fail = [&path](const QString &why) {
    return Error(kErrInvalidArgument, QStringLiteral("The script file %1 cannot be written: %2").arg(path, why));
  };
  if (scriptType & kScriptAppendToFile) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
      throw fail(f.errorString());
    if (f.write(bytes) != bytes.size())
      throw fail(f.errorString());
    return;
  }
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    throw fail(f.errorString());
  f.write(bytes);
  if (!f.commit())
    throw fail(f.errorString());
}

QString finishScript(const QString &text, const QString &file, qint64 scriptType, qint64 script2Type) {
  if (!file.isEmpty())
    writeScriptFile(file, text, scriptType, script2Type);
  return text;
}

QStringList splitBatches(const QString &script) {
  static const QRegularExpression go(QStringLiteral("^[ \\t]*GO[ \\t]*\\r?$"),
                                     QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  QStringList out;
  qsizetype from = 0;
  auto it = go.globalMatch(script);
  while (it.hasNext()) {
    const auto m = it.next();
    const QString b = script.mid(from, m.capturedStart() - from);
    if (!b.trimmed().isEmpty())
      out << b;
    // The next batch starts after the GO line's end.
    from = m.capturedEnd();
    if (from < script.size() && script[from] == QLatin1Char('\r'))
      ++from;
    if (from < script.size() && script[from] == QLatin1Char('\n'))
      ++from;
  }
  const QString rest = script.mid(from);
  if (!rest.trimmed().isEmpty())
    out << rest;
  return out;
}

QString crlf(const QString &text) {
  QString out;
  out.reserve(text.size() + text.size() / 32);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r')))
      out += QLatin1Char('\r');
    out += text[i];
  }
  return out;
}

QString scriptName(qint64 scriptType, const QString &owner, const QString &name) {
  return ((scriptType & kScriptOwnerQualify) ? tds::quoteOwnerName(owner, name) : tds::quoteName(name)).text();
}

void ScriptBuilder::header(const QString &kind, const QString &name) {
  pendingHeader_ = QStringLiteral("/****** Object:  %1 %2    Script Date: %3 ******/\r\n")
                       .arg(kind, name, date_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void ScriptBuilder::flushHeader() {
  if (pendingHeader_.isEmpty())
    return;
  text_ += pendingHeader_ + QStringLiteral("GO\r\n");
  pendingHeader_.clear();
}

void ScriptBuilder::batch(const QStringList &lines) {
  if (lines.isEmpty())
    return;
  batch(lines.join(QStringLiteral("\r\n")));
}

void ScriptBuilder::batch(const QString &statements) {
  if (statements.trimmed().isEmpty())
    return;
  text_ += pendingHeader_;
  pendingHeader_.clear();
  QString body = crlf(statements);
  if (!body.endsWith(QLatin1String("\r\n")))
    body += QStringLiteral("\r\n");
  text_ += body + QStringLiteral("GO\r\n");
}

void ScriptBuilder::append(const QString &script) {
  text_ += script;
}

} // namespace SQLDMO
