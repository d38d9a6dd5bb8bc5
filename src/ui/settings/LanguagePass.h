#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace telvoro {

class SettingsStore;

// The font character set a language pass gives to the fonts it touches: 0 at start, 238
// once Spanish or Portuguese was chosen, never back. Texts here are Unicode, so it is only
// recorded (as the "fontCharset" property of the controls it reaches).
int& LanguageCharset();
// The character set last given to the tab font the pagers share.
int TabFontCharset();

// One language pass over a top-level window: its English texts back in place, then, unless
// the language is "English (English)", every caption the walk meets translated. Any window
// can be passed; windows named frmMain, frmSettings, msgConfirmExit, frmIncomingCall and
// frmSoundVolume also get their own English texts (titles included) and layout.
void ApplyLanguage(const QString& language, QWidget* window);
// The fixed English texts of `window` with the layout that goes with them.
void RestoreEnglishTexts(QWidget* window);

// The language menu: `lblLang` shows `language`, the main window is translated, the language
// becomes the one in use and is stored as DefaultLang.
void EnglishEnglish1Click(const QString& language, QWidget* mainWindow, QLabel* lblLang,
                          SettingsStore& store);
// The start-up step: the language stored by the menu, put into effect. The caller checks
// the conditions (remembered sign-in, the value present).
void RestoreStoredLanguage(const QString& language, QWidget* mainWindow, QLabel* lblLang);

} // namespace telvoro
