#pragma once

#include <QString>

namespace telvoro {

// The caller text of an incoming address: a display name in double quotes wins over the
// number, the user part before "@" is kept, "sip:" is dropped in any letter case.
// `"Bob Example" <sip:1002@host>` gives "Bob Example", `sip:1002@host:5060` gives "1002",
// `<sip:1002@host>` gives "" (no name and nothing before the bracket).
QString CallerText(const QString& addrFrom);

// The text shown for a caller: "Unknown" for an empty text or the engine's "unavailbe".
QString ShownCallerOrUnknown(const QString& shown);

} // namespace telvoro
