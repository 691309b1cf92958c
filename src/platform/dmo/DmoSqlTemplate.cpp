#include "DmoSqlTemplate.h"
#include "DmoError.h"
#include "SqlQuote.h"

#include <QFile>
#include <QRegularExpression>

static void initDmoResources() {
  Q_INIT_RESOURCE(dmo);
}

namespace SQLDMO {

QString queryText(const QString &name) {
  static const bool once = (initDmoResources(), true);
  (void)once;
  QFile f(QStringLiteral(":/septima/dmo/sql/") + name + QStringLiteral(".sql"));
  if (!f.open(QIODevice::ReadOnly))
    throw Error(kErrInstantiate, QStringLiteral("Missing catalog query %1").arg(name));
  return QString::fromUtf8(f.readAll());
}

QString fillQuery(const QString &text, const SqlArgs &args) {
  static const QRegularExpression re(QStringLiteral("\\{(['#]?)(\\w+)'?\\}"));
  QString out;
  out.reserve(text.size() + 64);
  qsizetype last = 0;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += text.mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    const QString kind = m.captured(1);
    const QString key = m.captured(2);
    if (!args.contains(key))
      throw Error(kErrInvalidArgument, QStringLiteral("Query argument %1 is missing").arg(key));
    const QVariant v = args.value(key);
    if (kind == QLatin1String("'"))
      out += tds::quoteLiteral(v.toString());
    else if (kind == QLatin1String("#"))
      out += QString::number(v.toLongLong());
    else
      out += tds::quoteName(v.toString());
  }
  out += text.mid(last);
  return out;
}

QString query(const QString &name, const SqlArgs &args) {
  return fillQuery(queryText(name), args);
}

} // namespace SQLDMO
