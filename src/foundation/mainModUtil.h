#pragma once
// Window and text utilities shared by nearly every window: centring, temporary
// and text files, plain-text paste, overtype, the blocked context menu of edit
// boxes, grid header marking, fonts from the settings and row limits.

#include <QDateTime>
#include <QString>

#include "INIbas.h"

class QByteArray;
class QComboBox;
class QAbstractScrollArea;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTextEdit;
class QWidget;

namespace mainMod {

// Centres the window on its screen; the size is unchanged.
void CenterForm(QWidget *window);
// Keeps the window's current (design) size as its minimum and centres it.
void PrepareForm(QWidget *window);
// The width a window needs for `caption` to show whole on its title bar, the
// window manager's icon and buttons on both sides included.
int CaptionWidth(const QString &caption);
// Widens the window, about its centre, when its caption would be cut.
void FitCaption(QWidget *window);

// The temporary folder, with its trailing separator.
QString GetTempFolder();
// There are no 8.3 names here: the absolute path of an existing file, else "".
QString GetShortPath(const QString &path);
// Text converted to the console code page (IBM850), one byte per character.
QByteArray ToOemText(const QString &text);
bool IsWindowsNT();
// The host name; text 12 when it cannot be read.
QString GetLocalComputerName();

// Insert-key state of the editors. The editors start in overtype mode, as the
// keyboard's Insert toggle starts off; each Insert key press flips it.
bool IsInsertKeyOff();
void SetInsertKeyOff(bool off);
// Watches the Insert key program-wide (installed once on the application).
void TrackInsertKey();
// Before a typed character in an in-place editor: in overtype mode with nothing
// selected, selects the character at the caret so that the key replaces it.
void ApplyOvertype(QLineEdit *box);

// Shows text 1998 "Popup menu unavailable" in place of a context menu.
void BlockContextMenu(QWidget *box);
// Makes a right click on the edit box (or any widget) call BlockContextMenu
// instead of opening the context menu.
void InstallContextMenuBlock(QWidget *box);

// Limits the typed length of a combo box's edit text; returns 1 when it has one.
int LimitComboText(QComboBox *combo, int length);
bool HasVScrollBar(const QAbstractScrollArea *area);
// Index of the first entry equal to text ignoring case; -1 when none.
int ComboIndexOfText(const QString &text, const QComboBox *combo);

QString PadText(bool bRight, const QString &text, int width);
QString FormatTypeLength(const QString &type, int length);
// The one date form of every window: DD/MM/YYYY, with HH:MM:SS when the value
// has a time of day; empty for no date.
QString DateText(const QDateTime &value);
QString DateText(const QDate &value);
QString StripTypeLength(const QString &text);

// After a grid has been filled: with no data row the header is painted in the
// inactive-border colour, marking an empty list.
void FixGridHeader(QTableWidget *grid);

bool MustConfirmOpenAll(bool bTable);
// Row limit: 0 tables, 1 views, 2 queries and logs.
qint32 GetMaxRows(int kind);

// Makes a new empty file in the temporary folder named after the first three
// characters of prefix, a hexadecimal number and ".TMP"; "" on failure.
QString MakeTempFile(const QString &prefix);

// Decodes a text file's bytes: UTF-16LE when it carries the byte-order mark or
// looks like UTF-16 text (the mark is dropped), else UTF-8, else Windows-1252.
QString DecodeTextBytes(const QByteArray &bytes);
// Reads a text file as LoadTextFile does, into `text`.
qint32 ReadTextFile(const QString &path, QString &text, QString &description);
// Loads a text file into the editor; returns 0 or an error number with its
// description (53 file not found, 75 path or file access error).
qint32 LoadTextFile(const QString &path, QTextEdit *richText, QString &description);
qint32 LoadTextFile(const QString &path, QPlainTextEdit *richText, QString &description);

// Key handler of the text editors: Shift+Insert and Ctrl+V paste plain text
// only; with no text on the clipboard they beep. Returns true when the key was
// handled (the caller drops it).
bool PastePlainText(QTextEdit *richText, const QKeyEvent *event);
bool PastePlainText(QPlainTextEdit *richText, const QKeyEvent *event);

// Gives the control the font of the setting (face "\" size). fontText receives
// the face and size in use afterwards. The setting is not written back.
void ApplyFontSetting(FontSettingId id, QWidget *control, QString &fontText);

// Message boxes titled with the executable's base name.
void ShowInfo(QWidget *parent, const QString &text);
// Short error form: text 1986 ": " number, a line break and the description.
void ShowError(QWidget *parent, qint32 number, const QString &description);

// Takes every wait cursor off, however many were set.
void NormalCursor();
// The wait cursor for as long as it lives.
class WaitCursor {
public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
};

// Sounds the bell; the count lets tests see a refused key.
void Beep();
int BeepCount();

} // namespace mainMod
