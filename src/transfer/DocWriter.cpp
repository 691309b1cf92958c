#include "DocWriter.h"

#include "DmoScriptGenerator.h"
#include "mainMod.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>

namespace transfer {

using mainMod::GetText;

namespace {

const char *const kDocTableOpen = "<BR><TABLE border=1 cellPadding=2 cellSpacing=1 width=\"100%\"><THEAD><TR>";
const char *const kDocHeadEnd = "</THEAD><TBODY><TR bgColor=#f0fff0></TR>";
const char *const kDocTableClose = "<TBODY></TBODY></TABLE></P>";

QString docBool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

QString docDate(const QDateTime &d) {
  return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString();
}

QString docHeadCell(const QString &width, const QString &text, bool right = false) {
  return QStringLiteral("<TD width=%1 bgcolor=#ffffcc%2> %3 </TD>")
      .arg(width, right ? QStringLiteral(" align=right") : QString(), text);
}

QString docRow(const QStringList &cells) {
  QString r = QStringLiteral("<TR>");
  for (const QString &c : cells)
    r += QStringLiteral("<TD>") + c + QStringLiteral("</TD>");
  return r + QStringLiteral("</TR>");
}

QString docLink(const QString &page, const QString &shown) {
  if (page.isEmpty())
    return docEscape(shown);
  return QStringLiteral("<A href='") + docEscape(page) + QStringLiteral("'>") + docEscape(shown) +
         QStringLiteral("</A>");
}

QString docKeyOf(const QString &owner, const QString &name) { return (owner + QLatin1Char('.') + name).toLower(); }

// Text ids of the kinds' words: table, column, trigger, view, procedure,
// user type, rule, default (0: a literal).
const int kDocKindText[] = {510, 226, 0, 511, 512, 519, 279, 0};
// Folder texts and index headers per kind that has an index.
const int kDocFolderText[] = {1282, 0, 0, 1284, 1283, 1285, 1286, 1287};

} // namespace

QString docEscape(const QString &text) {
  QString out;
  out.reserve(text.size() + 16);
  for (QChar ch : text) {
    switch (ch.unicode()) {
    case '&': out += QLatin1String("&amp;"); break;
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    case '"': out += QLatin1String("&quot;"); break;
    case '\'': out += QLatin1String("&#39;"); break;
    default:
      if (ch.unicode() < 128)
        out += ch;
      else
        out += QStringLiteral("&#%1;").arg(int(ch.unicode()));
    }
  }
  return out;
}

QString DocNames::plain(const QString &owner, const QString &name, const QString &column) {
  QString joined = owner + QLatin1Char('_') + name;
  if (!column.isNull())
    joined += QLatin1Char('_') + column;
  for (QChar &ch : joined) {
    const ushort u = ch.unicode();
    const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                      u == '.' || u == '_';
    if (!keep)
      ch = QLatin1Char('_');
  }
  return QStringLiteral("pg_") + joined + QStringLiteral(".htm");
}

QString DocNames::key(Kind kind, const QString &owner, const QString &name, const QString &column) {
  return QString::number(int(kind)) + QLatin1Char('|') + owner.toLower() + QLatin1Char('|') + name.toLower() +
         QLatin1Char('|') + column.toLower();
}

QString DocNames::add(Kind kind, const QString &owner, const QString &name, const QString &column) {
  const QString k = key(kind, owner, name, column);
  if (auto it = pages_.constFind(k); it != pages_.constEnd())
    return *it;
  const QString base = plain(owner, name, column);
  QString page = base;
  // Two objects whose names differ only in what was replaced (or in case)
  // would share a file: the later one gets a number.
  for (int n = 2; taken_.contains(page.toLower()); ++n)
    page = base.left(base.size() - 4) + QLatin1Char('_') + QString::number(n) + QStringLiteral(".htm");
  taken_.insert(page.toLower(), 1);
  pages_.insert(k, page);
  return page;
}

QString DocNames::page(Kind kind, const QString &owner, const QString &name, const QString &column) const {
  return pages_.value(key(kind, owner, name, column));
}

DocWriter::DocWriter(const catalog::DatabaseModel &db, DocOptions options) : db_(db), o_(std::move(options)) {
  static const int ids[] = {1210, 200, 1280, 514, 170, 515, 431, 59, 1220, 56, 1275, 1282, 1283, 1284, 1285,
                            1286, 1287, 61,  1230, 752, 28,  60,  62,  1221, 1222, 1223, 1224, 1225, 1226, 68,
                            1235, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 283, 1240,
                            1247, 1250, 1251, 1252, 1253, 1246, 281, 1255, 1260, 280, 1236, 94,  1237, 1245, 1239,
                            1241, 510, 511, 512, 519, 1270, 561, 562, 1271, 1959, 1272, 1259, 1273, 16,  58,
                            279, 1238, 345, 1209};
  for (int id : ids)
    texts_.insert(id, GetText(id));

  // Every page name is given before the first page is written, so that a
  // link may point to a page written later.
  for (const auto &t : db_.tables) {
    names_.add(DocNames::Table, t.owner, t.name);
  }
  for (const auto &v : db_.views)
    names_.add(DocNames::View, v.owner, v.name);
  for (const auto &p : db_.procedures)
    names_.add(DocNames::Procedure, p.owner, p.name);
  for (const auto &u : db_.userTypes)
    names_.add(DocNames::UserType, u.owner, u.name);
  for (const auto &r : db_.rules)
    names_.add(DocNames::Rule, r.owner, r.name);
  for (const auto &d : db_.defaults)
    names_.add(DocNames::Default, d.owner, d.name);
  for (const auto &t : db_.tables) {
    for (const auto &c : t.columns)
      names_.add(DocNames::Column, t.owner, t.name, c.name);
    for (const auto &tr : t.triggers)
      names_.add(DocNames::Trigger, tr.owner, tr.name);
  }

  for (int i = 0; i < o_.dependencies.size(); ++i) {
    const DocDependency &d = o_.dependencies[i];
    dependsOn_[docKeyOf(d.owner, d.name)].append(i);
    dependents_[docKeyOf(d.onOwner, d.onName)].append(i);
  }

  // Tables, procedures, views with their system objects last (when wanted),
  // then user types, rules and defaults.
  auto addJobs = [this](int kind, int count, const std::function<bool(int)> &isSystem) {
    for (int i = 0; i < count; ++i)
      if (!isSystem(i))
        jobs_.append({kind, i, false});
    if (o_.systemObjects)
      for (int i = 0; i < count; ++i)
        if (isSystem(i))
          jobs_.append({kind, i, true});
  };
  addJobs(DocNames::Table, int(db_.tables.size()), [this](int i) { return db_.tables[i].system; });
  addJobs(DocNames::Procedure, int(db_.procedures.size()), [this](int i) { return db_.procedures[i].system; });
  addJobs(DocNames::View, int(db_.views.size()), [this](int i) { return db_.views[i].system; });
  addJobs(DocNames::UserType, int(db_.userTypes.size()), [](int) { return false; });
  addJobs(DocNames::Rule, int(db_.rules.size()), [](int) { return false; });
  addJobs(DocNames::Default, int(db_.defaults.size()), [](int) { return false; });

  contents_ = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\r\n<HTML>\r\n<HEAD>\r\n"
                             "<meta name=\"GENERATOR\" content=\"Microsoft&reg; HTML Help Workshop 4.1\">\r\n"
                             "<!-- Sitemap 1.0 -->\r\n</HEAD><BODY>\r\n<OBJECT type=\"text/site properties\">\r\n"
                             "<param name=\"Window Styles\" value=\"0x800025\">\r\n</OBJECT>\r\n<UL>\r\n");
  contentsEntry(text(752) + QStringLiteral(" [") + o_.database + QLatin1Char(']'), QStringLiteral("Default.htm"));
  contents_ += QStringLiteral("<UL>\r\n");
  files_ << QStringLiteral("Default.htm");
  // Tables, procedures and views always have their folder entry.
  for (int kind : {int(DocNames::Table), int(DocNames::Procedure), int(DocNames::View)})
    if (std::none_of(jobs_.begin(), jobs_.end(), [kind](const Job &j) { return j.kind == kind; }))
      jobs_.append({kind, -1, false});
  std::stable_sort(jobs_.begin(), jobs_.end(), [](const Job &a, const Job &b) {
    static const int order[] = {0, 9, 9, 2, 1, 3, 4, 5};
    return order[a.kind] < order[b.kind];
  });
}

QString DocWriter::text(int id) const {
  auto it = texts_.constFind(id);
  return it != texts_.constEnd() ? *it : GetText(id);
}

QString DocWriter::projectPath() const { return QDir(o_.folder).filePath(o_.database + QStringLiteral(".hhp")); }
QString DocWriter::helpFilePath() const { return QDir(o_.folder).filePath(o_.database + QStringLiteral(".chm")); }

bool DocWriter::save(const QString &file, const QString &html) {
  const QString path = QDir(o_.folder).filePath(file);
  const QString part = QDir(o_.folder).filePath(QStringLiteral(".") + file + QStringLiteral(".part"));
  const QByteArray bytes = html.toUtf8();
  // Written beside the page and renamed over it: a page is there whole or
  // not at all. Unbuffered, so that a short write (a full disk) shows; no
  // flush to the platter per page, which would cost a run of thousands of
  // pages seconds for files that are made again by the next run.
  QFile f(part);
  QString why;
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    why = f.errorString();
  } else if (f.write(bytes) != bytes.size()) {
    why = f.error() == QFileDevice::NoError || f.errorString() == QLatin1String("Unknown error")
              ? QStringLiteral("the disk is full or the file is too large")
              : f.errorString();
  }
  f.close();
  if (why.isEmpty()) {
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(part).toStdString(), QFile::encodeName(path).toStdString(), ec);
    if (ec)
      why = QString::fromStdString(ec.message());
  }
  if (!why.isEmpty()) {
    QFile::remove(part);
    failures_ << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
    return false;
  }
  if (!writtenSet_.contains(path)) {
    writtenSet_.insert(path);
    written_ << path;
  }
  return true;
}

void DocWriter::contentsEntry(const QString &shown, const QString &page) {
  contents_ += QStringLiteral("<LI> <OBJECT type=\"text/sitemap\">\r\n\t<param name=\"Name\" value=\"") +
               docEscape(shown) + QStringLiteral("\">\r\n\t<param name=\"Local\" value=\"") + docEscape(page) +
               QStringLiteral("\">\r\n\t</OBJECT>\r\n");
}

QString DocWriter::heading(const QString &word, const QString &owner, const QString &name) const {
  const QString what = docEscape(owner) + QStringLiteral(".[") + docEscape(name) + QLatin1Char(']');
  return QStringLiteral("<HTML><HEAD><TITLE>%1 [%2]</TITLE></HEAD><BODY><H2>%1 %2</H2><BR>\r\n")
             .arg(word, what) +
         QStringLiteral("<BR><A href='Default.htm'> %1</A><BR>\r\n").arg(text(1210));
}

QString DocWriter::propertyTable(const QList<QPair<QString, QString>> &rows) const {
  QString s = QLatin1String(kDocTableOpen) + docHeadCell(QStringLiteral("30%"), text(16)) +
              docHeadCell(QStringLiteral("70%"), text(58)) + QLatin1String(kDocHeadEnd) + QStringLiteral("\r\n");
  for (const auto &r : rows)
    s += docRow({r.first, r.second}) + QStringLiteral("\r\n");
  return s + QLatin1String(kDocTableClose) + QStringLiteral("\r\n");
}

QString DocWriter::listTable(const QStringList &headers, const QList<QStringList> &rows) const {
  QString s = QLatin1String(kDocTableOpen);
  const QString width = QString::number(100 / std::max<qsizetype>(1, headers.size())) + QLatin1Char('%');
  for (const QString &h : headers)
    s += docHeadCell(width, h);
  s += QLatin1String(kDocHeadEnd) + QStringLiteral("\r\n");
  for (const auto &r : rows)
    s += docRow(r) + QStringLiteral("\r\n");
  return s + QLatin1String(kDocTableClose) + QStringLiteral("\r\n");
}

QString DocWriter::scriptBlock(const QString &script) const {
  return QLatin1String(kDocTableOpen) + QStringLiteral("<TD width=100% bgcolor=#ffffcc align=center> ") + text(1260) +
         QStringLiteral(" </TD>") + QLatin1String(kDocHeadEnd) + QStringLiteral("\r\n<TR><TD><PRE>") +
         docEscape(script) + QStringLiteral("</PRE></TD></TR>\r\n") + QLatin1String(kDocTableClose) +
         QStringLiteral("\r\n");
}

QString DocWriter::ending() const { return o_.footer + QStringLiteral("\r\n</BODY></HTML>\r\n"); }

QString DocWriter::tableLink(const QString &owner, const QString &name) const {
  return docLink(names_.page(DocNames::Table, owner, name), name);
}

QString DocWriter::nextCaption() const {
  if (atEnd())
    return QString();
  const Job &j = jobs_[next_];
  return text(kDocFolderText[j.kind]);
}

namespace {
SQLDMO::ScriptGenerator docScripter() {
  return SQLDMO::ScriptGenerator(0x1FC3213F, 0x280000);
}
} // namespace

void DocWriter::step() {
  if (atEnd())
    return;
  const Job job = jobs_[next_++];
  if (openKind_ != job.kind) {
    if (openKind_ >= 0)
      contents_ += QStringLiteral("</UL>\r\n");
    openKind_ = job.kind;
    contentsEntry(text(kDocFolderText[job.kind]), QString());
    contents_ += QStringLiteral("<UL>\r\n");
  }
  if (job.index < 0)
    return;
  Entry e;
  switch (job.kind) {
  case DocNames::Table: {
    const auto &t = db_.tables[job.index];
    e = {t.name, t.owner, docDate(t.created), t.fileGroup, names_.page(DocNames::Table, t.owner, t.name),
         o_.rows.value(docKeyOf(t.owner, t.name), -1)};
    tablePage(t);
    break;
  }
  case DocNames::Procedure: {
    const auto &p = db_.procedures[job.index];
    e = {p.name, p.owner, docDate(p.created), QString(), names_.page(DocNames::Procedure, p.owner, p.name)};
    procedurePage(p);
    break;
  }
  case DocNames::View: {
    const auto &v = db_.views[job.index];
    e = {v.name, v.owner, docDate(v.created), QString(), names_.page(DocNames::View, v.owner, v.name)};
    viewPage(v);
    break;
  }
  case DocNames::UserType: {
    const auto &u = db_.userTypes[job.index];
    e = {u.name, u.owner, QString(), QString(), names_.page(DocNames::UserType, u.owner, u.name)};
    userTypePage(u);
    break;
  }
  case DocNames::Rule:
  case DocNames::Default: {
    const bool rule = job.kind == DocNames::Rule;
    const auto &m = rule ? db_.rules[job.index] : db_.defaults[job.index];
    e = {m.name, m.owner, docDate(m.created), QString(),
         names_.page(rule ? DocNames::Rule : DocNames::Default, m.owner, m.name)};
    boundPage(m, rule);
    break;
  }
  }
  (job.system ? systemEntries_ : entries_)[job.kind].append(e);
}

void DocWriter::tablePage(const catalog::Table &t) {
  const QString page = names_.page(DocNames::Table, t.owner, t.name);
  files_ << page;
  contentsEntry(t.owner + QLatin1Char('.') + t.name, page);
  QString h = heading(text(510), t.owner, t.name);
  h += QStringLiteral("<P>%1\r\n").arg(text(1235));

  static const int captionIds[] = {225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237};
  static const char *const widths[] = {"5%", "20%", "15%", "5%", "5%", "15%", "5%", "5%", "5%", "5%", "5%", "5%", "5%"};
  static const bool right[] = {false, false, false, true, false, false, true, true, false, false, true, true, false};
  QStringList captions;
  h += QLatin1String(kDocTableOpen);
  for (int i = 0; i < 13; ++i) {
    captions << text(captionIds[i]);
    h += docHeadCell(QLatin1String(widths[i]), captions.last(), right[i]);
  }
  h += QLatin1String(kDocHeadEnd) + QStringLiteral("\r\n");
  contents_ += QStringLiteral("<UL>\r\n");

  QStringList pkColumns;
  for (const auto &k : t.keys)
    if (k.type == catalog::Key::PrimaryKey)
      pkColumns += k.columns;
  for (const auto &c : t.columns) {
    QString type = c.type, def;
    // Unicode types are sized in characters, as they are declared.
    const bool wide = c.baseType.compare(QLatin1String("nchar"), Qt::CaseInsensitive) == 0 ||
                      c.baseType.compare(QLatin1String("nvarchar"), Qt::CaseInsensitive) == 0;
    int size = wide ? c.length / 2 : c.length;
    bool nulls = c.nullable;
    for (const auto &d : t.defaults)
      if (d.column.compare(c.name, Qt::CaseInsensitive) == 0)
        def = d.text;
    if (c.isUserType()) {
      if (const auto *u = db_.userType(c.type)) {
        type = u->name + QStringLiteral(" (") + u->baseType + QLatin1Char(')');
        size = wide ? u->length / 2 : u->length;
        if (def.isEmpty() && !u->boundDefault.isEmpty())
          def = u->boundDefault.owner + QLatin1Char('.') + u->boundDefault.name;
      }
    }
    if (def.isEmpty() && !c.boundDefault.isEmpty())
      def = c.boundDefault.owner + QLatin1Char('.') + c.boundDefault.name;
    const QStringList values = {docBool(pkColumns.contains(c.name, Qt::CaseInsensitive)),
                                c.name,
                                type,
                                QString::number(size),
                                docBool(nulls),
                                def,
                                QString::number(c.precision),
                                QString::number(c.scale),
                                docBool(c.rowGuidCol),
                                docBool(c.identity),
                                c.identity ? c.seed : QString(),
                                c.identity ? c.increment : QString(),
                                docBool(c.computed)};
    QStringList cells;
    for (int i = 0; i < 13; ++i)
      cells << (i == 1 ? docLink(names_.page(DocNames::Column, t.owner, t.name, c.name), c.name)
                       : docEscape(values[i]));
    h += docRow(cells) + QStringLiteral("\r\n");
    columnPage(t, c, values);
  }
  h += QLatin1String(kDocTableClose) + QStringLiteral("\r\n");
  contents_ += QStringLiteral("</UL>\r\n");

  // Foreign keys.
  if (!t.keys.isEmpty()) {
    h += QStringLiteral("<BR>\r\n%1\r\n").arg(text(283));
    QList<QPair<QString, QString>> rows;
    for (const auto &k : t.keys) {
      if (k.type != catalog::Key::Foreign)
        continue;
      const QString target = names_.page(DocNames::Table, k.referenced.owner, k.referenced.name);
      if (target.isEmpty())
        continue;
      rows << qMakePair(QStringLiteral("<B><I>%1</I></B>").arg(text(200)),
                        QStringLiteral("<B><I>%1</I></B>").arg(docEscape(k.name)));
      rows << qMakePair(text(1247), text(1240)) << qMakePair(text(1250), docBool(k.clustered))
           << qMakePair(text(1251), QString::number(k.fillFactor))
           << qMakePair(text(1252), docBool(!k.notTrusted))
           << qMakePair(QStringLiteral("Exclude Replication"), docBool(k.notForReplication))
           << qMakePair(text(1220), docEscape(k.fileGroup));
      for (const auto &col : k.columns)
        rows << qMakePair(text(1253), docEscape(col));
      rows << qMakePair(text(1246), docLink(target, k.referenced.name));
      for (const auto &col : k.referencedColumns)
        rows << qMakePair(text(1253), docEscape(col));
    }
    h += propertyTable(rows);
  }

  // Indexes, those of the keys among them.
  bool indexHeading = false;
  for (const auto &i : t.indexes) {
    if ((i.status & 32) || (i.status & 64) || (i.status & 8388608) || ((i.status & 0x800) && (i.status & 0x1000)))
      continue;
    if (!indexHeading) {
      h += QStringLiteral("<BR>\r\n%1\r\n").arg(text(280));
      indexHeading = true;
    }
    QString keyType;
    if (i.status & 0x800)
      keyType = text(1239);
    else if ((i.status & 0x1000) || (i.status & 2))
      keyType = text(1241);
    else if (i.status & 0x100)
      keyType = QStringLiteral("PadIndex");
    QList<QPair<QString, QString>> rows = {
        {QStringLiteral("<B><I>%1</I></B>").arg(text(200)), QStringLiteral("<B><I>%1</I></B>").arg(docEscape(i.name))},
        {text(1247), keyType},
        {text(1250), docBool(i.clustered())},
        {text(1251), QString::number(i.fillFactor)},
        {QStringLiteral("No Recompute"), docBool(i.status & 16777216)},
        {text(1220), docEscape(i.fileGroup)}};
    for (const auto &col : i.columns)
      rows << qMakePair(text(1253), docEscape(col));
    h += propertyTable(rows);
  }

  if (!t.checks.isEmpty()) {
    h += QStringLiteral("<BR>\r\n%1\r\n").arg(text(281));
    QList<QPair<QString, QString>> rows;
    for (const auto &c : t.checks)
      rows << qMakePair(QStringLiteral("<B><I>%1</I></B>").arg(text(200)),
                        QStringLiteral("<B><I>%1</I></B>").arg(docEscape(c.name)))
           << qMakePair(text(1252), docBool(!c.notTrusted)) << qMakePair(text(1255), docEscape(c.text));
    h += propertyTable(rows);
  }

  if (!t.triggers.isEmpty()) {
    h += QLatin1String(kDocTableOpen) + docHeadCell(QStringLiteral("70%"), QStringLiteral("Trigger")) +
         docHeadCell(QStringLiteral("20%"), text(515)) + QLatin1String(kDocHeadEnd) + QStringLiteral("\r\n");
    for (const auto &tr : t.triggers) {
      h += docRow({docLink(names_.page(DocNames::Trigger, tr.owner, tr.name), tr.name), docEscape(tr.owner)}) +
           QStringLiteral("\r\n");
      triggerPage(t, tr);
    }
    h += QLatin1String(kDocTableClose) + QStringLiteral("\r\n");
  }

  h += dependencyLists(t.owner, t.name);
  h += scriptBlock(docScripter().table(db_, t));
  h += ending();
  save(page, h);
}

void DocWriter::columnPage(const catalog::Table &t, const catalog::Column &c, const QStringList &values) {
  const QString page = names_.page(DocNames::Column, t.owner, t.name, c.name);
  files_ << page;
  contentsEntry(t.owner + QLatin1Char('.') + t.name + QLatin1Char('.') + c.name, page);
  const QString title = text(1236).replace(QStringLiteral("1@%"), docEscape(c.name));
  QString h = QStringLiteral("<HTML><HEAD><TITLE>%1</TITLE></HEAD><BODY><H2>%1</H2><BR>\r\n").arg(title) +
              QStringLiteral("<BR><A href='Default.htm'> %1</A><BR>\r\n").arg(text(1210)) +
              tableLink(t.owner, t.name) + QStringLiteral("\r\n");
  static const int captionIds[] = {225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237};
  QList<QPair<QString, QString>> rows;
  for (int i = 0; i < 13; ++i)
    rows << qMakePair(text(captionIds[i]), docEscape(values[i]));
  h += propertyTable(rows);
  if (c.computed)
    h += listTable({text(94)}, {{docEscape(c.computedText)}});
  QList<QStringList> keys;
  for (const auto &k : t.keys) {
    if (!k.columns.contains(c.name, Qt::CaseInsensitive))
      continue;
    const int kt = k.type == catalog::Key::PrimaryKey ? 1239 : k.type == catalog::Key::Unique ? 1241 : 1240;
    keys << QStringList{docEscape(k.name), docEscape(t.name),
                        k.type == catalog::Key::Foreign ? tableLink(k.referenced.owner, k.referenced.name) : QString(),
                        text(kt)};
  }
  if (!keys.isEmpty())
    h += listTable({text(1237), text(1245), text(1246), text(1247)}, keys);
  h += ending();
  save(page, h);
}

void DocWriter::triggerPage(const catalog::Table &t, const catalog::Trigger &tr) {
  const QString page = names_.page(DocNames::Trigger, tr.owner, tr.name);
  // Listed in the project too: the help file holds only the pages listed.
  files_ << page;
  QString h = heading(QStringLiteral("Trigger"), tr.owner, tr.name) + tableLink(t.owner, t.name) + QStringLiteral("\r\n");
  QStringList types;
  if (tr.type & 1)
    types << QStringLiteral("Insert");
  if (tr.type & 2)
    types << QStringLiteral("Update");
  if (tr.type & 4)
    types << QStringLiteral("Delete");
  h += propertyTable({{text(200), docEscape(tr.name)},
                      {text(59), docDate(tr.created)},
                      {GetText(1892), docBool(tr.quotedIdentifier)},
                      {GetText(1893), docBool(tr.ansiNulls)},
                      {text(170), types.join(QStringLiteral(", "))},
                      {GetText(1912), docBool(!tr.disabled)}});
  h += listTable({text(1259)}, {{QStringLiteral("<PRE>") + docEscape(tr.text()) + QStringLiteral("</PRE>")}});
  h += dependencyLists(tr.owner, tr.name);
  h += ending();
  save(page, h);
}

void DocWriter::procedurePage(const catalog::Procedure &p) {
  const QString page = names_.page(DocNames::Procedure, p.owner, p.name);
  files_ << page;
  contentsEntry(p.owner + QLatin1Char('.') + p.name, page);
  QString h = heading(text(512), p.owner, p.name);
  h += propertyTable({{text(59), docDate(p.created)},
                      {QStringLiteral("Ansi Nulls"), docBool(p.ansiNulls)},
                      {QStringLiteral("Quoted Identifiers"), docBool(p.quotedIdentifier)},
                      {QStringLiteral("StartUp"), docBool(p.startup)}});
  if (!p.parameters.isEmpty()) {
    h += QStringLiteral("<BR>\r\n%1\r\n").arg(text(1270));
    QList<QStringList> rows;
    for (const auto &c : p.parameters)
      rows << QStringList{docEscape(c.name), docEscape(c.type), QString::number(c.length),
                          QString::number(c.precision), docBool(c.output)};
    h += listTable({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Length"),
                    QStringLiteral("Precision"), QStringLiteral("Output")},
                   rows);
  }
  h += dependencyLists(p.owner, p.name);
  h += scriptBlock(docScripter().procedure(p));
  h += ending();
  save(page, h);
}

void DocWriter::viewPage(const catalog::View &v) {
  const QString page = names_.page(DocNames::View, v.owner, v.name);
  files_ << page;
  contentsEntry(v.owner + QLatin1Char('.') + v.name, page);
  QString h = heading(text(511), v.owner, v.name);
  h += propertyTable({{text(59), docDate(v.created)},
                      {QStringLiteral("Ansi Nulls"), docBool(v.ansiNulls)},
                      {QStringLiteral("Quoted Identifiers"), docBool(v.quotedIdentifier)}});
  if (!v.columns.isEmpty()) {
    h += QStringLiteral("<BR>\r\n%1\r\n").arg(text(1271));
    QList<QStringList> rows;
    for (const auto &c : v.columns)
      rows << QStringList{docEscape(c.name), docEscape(c.type)};
    h += listTable({text(226), text(227)}, rows);
  }
  h += dependencyLists(v.owner, v.name);
  h += scriptBlock(docScripter().view(v));
  h += ending();
  save(page, h);
}

void DocWriter::userTypePage(const catalog::UserType &u) {
  const QString page = names_.page(DocNames::UserType, u.owner, u.name);
  files_ << page;
  contentsEntry(u.owner + QLatin1Char('.') + u.name, page);
  QString h = heading(text(519), u.owner, u.name);
  h += propertyTable({{text(227), docEscape(u.baseType)},
                      {text(229), docBool(u.nullable)},
                      {text(1959), QString::number(u.length)},
                      {text(231), QString::number(u.precision)},
                      {text(232), QString::number(u.scale)},
                      {text(279), docEscape(u.boundRule.owner + QLatin1Char('.') + u.boundRule.name)},
                      {text(230), docEscape(u.boundDefault.owner + QLatin1Char('.') + u.boundDefault.name)}});
  QList<QStringList> bound;
  for (const auto &t : db_.tables)
    for (const auto &c : t.columns)
      if (c.type.compare(u.name, Qt::CaseInsensitive) == 0)
        bound << QStringList{docLink(names_.page(DocNames::Column, t.owner, t.name, c.name), c.name),
                             tableLink(t.owner, t.name)};
  if (!bound.isEmpty()) {
    h += QStringLiteral("<BR>\r\n%1\r\n").arg(text(1272));
    h += listTable({text(226), text(510)}, bound);
  }
  h += scriptBlock(docScripter().userType(u));
  h += ending();
  save(page, h);
}

void DocWriter::boundPage(const catalog::Module &m, bool rule) {
  const QString page = names_.page(rule ? DocNames::Rule : DocNames::Default, m.owner, m.name);
  files_ << page;
  contentsEntry(m.owner + QLatin1Char('.') + m.name, page);
  QString h = heading(rule ? QStringLiteral("Rule") : QStringLiteral("Default"), m.owner, m.name);
  h += propertyTable({{text(1259), docEscape(m.text())}, {text(59), docDate(m.created)}});
  auto same = [&m](const catalog::OwnedName &n) {
    return n.name.compare(m.name, Qt::CaseInsensitive) == 0 && n.owner.compare(m.owner, Qt::CaseInsensitive) == 0;
  };
  QList<QStringList> columns, types;
  for (const auto &t : db_.tables)
    for (const auto &c : t.columns)
      if (same(rule ? c.boundRule : c.boundDefault))
        columns << QStringList{docLink(names_.page(DocNames::Column, t.owner, t.name, c.name), c.name),
                               tableLink(t.owner, t.name)};
  for (const auto &u : db_.userTypes)
    if (same(rule ? u.boundRule : u.boundDefault))
      types << QStringList{docLink(names_.page(DocNames::UserType, u.owner, u.name), u.name), docEscape(u.owner)};
  if (!columns.isEmpty())
    h += QStringLiteral("<BR>\r\n%1\r\n").arg(text(1272)) + listTable({text(226), text(510)}, columns);
  if (!types.isEmpty())
    h += QStringLiteral("<BR>\r\n%1\r\n").arg(text(1273)) + listTable({text(519), text(515)}, types);
  h += scriptBlock(rule ? docScripter().rule(m) : docScripter().defaultObject(m));
  h += ending();
  save(page, h);
}

QString DocWriter::dependencyLink(const QString &owner, const QString &name, const QString &type) const {
  const QString t = type.trimmed().toUpper();
  DocNames::Kind kind = DocNames::Table;
  if (t == QLatin1String("V"))
    kind = DocNames::View;
  else if (t == QLatin1String("P") || t == QLatin1String("X"))
    kind = DocNames::Procedure;
  else if (t == QLatin1String("TR"))
    kind = DocNames::Trigger;
  else if (t == QLatin1String("R"))
    kind = DocNames::Rule;
  else if (t == QLatin1String("D"))
    kind = DocNames::Default;
  return docLink(names_.page(kind, owner, name), name);
}

QString DocWriter::dependencyLists(const QString &owner, const QString &name) const {
  auto typeText = [this](const QString &type) {
    const QString t = type.trimmed().toUpper();
    if (t == QLatin1String("U") || t == QLatin1String("S"))
      return text(510);
    if (t == QLatin1String("V"))
      return text(511);
    if (t == QLatin1String("P") || t == QLatin1String("X"))
      return text(512);
    if (t == QLatin1String("TR"))
      return QStringLiteral("Trigger");
    if (t == QLatin1String("R"))
      return text(279);
    if (t == QLatin1String("D"))
      return QStringLiteral("Default");
    return text(1238);
  };
  const QString key = docKeyOf(owner, name);
  const QString bracketed = QStringLiteral(" [") + docEscape(name) + QLatin1Char(']');
  QString s;
  for (bool on : {true, false}) {
    const QList<int> list = (on ? dependents_ : dependsOn_).value(key);
    if (list.isEmpty())
      continue;
    s += QStringLiteral("<BR>\r\n") +
         (on ? text(561) + bracketed : text(562).replace(QLatin1Char('%'), bracketed)) + QStringLiteral("\r\n");
    s += QLatin1String(kDocTableOpen) + docHeadCell(QStringLiteral("15%"), text(515)) +
         docHeadCell(QStringLiteral("60%"), text(514)) + docHeadCell(QStringLiteral("15%"), text(170)) +
         docHeadCell(QStringLiteral("10%"), QStringLiteral("Sequence"), true) + QLatin1String(kDocHeadEnd) +
         QStringLiteral("\r\n");
    int n = 0;
    for (int i : list) {
      const DocDependency &d = o_.dependencies[i];
      const QString o = on ? d.owner : d.onOwner, nm = on ? d.name : d.onName, t = on ? d.type : d.onType;
      s += docRow({docEscape(o), dependencyLink(o, nm, t), typeText(t)});
      s.insert(s.size() - 5, QStringLiteral("<TD align=right>%1</TD>").arg(++n));
      s += QStringLiteral("\r\n");
    }
    s += QLatin1String(kDocTableClose) + QStringLiteral("\r\n");
  }
  return s;
}

QString DocWriter::indexTable(int kind, QList<Entry> entries, QList<Entry> system) const {
  if (entries.isEmpty() && system.isEmpty())
    return QString();
  const bool byDate = o_.ordering == 1 && kind != DocNames::UserType;
  std::stable_sort(entries.begin(), entries.end(), [byDate](const Entry &a, const Entry &b) {
    const QString ka = byDate ? a.created : a.owner + QLatin1Char('.') + a.name;
    const QString kb = byDate ? b.created : b.owner + QLatin1Char('.') + b.name;
    return ka.compare(kb, Qt::CaseInsensitive) < 0;
  });
  QStringList headers = {text(kDocFolderText[kind]), text(515)};
  if (kind != DocNames::UserType)
    headers << text(59);
  if (kind == DocNames::Table)
    headers << text(1220) << text(56);
  QString s = QStringLiteral("<TABLE border=1 cellPadding=2 cellSpacing=1 width=100%><THEAD><TR>");
  for (int i = 0; i < headers.size(); ++i)
    s += docHeadCell(i == 0 ? QStringLiteral("40%") : QStringLiteral("15%"), headers[i], kind == DocNames::Table && i == 4);
  s += QLatin1String(kDocHeadEnd) + QStringLiteral("\r\n");
  auto row = [&](const Entry &e) {
    QStringList cells = {docLink(e.page, e.name), docEscape(e.owner)};
    if (kind != DocNames::UserType)
      cells << docEscape(e.created);
    if (kind == DocNames::Table)
      cells << docEscape(e.fileGroup);
    QString r = docRow(cells);
    if (kind == DocNames::Table)
      r.insert(r.size() - 5, QStringLiteral("<TD align=right>%1</TD>").arg(e.rows >= 0 ? QString::number(e.rows) : QString()));
    return r + QStringLiteral("\r\n");
  };
  for (const auto &e : entries)
    s += row(e);
  if (!system.isEmpty()) {
    s += QStringLiteral("<TR><TD><B><I>%1</I></B></TD></TR>\r\n")
             .arg(text(1275).replace(QStringLiteral("1%"), text(kDocFolderText[kind])));
    for (const auto &e : system)
      s += row(e);
  }
  return s + QLatin1String(kDocTableClose) + QStringLiteral("\r\n");
}

// The database's state as the home page words it.
static QString docStatusText(qint32 status) {
  switch (status) {
  case 0: return QStringLiteral("Normal");
  case 192: return QStringLiteral("Recovering");
  case 256: return QStringLiteral("Suspect");
  case 512: return QStringLiteral("Off Line");
  case 992: return QStringLiteral("Inaccessible");
  case 1024: return QStringLiteral("Stand By");
  default: return QStringLiteral("Unknown");
  }
}

QString DocWriter::homePage() const {
  QString h = QStringLiteral("<HTML><HEAD><TITLE>%1 [%2]</TITLE></HEAD><BODY><H2>%1 [%2]</H2><BR>\r\n")
                  .arg(text(752), docEscape(o_.database));
  h += o_.footer + QStringLiteral("\r\n");
  const DocDatabaseFacts &f = o_.facts;
  double sizeMb = f.sizeMb;
  if (!f.read) {
    qint64 pages = 0;
    for (const auto &file : db_.files)
      pages += file.pages;
    sizeMb = double(pages) * 8.0 / 1024.0;
  }
  const QString mb = QString::number(sizeMb, 'f', 2);
  QList<QPair<QString, QString>> props{{text(752), docEscape(o_.database)}};
  if (f.read) {
    const QString ownerOnly = text(28);
    props << qMakePair(text(59), QLocale().toString(f.created, QLocale::ShortFormat))
          << qMakePair(text(431), docEscape(f.owner)) << qMakePair(QStringLiteral("Status"), docStatusText(f.status))
          << qMakePair(text(60), !f.dbOwner ? ownerOnly
                                  : f.lastBackup.isValid() ? QLocale().toString(f.lastBackup, QLocale::ShortFormat)
                                                           : QString())
          << qMakePair(text(61), f.dbOwner ? QString::number(f.users) : ownerOnly)
          << qMakePair(QStringLiteral("Size (Mb)"), f.dbOwner ? mb : ownerOnly)
          << qMakePair(text(62), f.dbOwner ? QString::number(f.availableMb, 'f', 2) : ownerOnly);
    if (f.dbOwner && f.compatibility != 70)
      props << qMakePair(text(68), QString::number(f.compatibility));
  } else {
    props << qMakePair(QStringLiteral("Size (Mb)"), mb);
  }
  h += propertyTable(props);
  if (f.read && !f.dbOwner) {
    // The files are the owner's to see.
    h += QStringLiteral("<P>%1<P>\r\n").arg(text(1220)) + listTable({text(28)}, {});
    for (int kind : {int(DocNames::Table), int(DocNames::Procedure), int(DocNames::View), int(DocNames::UserType),
                     int(DocNames::Rule), int(DocNames::Default)})
      h += indexTable(kind, entries_.value(kind), systemEntries_.value(kind));
    return h + ending();
  }
  auto fileRows = [this](bool log, const QString &group) {
    QList<QStringList> rows;
    for (const auto &f : db_.files) {
      if (f.log != log || (!log && f.fileGroup.compare(group, Qt::CaseInsensitive) != 0))
        continue;
      rows << QStringList{docEscape(f.name), docEscape(f.physicalName),
                          f.percentGrowth ? QString::number(f.growth) : QString::number(f.growth * 8),
                          f.maxPages < 0 ? text(345) : QString::number(f.maxPages * 8), QString::number(f.pages * 8),
                          f.percentGrowth ? QStringLiteral("%") : QStringLiteral("MB")};
    }
    return rows;
  };
  const QStringList fileHeaders = {text(1221), text(1222), text(1223), text(1224), text(1225), text(1226)};
  for (const auto &g : db_.fileGroups) {
    h += QStringLiteral("<P>%1 %2<P>\r\n").arg(text(1220), docEscape(g.name));
    h += listTable(fileHeaders, fileRows(false, g.name));
  }
  QStringList logHeaders = fileHeaders;
  logHeaders[0] = text(1230);
  h += QStringLiteral("<P>%1<P>\r\n").arg(text(1230)) + listTable(logHeaders, fileRows(true, QString()));
  for (int kind : {int(DocNames::Table), int(DocNames::Procedure), int(DocNames::View), int(DocNames::UserType),
                   int(DocNames::Rule), int(DocNames::Default)})
    h += indexTable(kind, entries_.value(kind), systemEntries_.value(kind));
  return h + ending();
}

void DocWriter::finish() {
  save(QStringLiteral("Default.htm"), homePage());
  if (!o_.helpProject)
    return;
  if (openKind_ >= 0)
    contents_ += QStringLiteral("</UL>\r\n");
  save(QStringLiteral("Table of Contents.hhc"), contents_ + QStringLiteral("</UL></UL>\r\n</BODY></HTML>\r\n"));
  QString p = QStringLiteral("[OPTIONS]\r\nBinary TOC=Yes\r\nCompiled file=%1.chm\r\n"
                             "Contents file=Table of Contents.hhc\r\nDefault topic=Default.htm\r\n"
                             "Display compile progress=No\r\nError log file=%1.txt\r\nFull-text search=Yes\r\n"
                             "Title=%1\r\n\r\n[FILES]\r\n")
                  .arg(o_.database);
  for (const QString &f : files_)
    p += f + QStringLiteral("\r\n");
  save(o_.database + QStringLiteral(".hhp"), p);
}

void DocWriter::removeWritten() {
  for (const QString &f : written_)
    QFile::remove(f);
  written_.clear();
  writtenSet_.clear();
}

} // namespace transfer
