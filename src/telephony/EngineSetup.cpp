/*
 * Loads the configuration file, seeding defaults when nothing loads, then always applies and
 * stores the default codec order; the client identification is set only after the last store.
 */
#include "telephony/EngineSetup.h"

#include "telephony/SipPhone.h"

namespace telvoro {

void LoadEngineConfiguration(SipPhone& phone, const QString& path) {
    PhoneConfig& config = phone.GetConfiguration();
    if (config.Load(path) == 0) {
        config.ListenPort = 5060;
        config.FirstRunOption = 1;
        config.FirstRunOption = 1;
        config.SetCodecOrder(PhoneConfig::DefaultCodecOrder(), 0);
        phone.CommitConfig();
        config.Store(path);
    }
    config.SetCodecOrder(PhoneConfig::DefaultCodecOrder(), 0);
    phone.CommitConfig();
    config.Store(path);
    config.ClientIdText = ClientIdentification;
}

} // namespace telvoro
