#include "DmoSqlTemplate.h"
#include "DmoError.h"

static void initDmoResources() {
  Q_INIT_RESOURCE(dmo);
}

namespace SQLDMO {

tds::Sql queryText(const QString &name) {
  static const bool once = (initDmoResources(), true);
  (void)once;
  std::optional<tds::Sql> text = tds::SqlTemplate::resource(QStringLiteral(":/septima/dmo/sql/") + name + QStringLiteral(".sql"));
  if (!text)
    throw Error(kErrInstantiate, QStringLiteral("Missing catalog query %1").arg(name));
  return *text;
}

tds::Sql fillQuery(const tds::Sql &text, const SqlArgs &args) {
  try {
    return tds::SqlTemplate::fill(text, args);
  } catch (const std::invalid_argument &e) {
    throw Error(kErrInvalidArgument, QString::fromUtf8(e.what()));
  }
}

tds::Sql query(const QString &name, const SqlArgs &args) {
  return fillQuery(queryText(name), args);
}

} // namespace SQLDMO
