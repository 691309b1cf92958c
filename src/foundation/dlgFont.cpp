#include "dlgFont.h"

#include <QFontDialog>

#include <cmath>

#include "mainModUtil.h"

namespace dlgFont {

ChooseFontRecord gChooseFont;
QWidget *gFontOwner = nullptr;

void ShowFontDialog(FontChoice &result, QWidget *owner, const QString &faceName) {
  gFontOwner = owner;
  ChooseFontRecord &rec = gChooseFont;
  rec.hwndOwner = owner;
  rec.rgbColors = QColor(0, 255, 255);
  rec.lfFaceName = faceName.left(31);
  rec.lfBold = rec.lfItalic = rec.lfUnderline = rec.lfStrikeOut = false;
  if (rec.iPointSize == 0)
    rec.iPointSize = 100;
  if (rec.Flags == 0)
    rec.Flags = 65;

  QFont start(rec.lfFaceName);
  start.setPointSizeF(rec.iPointSize / 10.0);
  QFontDialog dlg(start, owner);
  dlg.setObjectName(QStringLiteral("dlgFont"));
  dlg.setCurrentFont(start);
  dlg.adjustSize();
  mainMod::CenterForm(&dlg);
  if (dlg.exec() != QDialog::Accepted) {
    result.Cancelled = true;
    return;
  }
  const QFont f = dlg.selectedFont();
  rec.iPointSize = static_cast<qint32>(std::lround(f.pointSizeF() * 10.0));
  rec.lfFaceName = f.family();
  rec.lfBold = f.weight() > QFont::Normal;
  rec.lfItalic = f.italic();
  rec.lfUnderline = f.underline();
  rec.lfStrikeOut = f.strikeOut();
  result.FaceName = rec.lfFaceName;
  result.Cancelled = false;
  result.Bold = rec.lfBold;
  result.Italic = rec.lfItalic;
  result.Size = static_cast<qint16>(std::nearbyint(rec.iPointSize / 10.0));
  result.Underline = rec.lfUnderline;
  result.StrikeOut = rec.lfStrikeOut;
  result.Color = rec.rgbColors;
}

} // namespace dlgFont
