#pragma once

#include <QWidget>

namespace telvoro {

// How the language pass treats a control whose class alone does not tell. Labels are
// translated, push buttons and check boxes too, pagers have their page captions translated;
// a mark set here changes that for one control. Kept in this folder so that every view can
// mark its controls without depending on the pass.
namespace LanguageKind {

inline constexpr const char* Property = "languageKind";
// A label whose text is never translated (key letters, field labels, status texts).
inline constexpr const char* PlainLabel = "plainLabel";
// Rows built at run time from outside data: neither the control nor anything inside it is
// walked.
inline constexpr const char* Rows = "rows";
// Panels: their direct children are met a second time; a styled panel also gives its
// labels the language's character set.
inline constexpr const char* StyledPanel = "styledPanel";
inline constexpr const char* PlainPanel = "plainPanel";
// An edit field whose text is a caption; translated only as the child of a panel.
inline constexpr const char* PlainEdit = "plainEdit";

inline void Mark(QWidget* control, const char* kind) {
    control->setProperty(Property, QString::fromLatin1(kind));
}

} // namespace LanguageKind
} // namespace telvoro
