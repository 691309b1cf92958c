#include "PrivateProfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/stat.h>

namespace PrivateProfile {
namespace {

// Identity of the file on disk the cached copy was read from. A file replaced
// atomically gets a new inode, so even a same-size write within the clock's
// resolution is noticed.
struct FileStamp {
  bool exists = false;
  qint64 size = 0;
  qint64 mtimeNs = 0;
  quint64 inode = 0;
  quint64 device = 0;

  bool operator==(const FileStamp &o) const {
    return exists == o.exists && size == o.size && mtimeNs == o.mtimeNs && inode == o.inode && device == o.device;
  }
};

FileStamp stampOf(const QString &path) {
  FileStamp s;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.inode = st.st_ino;
  s.device = st.st_dev;
  return s;
}

// One section: its header line and the raw lines up to the next header.
struct Section {
  QString name;
  QString header;
  QStringList body;
  QHash<QString, int> keys; // case-folded key -> body line of its first occurrence
};

struct Document {
  FileStamp stamp;
  QStringList preamble; // lines before the first section
  QList<Section> sections;
  QHash<QString, int> sectionIndex; // case-folded name -> first section of that name
  int batchDepth = 0;
  bool dirty = false;
};

QMutex g_mutex;
QHash<QString, Document> g_cache;

// Names compare without regard to case or to blanks around them.
QString fold(const QString &s) { return s.trimmed().toCaseFolded(); }

// The bytes 0x80..0x9F of Windows-1252; the rest is Latin-1. Undefined codes
// map to the C1 control of the same value, as the platform's own table does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeText(QByteArrayView bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes = bytes.sliced(3);
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(bytes);
  if (!utf8.hasError())
    return text;
  text.resize(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    text[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
  }
  return text;
}

enum class LineKind { Other, Section, Key };

// Classifies one raw line; fills name (section or key name) for headers and keys.
LineKind classify(const QString &line, QString *name, qsizetype *eqPos = nullptr) {
  qsizetype i = 0;
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
    ++i;
  if (i == line.size() || line[i] == u';')
    return LineKind::Other;
  if (line[i] == u'[') {
    qsizetype end = line.indexOf(u']', i + 1);
    if (end < 0)
      end = line.size();
    *name = line.mid(i + 1, end - i - 1).trimmed();
    return LineKind::Section;
  }
  const qsizetype eq = line.indexOf(u'=', i);
  if (eq < 0)
    return LineKind::Other;
  *name = line.mid(i, eq - i).trimmed();
  if (eqPos)
    *eqPos = eq;
  return LineKind::Key;
}

void indexSection(Section &sec) {
  sec.keys.clear();
  QString name;
  for (int i = 0; i < sec.body.size(); ++i) {
    if (classify(sec.body[i], &name) == LineKind::Key) {
      const QString k = fold(name);
      if (!sec.keys.contains(k))
        sec.keys.insert(k, i);
    }
  }
}

void parse(Document &doc, const QString &text) {
  doc.preamble.clear();
  doc.sections.clear();
  doc.sectionIndex.clear();
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  Section *cur = nullptr;
  QString name;
  for (QString &line : lines) {
    if (line.endsWith(u'\r'))
      line.chop(1);
    const LineKind kind = classify(line, &name);
    if (kind == LineKind::Section) {
      doc.sections.append(Section{name, line, {}, {}});
      cur = &doc.sections.last();
      continue;
    }
    if (cur) {
      if (kind == LineKind::Key) {
        const QString k = fold(name);
        if (!cur->keys.contains(k))
          cur->keys.insert(k, int(cur->body.size()));
      }
      cur->body.append(line);
    } else {
      doc.preamble.append(line);
    }
  }
  for (int i = 0; i < doc.sections.size(); ++i) {
    const QString k = fold(doc.sections[i].name);
    if (!doc.sectionIndex.contains(k))
      doc.sectionIndex.insert(k, i);
  }
}

QByteArray serialize(const Document &doc) {
  QString out;
  const auto add = [&out](const QString &l) {
    out += l;
    out += u'\n';
  };
  for (const QString &l : doc.preamble)
    add(l);
  for (const Section &s : doc.sections) {
    add(s.header);
    for (const QString &l : s.body)
      add(l);
  }
  return out.toUtf8();
}

QString cacheKey(const QString &path) {
  if (path.startsWith(u'/'))
    return path;
  return QFileInfo(path).absoluteFilePath();
}

// The cached document of path, brought up to date with the file on disk
// unless a batch holds it. Caller holds g_mutex.
Document &document(const QString &key) {
  auto it = g_cache.find(key);
  if (it != g_cache.end() && it->batchDepth > 0)
    return *it;
  const FileStamp now = stampOf(key);
  if (it != g_cache.end() && it->stamp == now)
    return *it;
  if (it == g_cache.end())
    it = g_cache.insert(key, Document{});
  Document &doc = *it;
  doc.stamp = now;
  QString text;
  if (now.exists) {
    QFile f(key);
    if (f.open(QIODevice::ReadOnly)) {
      text = decodeText(f.readAll());
    } else {
      // Unreadable: behave as a missing file, and look again next time.
      doc.stamp = FileStamp{};
    }
  }
  parse(doc, text);
  return doc;
}

// Writes the document unless a batch holds it. Caller holds g_mutex.
bool flush(const QString &key, Document &doc) {
  if (doc.batchDepth > 0) {
    doc.dirty = true;
    return true;
  }
  doc.dirty = false;
  QSaveFile f(key);
  bool ok = f.open(QIODevice::WriteOnly);
  if (ok) {
    const QByteArray bytes = serialize(doc);
    ok = f.write(bytes) == bytes.size();
  }
  ok = ok && f.commit();
  if (!ok) {
    f.cancelWriting();
    // Drop our change: the next access reads what the disk really holds.
    g_cache.remove(key);
    return false;
  }
  doc.stamp = stampOf(key);
  return true;
}

bool hasLineBreak(const QString &s) { return s.contains(u'\n') || s.contains(u'\r'); }

bool isQuoted(const QString &v) {
  return v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
}

// A value as read: blanks around it trimmed, then one pair of matching quotes removed.
QString valueOf(const QString &line) {
  QString v = line.mid(line.indexOf(u'=') + 1).trimmed();
  if (isQuoted(v))
    v = v.mid(1, v.size() - 2);
  return v;
}

// A value as written: quoted when reading would otherwise change it (blanks at
// either end, or quotes of its own around it), so that every text reads back as
// it was written.
QString storedForm(const QString &value) {
  if (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace() || isQuoted(value)))
    return u'"' + value + u'"';
  return value;
}

// Applies the profile service's cut of a NUL-separated list to a buffer size.
QStringList cutList(const QStringList &names, int bufferSize) {
  if (bufferSize <= 0)
    return names;
  QStringList out;
  qsizetype used = 0;
  const qsizetype room = bufferSize - 2; // the cut list ends in two NULs
  if (room <= 0)
    return out;
  for (const QString &n : names) {
    if (used + n.size() + 1 + 1 <= bufferSize) {
      out.append(n);
      used += n.size() + 1;
      continue;
    }
    const qsizetype left = room - used;
    if (left > 0)
      out.append(n.left(left));
    break;
  }
  return out;
}

} // namespace

QString readString(const QString &path, const QString &section, const QString &key, const QString &defaultValue,
                   int bufferSize) {
  QMutexLocker lock(&g_mutex);
  const Document &doc = document(cacheKey(path));
  QString value = defaultValue;
  const auto s = doc.sectionIndex.constFind(fold(section));
  if (s != doc.sectionIndex.cend()) {
    const Section &sec = doc.sections[*s];
    const auto k = sec.keys.constFind(fold(key));
    if (k != sec.keys.cend()) {
      value = valueOf(sec.body[*k]);
    }
  }
  if (bufferSize > 0 && value.size() > bufferSize - 1)
    value.truncate(qMax(0, bufferSize - 1));
  return value;
}

bool writeString(const QString &path, const QString &section, const QString &key, const QString &value) {
  if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || section.contains(u']') ||
      key.contains(u'=') || key.trimmed().isEmpty() || key.trimmed().startsWith(u'[') || key.trimmed().startsWith(u';'))
    return false;
  QMutexLocker lock(&g_mutex);
  const QString cKey = cacheKey(path);
  Document &doc = document(cKey);
  const QString line = key.trimmed() + u'=' + storedForm(value);
  const QString sFold = fold(section);
  auto s = doc.sectionIndex.constFind(sFold);
  if (s == doc.sectionIndex.cend()) {
    const QString name = section.trimmed();
    doc.sections.append(Section{name, u'[' + name + u']', {line}, {}});
    doc.sections.last().keys.insert(fold(key), 0);
    doc.sectionIndex.insert(sFold, int(doc.sections.size() - 1));
    return flush(cKey, doc);
  }
  Section &sec = doc.sections[*s];
  const auto k = sec.keys.constFind(fold(key));
  if (k != sec.keys.cend()) {
    // Keep the key's spelling as the file has it; only the value changes.
    QString &old = sec.body[*k];
    const QString kept = old.left(old.indexOf(u'=')).trimmed();
    const QString now = kept + u'=' + storedForm(value);
    if (now == old)
      return true;
    old = now;
    return flush(cKey, doc);
  }
  // A new key goes after the section's last non-blank line, so blank lines
  // that separate it from the next section stay in place.
  int pos = int(sec.body.size());
  while (pos > 0 && sec.body[pos - 1].trimmed().isEmpty())
    --pos;
  sec.body.insert(pos, line);
  if (pos < sec.body.size() - 1)
    indexSection(sec);
  else
    sec.keys.insert(fold(key), pos);
  return flush(cKey, doc);
}

bool deleteKey(const QString &path, const QString &section, const QString &key) {
  QMutexLocker lock(&g_mutex);
  const QString cKey = cacheKey(path);
  Document &doc = document(cKey);
  const auto s = doc.sectionIndex.constFind(fold(section));
  if (s == doc.sectionIndex.cend())
    return true;
  Section &sec = doc.sections[*s];
  const auto k = sec.keys.constFind(fold(key));
  if (k == sec.keys.cend())
    return true;
  sec.body.removeAt(*k);
  indexSection(sec);
  return flush(cKey, doc);
}

bool deleteSection(const QString &path, const QString &section) {
  QMutexLocker lock(&g_mutex);
  const QString cKey = cacheKey(path);
  Document &doc = document(cKey);
  const QString sFold = fold(section);
  const auto s = doc.sectionIndex.constFind(sFold);
  if (s == doc.sectionIndex.cend())
    return true;
  doc.sections.removeAt(*s);
  doc.sectionIndex.clear();
  for (int i = 0; i < doc.sections.size(); ++i) {
    const QString k = fold(doc.sections[i].name);
    if (!doc.sectionIndex.contains(k))
      doc.sectionIndex.insert(k, i);
  }
  return flush(cKey, doc);
}

QStringList sectionNames(const QString &path, int bufferSize) {
  QMutexLocker lock(&g_mutex);
  const Document &doc = document(cacheKey(path));
  QStringList names;
  names.reserve(doc.sections.size());
  for (const Section &s : doc.sections)
    names.append(s.name);
  return cutList(names, bufferSize);
}

QStringList keyNames(const QString &path, const QString &section, int bufferSize) {
  QMutexLocker lock(&g_mutex);
  const Document &doc = document(cacheKey(path));
  QStringList names;
  const auto s = doc.sectionIndex.constFind(fold(section));
  if (s == doc.sectionIndex.cend())
    return names;
  const Section &sec = doc.sections[*s];
  QString name;
  for (int i = 0; i < sec.body.size(); ++i) {
    if (classify(sec.body[i], &name) == LineKind::Key && sec.keys.value(fold(name), -1) == i)
      names.append(name);
  }
  return cutList(names, bufferSize);
}

Batch::Batch(const QString &path) : m_path(cacheKey(path)) {
  QMutexLocker lock(&g_mutex);
  ++document(m_path).batchDepth;
}

Batch::~Batch() { commit(); }

bool Batch::commit() {
  if (!m_active)
    return true;
  m_active = false;
  QMutexLocker lock(&g_mutex);
  auto it = g_cache.find(m_path);
  if (it == g_cache.end())
    return true;
  if (--it->batchDepth > 0 || !it->dirty)
    return true;
  return flush(m_path, *it);
}

void clearCache() {
  QMutexLocker lock(&g_mutex);
  for (auto it = g_cache.begin(); it != g_cache.end();) {
    if (it->batchDepth > 0)
      ++it;
    else
      it = g_cache.erase(it);
  }
}

} // namespace PrivateProfile
