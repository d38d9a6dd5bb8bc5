#pragma once

#include <QString>

namespace telvoro {

class SipPhone;

inline const QString ClientIdentification = QStringLiteral("Vexim-1.0.4");

// Loads the engine configuration from `path`, writing the defaults when nothing could be
// loaded, then puts the default codec order back into effect and into the file, and finally
// hands the engine the client identification (kept out of the file).
void LoadEngineConfiguration(SipPhone& phone, const QString& path);

} // namespace telvoro
