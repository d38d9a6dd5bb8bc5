#pragma once

#include "telephony/SipPhone.h"

#include <memory>

namespace telvoro {

// The engine the program runs on. Creating it is cheap: the SIP core itself starts when
// first needed, so start-up stays fast.
std::unique_ptr<SipPhone> CreateEngine(QObject* parent = nullptr);

} // namespace telvoro
