#pragma once
// The system's font dialog, centred on the screen, with its choice returned as
// a FontChoice. The dialog record lives for the whole run, so the last point
// size and the flags carry over from one call to the next.

#include <QColor>
#include <QString>

class QWidget;

struct FontChoice {
  QString FaceName;
  bool Cancelled = false;
  bool Bold = false;
  bool Italic = false;
  qint16 Size = 0;
  bool Underline = false;
  bool StrikeOut = false;
  QColor Color;
};

namespace dlgFont {

struct ChooseFontRecord {
  QWidget *hwndOwner = nullptr;
  qint32 iPointSize = 0; // tenths of a point; 0 becomes 100
  qint32 Flags = 0;      // 0 becomes 65 (start from the face, screen fonts)
  QColor rgbColors;
  QString lfFaceName;
  bool lfBold = false, lfItalic = false, lfUnderline = false, lfStrikeOut = false;
};

extern ChooseFontRecord gChooseFont;
extern QWidget *gFontOwner;

void ShowFontDialog(FontChoice &result, QWidget *owner, const QString &faceName);

} // namespace dlgFont
