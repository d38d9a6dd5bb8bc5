#pragma once

#include <QString>

namespace telvoro::Autostart {

// The logon-start entry ($XDG_CONFIG_HOME/autostart/QuandraPhone.desktop).
QString EntryFile();
// Writes the entry starting `executable`; throws telvoro::Failure when it cannot.
void Write(const QString& executable);
// Deletes the entry; an absent entry is not an error.
void Delete();
bool Exists();

} // namespace telvoro::Autostart
