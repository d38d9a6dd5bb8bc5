#pragma once

#include "support/SipFixture.h"
#include "telephony/LinphonePhone.h"

#include <memory>

namespace telvoro::test {

// The real engine as `user` at `server` with the fixture's sound card, its files under
// the fixture's directory ("engine-<user>"), not started yet. Port 0: any free SIP port.
// Without a sound directory incoming calls ring silently.
std::unique_ptr<LinphonePhone> MakeTestEngine(SipFixture& sip, const QString& user,
                                              const QString& password, const QString& server,
                                              int listenPort = 0, const QString& soundDir = {});

// Starts the engine and waits for its first registration result; true on success.
bool StartAndRegister(LinphonePhone& phone);

} // namespace telvoro::test
