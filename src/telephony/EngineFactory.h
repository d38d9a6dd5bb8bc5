#pragma once

#include "telephony/SipPhone.h"

#include <memory>

namespace telvoro {

// The engine the program runs on. It starts as a light stand-in that keeps the configuration;
// the SIP library itself (a module of its own, loaded with its dozens of libraries) comes in
// on the first operation that needs it, so start-up stays as fast as a bare window.
std::unique_ptr<SipPhone> CreateEngine(QObject* parent = nullptr);

// Name of the factory function the engine module exports.
inline constexpr const char* EngineModuleFactory = "telvoro_create_engine";
inline constexpr const char* EngineModuleName = "libtelvoro_linphone.so";

} // namespace telvoro
